#include "net/notices/table_shapes.h"

#include <cstring>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/retired_tables.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "fields/field_desc.h"
#include "language/compiler/code_block.h"
#include "language/compiler/code_query.h"
#include "layouts/model/layout_object.h"
#include "net/notices/layout_request.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"
#include "net/layer.h"

namespace qb::net {

namespace {

bool same_text(const FlexAnchor& a, const FlexAnchor& b) {
  const char* x = a.empty() ? "" : a.bytes();
  const char* y = b.empty() ? "" : b.bytes();
  return std::strcmp(x, y) == 0;
}

// Whether the node belongs to the list headed by `table`.
bool in_list(const TableDesc* node, const TableDesc* table) {
  for (const TableDesc* n = table; n; n = n->next)
    if (n == node) return true;
  return false;
}

bool field_in_list(const FieldDesc* f, const TableDesc* table) { return f && in_list(f->owner, table); }

// A field of another list that points into the table's list.
bool list_points_into(const TableDesc* list, const TableDesc* table) {
  for (const TableDesc* n = list; n; n = n->next)
    for (const FieldDesc* f = n->fields; f; f = f->next) {
      if (field_in_list(f->source, table)) return true;
      for (CodeBlock* const* code : {&f->code, &f->check_code})
        for (const CodeBlock* b = *code; b; b = b->next)
          for (const TableDesc* t = table; t; t = t->next)
            if (code_reads_table(b, t)) return true;
    }
  return false;
}

bool chain_shows(const LayoutEntry* e, int32_t number) {
  if (!e->chain) return false;
  if (e->table == number) return true;
  return catalogue_services().chain_shows_table && catalogue_services().chain_shows_table(e->chain, number);
}

// The lists the catalogue had before the fetch (out of its table list
// while the fetch runs), and the changed ones that stay.
struct Taking {
  std::vector<const TableDesc*> before;
  int held = 0;
};

// Whether a window that is not suspended shows the chain (its first chain
// or one of its panes).
bool in_chain(const WindowRecord* chain, const WindowRecord* record) {
  for (const WindowRecord* r = chain; r && record; r = r->next)
    if (r == record) return true;
  return false;
}

bool chain_in_use(const WindowChain* chain, bool suspended) {
  const auto* records = static_cast<const WindowRecord*>(chain);
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    DocumentViewData* v = w->view;
    if (!v || (v->suspended != 0) != suspended) continue;
    if (in_chain(records, v->first_chain)) return true;
    for (WindowRecord* pane : v->pane_set)
      if (in_chain(records, pane)) return true;
  }
  return false;
}

// Deletes an entry's chain that no window shows now (suspended views forget
// it; resuming selects their layout again, built anew).  False when the
// chain is in use or holds changes not yet stored.
bool drop_idle_chain(LayoutEntry* e) {
  if (!e->chain) return true;
  if ((e->state & kLayoutChanged) || chain_in_use(e->chain, false) || !catalogue_services().chain_delete)
    return false;
  const auto* records = static_cast<const WindowRecord*>(e->chain);
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    DocumentViewData* v = w->view;
    if (!v || !v->suspended) continue;
    if (in_chain(records, v->first_chain)) v->first_chain = nullptr;
    for (WindowRecord*& pane : v->pane_set)
      if (in_chain(records, pane)) pane = nullptr;
  }
  return !catalogue_services().chain_delete(&e->chain, Err());
}

// The layout chains that show the table and that no window shows now (the
// windows on the file are suspended, or none shows them) are deleted: the
// layouts build them again, on the new list, when shown.  A chain with
// changes not yet stored is kept.  True when none is left.
bool drop_idle_chains(DatabaseCatalogue* catalogue, int32_t number) {
  bool left = false;
  for (LayoutEntry* e = catalogue->layouts; e; e = e->next)
    if (chain_shows(e, number) && !drop_idle_chain(e)) left = true;
  return !left;
}

// Whether something of this station points at the layout entry itself: a
// window's view (suspended or not) showing it, a design being edited from
// the catalogue, or another entry made from it.
bool layout_entry_used(const LayoutEntry* entry) {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view && w->view->default_entry == entry) return true;
  for (const DatabaseCatalogue* c = cat_open_list(); c; c = c->next) {
    if (c->parent == entry->catalogue) return true;
    for (const LayoutEntry* e = c->layouts; e; e = e->next)
      if (e->source == entry) return true;
  }
  return false;
}

bool take_unheld_change(DatabaseCatalogue* catalogue, TableDesc* kept, TableDesc* fetched, void* context) {
  auto* taking = static_cast<Taking*>(context);
  if (!net_fields_differ(kept, fetched)) return false;
  if (!net_table_held(catalogue, kept, &taking->before, false) && drop_idle_chains(catalogue, kept->table_number))
    return true;
  ++taking->held;
  return false;
}

}  // namespace

