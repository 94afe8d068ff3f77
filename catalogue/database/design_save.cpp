#include "catalogue/database/design_save.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/passwords/design_passwords.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/queries/query_operations.h"
#include "catalogue/tables/relations.h"
#include "catalogue/tables/table_list.h"
#include "host/base/hook_missing.h"
#include "host/base/internal_fault.h"

namespace {

// The password block the design carries: the working catalogue's own when
// it was edited there, else the one of the database it was derived from.
const PasswordBlock* design_passwords(const DatabaseCatalogue* working) {
  for (const DatabaseCatalogue* c = working; c; c = c->parent)
    if (c->passwd_locks.length > 0 || c->passwd_locks.modified) return &c->passwd_locks;
  return nullptr;
}

bool same_sort(const CatalogueItem* a, const CatalogueItem* b) {
  const bool ea = !a || a->select_list.empty(), eb = !b || b->select_list.empty();
  if (ea || eb) return ea == eb;
  if (a->select_list.list && b->select_list.list && catalogue_services().symlist_equal)
    return catalogue_services().symlist_equal(a->select_list.list, b->select_list.list);
  const ItemBytes& x = a->select_list.stored;
  const ItemBytes& y = b->select_list.stored;
  return x.length == y.length && (x.length == 0 || std::memcmp(x.data.bytes(), y.data.bytes(), x.length) == 0);
}

// Field lists equal as stored: names, types and flags in order.
bool same_fields(const TableDesc* a, const TableDesc* b) {
  const FieldDesc* f = a->fields;
  const FieldDesc* g = b->fields;
  for (; f && g; f = f->next, g = g->next) {
    const char* nf = field_name(f);
    const char* ng = field_name(g);
    if ((nf == nullptr) != (ng == nullptr) || (nf && std::strcmp(nf, ng) != 0)) return false;
    if (f->type != g->type || f->flags != g->flags || f->id != g->id) return false;
  }
  return !f && !g;
}

// Hidden items first, as deletions; then the others.
Err store_changed_items(DatabaseCatalogue* target, DatabaseCatalogue* working, bool full, bool* stored_any) {
  for (int pass = 0; pass < 2; ++pass) {
    for (CatalogueItem* i = working->items; i; i = i->next) {
      if (cat_is_temporary_number(i->number) || i->number == -1) continue;
      const bool hidden = (i->flags & kItemHidden) != 0;
      if (full ? hidden || pass == 0 : (pass == 0) != hidden) continue;
      if (!full && !(i->flags & kItemChanged)) continue;
      if (hidden && !cat_find_item_by_number(target, i->number)) continue;
      CatalogueItem* copy = nullptr;
      QB_TRY(cat_item_copy(&copy, i));
      copy->catalogue = target;
      copy->flags |= kItemChanged;
      const uint32_t kept = i->flags & ~(kItemHidden | kItemChanged);
      Err e = cat_store_query(target, copy, hidden ? 1 : 0, 0, true);
      if (!e && !hidden) {
        if (CatalogueItem* now = cat_find_item_by_number(target, i->number)) {
          now->flags = kept | kItemChanged;
          now->index_slot = i->index_slot;
        }
      }
      QB_TRY(cat_query_discard(copy, e));
      *stored_any = true;
    }
  }
  return Err();
}

Err apply_tables(DatabaseLink* link, DatabaseCatalogue* target, DatabaseCatalogue* working, bool full,
                 bool* stored_any) {
  for (TableDesc* t = cat_next_real_table(working, nullptr); t; t = cat_next_real_table(working, t)) {
    TableDesc* old = cat_find_table(target, t->table_number);
    if (old && !full && same_fields(old, t)) continue;
    // A changed table goes on existing under its number: the layouts that
    // show it do not hold it back (only a table the design deletes is
    // refused while a layout shows it).
    if (old) QB_TRY(cat_table_free_or_retire(target, old, Err()));
    TableDesc* copy = nullptr;
    QB_TRY(cat_table_copy(target, t, &copy));
    QB_TRY(link->ensure_slot(t->table_number));
    if (CatalogueItem* item = cat_find_item_by_number(working, t->table_number)) item->flags |= kItemChanged;
    *stored_any = true;
  }
  // Tables the design no longer has.
  for (TableDesc* t = cat_next_real_table(target, nullptr); t;) {
    TableDesc* next = cat_next_real_table(target, t);
    if (!cat_find_table(working, t->table_number)) {
      QB_TRY(link->write_index_header(t->table_number));
      QB_TRY(cat_table_delete(target, t, Err()));
      *stored_any = true;
    }
    t = next;
  }
  return Err();
}

// The target's tables as they were, to be put back after a rollback.
struct SavedTables {
  std::vector<TableDesc*> nodes;
  ~SavedTables() {
    for (TableDesc* t : nodes) fieldlist_free(t, Err()).ignore();
  }
};

Err save_tables(const DatabaseCatalogue* target, SavedTables* saved) {
  for (const TableDesc* t = cat_next_real_table(target, nullptr); t; t = cat_next_real_table(target, t)) {
    TableDesc* copy = nullptr;
    QB_TRY(tabledesc_new(&copy, t));
    saved->nodes.push_back(copy);
  }
  return Err();
}

// After a rollback: the target's tables as they were and its items as the
// file holds them.
Err reload_target(DatabaseLink* link, DatabaseCatalogue* target, SavedTables* saved, Err pending) {
  for (TableDesc* t = cat_next_real_table(target, nullptr); t;) {
    TableDesc* next = cat_next_real_table(target, t);
    cat_table_free_or_retire(target, t, Err()).ignore();
    t = next;
  }
  for (TableDesc* t : saved->nodes) cat_table_insert(t, target, t->table_number, true);
  saved->nodes.clear();
  // Items the save stored are marked changed: unmarked, the reload drops
  // those the file does not hold.
  for (CatalogueItem* i = target->items; i; i = i->next) i->flags &= ~kItemChanged;
  // A served database's items as its server holds them.
  if (link->server_link()) {
    link->fetch_catalogue(target, 7).ignore();
    return pending;
  }
  FlexAnchor row;
  long length = 0;
  Err e = link->read_row(kRowCatalogue, &row, &length);
  if (!e) e = cat_reload_chunks(target, {reinterpret_cast<const uint8_t*>(row.bytes()), length}, kWriteFileRow);
  e = flex_free_pass(&row, e);
  (void)e;
  return pending;
}

// The catalogue whose records a full save of the design copies: the first
// of the design and the catalogues it was derived from that stands for an
// open database, unless that database is the target itself.
DatabaseCatalogue* records_source(DatabaseCatalogue* working, const DatabaseCatalogue* target) {
  for (DatabaseCatalogue* c = working; c; c = c->parent)
    if (c->handle) return c == target ? nullptr : c;
  return nullptr;
}

bool holds_records(const DatabaseCatalogue* c) {
  for (TableDesc* x = cat_next_real_table(c, nullptr); x; x = cat_next_real_table(c, x))
    if (c->handle->record_count(x->table_number) > 0) return true;
  return false;
}

// What a served database's catalogue is changed through once its server
// has stored the design: nothing is written here.
class MemoryOnly final : public DatabaseLink {};

}  // namespace