bool net_fields_differ(const TableDesc* a, const TableDesc* b) {
  for (; a && b; a = a->next, b = b->next) {
    const FieldDesc* f = a->fields;
    const FieldDesc* g = b->fields;
    for (; f && g; f = f->next, g = g->next) {
      const char* nf = field_name(f);
      const char* ng = field_name(g);
      if ((nf == nullptr) != (ng == nullptr) || (nf && std::strcmp(nf, ng) != 0)) return true;
      if (f->type != g->type || f->result_type != g->result_type || f->flags != g->flags || f->id != g->id)
        return true;
      if (!same_text(f->expression, g->expression) || !same_text(f->check, g->check)) return true;
    }
    if (f || g) return true;
  }
  return a || b;
}

bool net_table_node_held(DatabaseCatalogue* catalogue, const TableDesc* table, bool chains) {
  if (!table) return false;
  for (const TableDesc* n = table; n; n = n->next) {
    if (n->record_buffer) return true;
    for (int32_t count : n->lock_counts)
      if (count != 0) return true;
  }
  for (const RecordCursor* c = cursor_open_list(); c; c = c->next_open)
    if (in_list(c->table, table) || (c->table && in_list(c->table->head, table))) return true;
  for (const LayoutEntry* e = catalogue->layouts; e && chains; e = e->next)
    if (chain_shows(e, table->table_number)) return true;
  // Retired lists count as users too: one still read may point into this.
  for (const TableDesc* head : {catalogue->tables, catalogue->retired_tables})
    for (const TableDesc* t = head; t; t = t->catalogue_link)
      if (t != table && list_points_into(t, table)) return true;
  for (CatalogueItem* head : {catalogue->items, catalogue->removed})
    for (const CatalogueItem* i = head; i; i = i->next)
      for (const TableDesc* list : {i->fields, i->result_fields})
        if (list && list != table && list_points_into(list, table)) return true;
  return false;
}

bool net_table_held(DatabaseCatalogue* catalogue, const TableDesc* table, const std::vector<const TableDesc*>* also,
                    bool chains) {
  if (!table) return false;
  if (net_table_node_held(catalogue, table, chains)) return true;
  for (const DatabaseCatalogue* c = cat_open_list(); c; c = c->next)
    if (c->parent == catalogue) return true;
  if (also)
    for (const TableDesc* t : *also)
      if (t != table && list_points_into(t, table)) return true;
  for (CatalogueItem* head : {catalogue->items, catalogue->removed})
    for (const CatalogueItem* i = head; i; i = i->next)
      if (i->model) return true;
  return false;
}

bool net_drop_idle_chains(DatabaseCatalogue* catalogue, int32_t number) {
  return drop_idle_chains(catalogue, number);
}

Err net_free_released_tables(Err pending) {
  // The catalogues of open files, and derived ones.
  for (DatabaseFile* f = blockfile_list(); f; f = f->next)
    if (f->handle && f->handle->catalogue && f->handle->catalogue->retired_tables)
      pending = cat_free_released_tables(f->handle->catalogue, std::move(pending));
  for (DatabaseCatalogue* c = cat_open_list(); c; c = c->next)
    if (c->retired_tables) pending = cat_free_released_tables(c, std::move(pending));
  return pending;
}

void net_install_table_retiring() {
  CatalogueServices& s = catalogue_services();
  if (!s.table_held) s.table_held = [](DatabaseCatalogue* c, const TableDesc* t) { return net_table_node_held(c, t); };
}

Err net_refetch_taking_changes(DatabaseCatalogue* catalogue, int* held_changed) {
  Taking taking;
  for (const TableDesc* t = catalogue ? catalogue->tables : nullptr; t; t = t->catalogue_link)
    taking.before.push_back(t);
  Err e = net_refetch_catalogue(catalogue, take_unheld_change, &taking);
  if (held_changed) *held_changed = taking.held;
  return e;
}

Err net_reload_served_layouts(DatabaseCatalogue* catalogue) {
  if (!catalogue || !cat_is_remote(catalogue) || !catalogue->layouts_loaded) return {};
  DatabaseHandle* h = dbhandle_from_link(cat_primary_handle(catalogue));
  if (!h) return {};
  std::vector<int32_t> stored;
  bool read = false;
  QB_TRY(catalogue_reload_served_layouts(
      catalogue, h,
      [&](int32_t number) {
        LayoutEntry* e = cat_find_layout(catalogue, number, 0);
        return !e || drop_idle_chain(e);
      },
      &stored, &read));
  if (!read) return {};
  // Layouts the server no longer holds (deleted there or by another
  // station) leave the list, unless this station still needs the entry: a
  // layout never stored or holding changes not yet stored, one a window
  // shows (suspended or not) or whose chain a window shows now, one a
  // design being edited may reach (marked as having no stored row, and dropped
  // at a later notice once nothing uses it).
  Err e;
  for (LayoutEntry** link = &catalogue->layouts; *link;) {
    LayoutEntry* entry = *link;
    bool on_server = false;
    for (int32_t number : stored) on_server = on_server || number == entry->stored_number;
    if (on_server || entry->stored_number < 0 || (entry->state & kLayoutChanged)) {
      link = &entry->next;
      continue;
    }
    if (layout_entry_used(entry) || !drop_idle_chain(entry)) {
      cat_layout_set_missing(entry);
      link = &entry->next;
      continue;
    }
    e = cat_layout_free(link, std::move(e));
  }
  return e;
}

}  // namespace qb::net