Err cat_design_send(DatabaseLink* target, DatabaseCatalogue* working, bool full) {
  FlexAnchor block;
  long length = 0;
  Err e = cat_write_all_chunks(working, &block, &length, false, kWriteStations);
  if (!e) e = target->send_design(length > 0 ? reinterpret_cast<const uint8_t*>(block.bytes()) : nullptr, length, full);
  return flex_free_pass(&block, e);
}

uint32_t cat_design_file_version(const DatabaseCatalogue* c, bool raised) {
  int items = 0, tables = 0;
  bool small = true;
  for (const CatalogueItem* i = c->items; i; i = i->next) {
    if (i->flags & kItemHidden) continue;
    if (++items > 1 || i->number != 3) small = false;
  }
  for (const TableDesc* t = cat_next_real_table(c, nullptr); t; t = cat_next_real_table(c, t)) {
    if (++tables > 1 || t->table_number != 3) small = false;
    for (const TableDesc* n = t; n && small; n = n->next)
      for (const FieldDesc* f = n->fields; f; f = f->next)
        if (f->flags & kFieldUnique) small = false;
  }
  if (small) return raised ? 23 : 21;
  return raised ? 27 : 26;
}

bool cat_directory_differs(const char* a, const char* b) {
  if (!a || !b) return true;
  const char* sa = std::strrchr(a, '/');
  const char* sb = std::strrchr(b, '/');
  const size_t la = sa ? static_cast<size_t>(sa - a) : 0;
  const size_t lb = sb ? static_cast<size_t>(sb - b) : 0;
  if (la != lb) return true;
  for (size_t k = 0; k < la; ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
      return true;
  return false;
}

bool cat_number_in_use(const DatabaseCatalogue* c, int32_t number) {
  if (cat_find_table(c, number)) return true;
  for (const CatalogueItem* i = c->items; i; i = i->next)
    if (i->index_slot == number) return true;
  return false;
}

LayoutEntry* cat_layout_next_by_order(const DatabaseCatalogue* c, int32_t after) {
  LayoutEntry* best = nullptr;
  for (LayoutEntry* e = c->layouts; e; e = e->next)
    if (e->order > after && (!best || e->order < best->order)) best = e;
  return best;
}

int32_t cat_layout_nth_marked(const DatabaseCatalogue* c, int n) {
  int32_t after = -1;
  for (int guard = 0; guard < 1000000; ++guard) {
    LayoutEntry* e = cat_layout_next_by_order(c, after);
    if (!e) return -1;
    after = e->order;
    if (!(e->state & 2u)) continue;
    if (n-- == 0) return e->number;
  }
  return -1;
}

Err cat_design_unchanged(const DatabaseCatalogue* working, DatabaseLink* target, bool raised, bool* unchanged) {
  *unchanged = false;
  DatabaseCatalogue* t = target->catalogue();
  if (!t) return Err();
  uint32_t version = 0;
  QB_TRY(target->file_version(&version, 0));
  if (version != cat_design_file_version(working, raised)) return Err();
  for (const CatalogueItem* i = working->items; i; i = i->next) {
    if (!(i->flags & kItemChanged)) continue;
    if (i->number == 0x30000 || (i->flags & kItemUnique)) return Err();
  }
  for (const TableDesc* w = cat_next_real_table(working, nullptr); w; w = cat_next_real_table(working, w)) {
    if (!cat_find_table(t, w->table_number)) continue;
    if (!same_sort(cat_table_item(working, w->table_number), cat_table_item(t, w->table_number))) return Err();
  }
  for (const TableDesc* x = cat_next_real_table(t, nullptr); x; x = cat_next_real_table(t, x))
    if (!cat_find_table(working, x->table_number)) return Err();
  *unchanged = true;
  return Err();
}

Err cat_design_apply(DatabaseLink* target, DatabaseCatalogue* working, bool full, bool raised) {
  DatabaseCatalogue* t = target->catalogue();
  // A design with a password row needs the raised version.
  if (const PasswordBlock* pw = design_passwords(working)) raised = raised || pw->length > 0;
  if (!t) return internal_fault("A design saved into a file without a catalogue");
  // A full save into a database brings the records of the database the
  // design is (or was derived from) over with it; a template keeps the
  // design alone.
  const bool takes_records = full && target->file_type() != kFileTypeTemplate;
  DatabaseCatalogue* records = takes_records ? records_source(working, t) : nullptr;
  const auto copy_records = catalogue_services().copy_records;
  if (records && !copy_records && holds_records(records)) return hook_missing("CatalogueServices.copy_records");
  // A server takes a design alone: the records stay in its file.
  if (records && target->server_link() && holds_records(records)) return err_make(0, "ErSvrRecs");
  if (!copy_records || target->server_link()) records = nullptr;
  QB_TRY(cat_sync_constraints(working));
  // A served database takes the design through its server, which stores
  // it; the catalogue here then takes the same changes in memory only.
  MemoryOnly memory_only;
  const bool served = target->server_link() != nullptr;
  if (served) QB_TRY(cat_design_send(target, working, full));
  DatabaseLink* files = served ? &memory_only : target;
  SavedTables saved;
  QB_TRY(save_tables(t, &saved));
  files->begin_update();
  bool stored_any = false;
  uint32_t version = 0;
  Err e = files->file_version(&version, cat_design_file_version(working, raised));
  if (!e) e = apply_tables(files, t, working, full, &stored_any);
  if (!e) e = store_changed_items(t, working, full, &stored_any);
  if (!e && stored_any) {
    cat_raise_counters(t);
    e = files->write_catalogue_rows(t);
    if (!e) e = files->write_field_rows(t);
  }
  // In the same bracket: a failure at any record leaves the target as it
  // was, design and all.
  if (!e && records) e = copy_records(records, t);
  e = files->end_update(e);
  if (e) return reload_target(target, t, &saved, e);
  if (stored_any) cat_stored(t);
  // The design is saved: what it deleted goes, the rest is clean.
  for (CatalogueItem* i = working->items; i;) {
    CatalogueItem* next = i->next;
    if (i->flags & kItemHidden)
      QB_TRY(cat_query_discard(i, Err()));
    else
      i->flags &= ~kItemChanged;
    i = next;
  }
  return Err();
}

namespace {

// The definition a layout is saved with when it holds none itself: that of
// the layout it was copied from, or the one stored in the file it came from.
// *length stays -1 when neither is known (the target's own row then stays).
Err definition_to_save(const LayoutEntry* e, DatabaseLink* target, FlexAnchor* block, long* length) {
  *length = -1;
  int depth = 0;
  for (const LayoutEntry* l = e; l && depth < 64; l = l->source, ++depth) {
    if (l->definition_length >= 0) {
      if (l->definition_length > 0) {
        QB_TRY(flex_alloc(l->definition_length, block));
        std::memcpy(block->bytes(), l->definition.bytes(), static_cast<size_t>(l->definition_length));
      }
      *length = l->definition_length;
      return Err();
    }
    DatabaseLink* link = l->catalogue ? l->catalogue->handle : nullptr;
    if (link && link != target && l->stored_number >= 0)
      return link->read_layout_definition(l->stored_table, l->stored_number, block, length);
  }
  return Err();
}

Err copy_layout_into(DatabaseLink* link, DatabaseCatalogue* target, const LayoutEntry* e, LayoutEntry** out) {
  LayoutEntry* t = cat_find_layout(target, e->number, 0);
  if (!t) QB_TRY(cat_layout_new(target, e->table, e->number, cat_layout_name(e), &t));
  else if (cat_layout_name(e)) QB_TRY(flex_set_string(&t->name, cat_layout_name(e)));
  t->table = e->table;
  t->order = e->order;
  t->mask = e->mask;
  t->mask2 = e->mask2;
  std::memcpy(t->page, e->page, sizeof t->page);
  FlexAnchor definition;
  long length = -1;
  if (Err err = definition_to_save(e, link, &definition, &length)) return flex_free_pass(&definition, err);
  if (length >= 0) {
    flex_free(&t->definition).ignore();
    flex_move(&t->definition, &definition);
    t->definition_length = length;
  }
  *out = t;
  return Err();
}

// A full save copies the design's password row byte for byte.  The working
// catalogue's own block (or none) was stored under its lock by
// cat_design_save_passwords; here only a block the design took from the
// database it was derived from is left to copy.
Err copy_passwords(DatabaseLink* link, DatabaseCatalogue* target, const DatabaseCatalogue* working) {
  const PasswordBlock* block = design_passwords(working);
  if (!block || block == &working->passwd_locks) return Err();
  const long length = !block->data.empty() ? static_cast<long>(block->length) : 0;
  if (length == 0 && target->passwd_locks.length == 0) return Err();
  if (block == &target->passwd_locks) return Err();
  return link->store_passwords(length ? reinterpret_cast<const uint8_t*>(block->data.bytes()) : nullptr, length);
}

}  // namespace

Err cat_design_save(DatabaseLink* target, DatabaseCatalogue* working, bool full, bool raised) {
  QB_TRY(cat_design_apply(target, working, full, raised));
  DatabaseCatalogue* t = target->catalogue();
  // The server of a served database judges each change by the passwords
  // it holds: a design that brings passwords of its own gives them last,
  // so that it is taken whole or refused at its first change.
  const bool passwords_last = target->server_link() != nullptr;
  const auto save_passwords = [&]() -> Err {
    QB_TRY(cat_design_save_passwords(target, working));
    return target->flush(copy_passwords(target, t, working));
  };
  if (full && !passwords_last) QB_TRY(save_passwords());
  if (full) {
    // The database's own scripts go with the design.
    const char* script = cat_database_script(working);
    QB_TRY(target->write_row(kRowDatabaseAction, reinterpret_cast<const uint8_t*>(script), long(std::strlen(script))));
  }
  bool directory_changed = full;
  for (LayoutEntry* e = working->layouts; e; e = e->next) {
    const bool there = cat_find_layout(t, e->number, 0) != nullptr;
    if (!full && there && !(e->state & kLayoutChanged)) continue;
    LayoutEntry* copy = nullptr;
    QB_TRY(copy_layout_into(target, t, e, &copy));
    QB_TRY(target->store_layout(copy));
    e->state &= ~kLayoutChanged;
    directory_changed = true;
  }
  if (!full) {
    for (LayoutEntry** link = &t->layouts; *link;) {
      if (cat_find_layout(working, (*link)->number, 0)) {
        link = &(*link)->next;
        continue;
      }
      if ((*link)->stored_number >= 0)
        QB_TRY(target->delete_layout((*link)->stored_table, (*link)->stored_number));
      QB_TRY(cat_layout_free(link, Err()));
      directory_changed = true;
    }
  }
  if (!directory_changed) return Err();
  FlexAnchor block;
  long length = 0;
  Err e = cat_write_layout_directory(t, &block, &length);
  if (!e) e = target->write_row(kRowLayoutDirectory, reinterpret_cast<const uint8_t*>(block.bytes()), length);
  e = flex_free_pass(&block, e);
  e = target->flush(e);
  if (!e && full && passwords_last) e = save_passwords();
  return e;
}
