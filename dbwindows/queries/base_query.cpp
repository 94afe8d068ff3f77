#include "dbwindows/queries/base_query.h"

#include <unordered_set>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/db_error.h"
#include "catalogue/items/item_flags.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_state.h"
#include "fields/field_desc.h"
#include "layouts/model/layout_object.h"
#include "sql/compiler/query_part.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

// The layout's query, compiled and open through a copy of the stored item
// (one open, which the returned view holds).  The copy is given up on
// failure.
Err open_copy(DatabaseCatalogue* c, int32_t number, CatalogueItem** item_out, TableDesc** view_out) {
  *item_out = nullptr;
  *view_out = nullptr;
  if (!c) return err_make(1, "ErNoDB");
  const CatalogueItem* stored = cat_find_item_by_number(c, number);
  if (!stored) return db_make_error(kDbErrQueryNotFound);
  CatalogueItem* copy = nullptr;
  CompiledView* compiled = nullptr;
  QB_TRY(stored_query_open_copy(stored, &copy, &compiled));
  Err e;
  const char* name = cat_item_name(stored) ? cat_item_name(stored) : "";
  if (cat_query_parameters(copy)) e = err_make(0, "ErQuParams", name);
  else if (cat_item_is_action(copy)) e = err_make(0, "ErBaseAct", name);
  TableDesc* view = nullptr;
  if (!e) e = cat_query_open_view(copy, &view);
  // The view's open stays; the compile's goes.
  e = cat_query_release(copy, std::move(e));
  if (e) return cat_query_discard(copy, e);
  *item_out = copy;
  *view_out = view;
  return Err();
}

// The query's own order as sort keys of the item that reads it: its rows
// are then found as any query's are (through the query's tables), and
// shown in the order the query gives them.  Keys stop at the first
// ordering field the query's result does not show.
Err base_query_order_keys(const CatalogueItem* query, const TableDesc* shown, CatalogueItem* item) {
  const QueryPart* root = query && query->compiled ? query->compiled->root : nullptr;
  for (const FieldDesc* o = root && root->ordering ? root->ordering->fields : nullptr; o; o = o->next) {
    const FieldDesc* wanted = field_base_field(o);
    const FieldDesc* result = nullptr;
    for (const FieldDesc* f = shown ? shown->fields : nullptr; f && !result; f = f->next)
      if (f == o || field_base_field(f) == wanted) result = f;
    if (!result) break;
    QB_TRY(cat_sort_add_field(&item->select_list, result, (o->flags & kFieldDescending) ? 1 : 0));
  }
  return Err();
}

}  // namespace

Err stored_query_open_copy(const CatalogueItem* stored, CatalogueItem** copy_out, CompiledView** compiled_out) {
  *copy_out = nullptr;
  *compiled_out = nullptr;
  CatalogueItem* copy = nullptr;
  QB_TRY(cat_item_copy(&copy, stored));
  // The flag kept with a stored query says only that it has conditions (a
  // text): whether its rows take edits is its compiled view's to say (a
  // grouped or DISTINCT result does not).
  copy->flags &= ~kItemNotUpdatable;
  if (Err e = cat_query_open(copy, compiled_out)) return cat_query_discard(copy, e);
  *copy_out = copy;
  return Err();
}

bool layout_base_is_query(int32_t number) { return cat_number_class(number) == ItemClass::kStoredQuery; }

Err view_base_query_open(DocumentViewData* v, TableDesc** out) {
  *out = nullptr;
  if (!v) return Err();
  const LayoutEntry* e = view_current_layout(v);
  const int32_t number = e ? e->table : -1;
  if (!layout_base_is_query(number)) return Err();
  if (v->base_query && v->base_query_number == number && v->base_query_view) {
    *out = static_cast<TableDesc*>(v->base_query_view);
    return Err();
  }
  QB_TRY(view_base_query_release(v, Err()));
  CatalogueItem* item = nullptr;
  TableDesc* view = nullptr;
  QB_TRY(open_copy(v->database, number, &item, &view));
  v->base_query = item;
  v->base_query_view = view;
  v->base_query_number = number;
  *out = view;
  return Err();
}

TableDesc* view_base_query_view(const DocumentViewData* v) {
  TableDesc* view = nullptr;
  // The copy is the view's own: opening it changes nothing the reader sees.
  view_base_query_open(const_cast<DocumentViewData*>(v), &view).ignore();
  return view;
}

bool view_shows_base_query(const DocumentViewData* v) {
  if (!v || !v->base_query_view || view_subset_source(v)) return false;
  const LayoutEntry* e = view_current_layout(v);
  return e && e->table == v->base_query_number;
}

Err view_base_query_release(DocumentViewData* v, Err pending) {
  if (!v || !v->base_query) return pending;
  // A cursor over the result view reads the copy: it goes first.
  if (v->cursor && !view_subset_source(v)) pending = dbwin_view_cursor_close(v, std::move(pending));
  auto* item = static_cast<CatalogueItem*>(v->base_query);
  view_unbind_result_fields(v, static_cast<const TableDesc*>(v->base_query_view));
  v->base_query = nullptr;
  v->base_query_view = nullptr;
  v->base_query_number = -1;
  return cat_query_discard(item, cat_query_release(item, std::move(pending)));
}

Err view_query_item_create(DocumentViewData* v, CatalogueItem** item_out) {
  *item_out = nullptr;
  if (!v || !v->database) return err_make(1, "ErNoDB");
  const int32_t number = view_current_table(v);
  if (layout_base_is_query(number)) {
    // The stored query itself, not the view's copy: the item is compiled
    // through the catalogue, which finds its tables by number.
    CatalogueItem* stored = cat_find_item_by_number(v->database, number);
    if (!stored) return db_make_error(kDbErrQueryNotFound);
    TableDesc* shown = nullptr;
    QB_TRY(view_base_query_open(v, &shown));
    CatalogueItem* item = nullptr;
    QB_TRY(cat_item_create_on_query(&item, stored));
    if (Err e = base_query_order_keys(static_cast<CatalogueItem*>(v->base_query), shown, item))
      return cat_item_free(item, e);
    *item_out = item;
    return Err();
  }
  TableDesc* table = view_current_table_def(v);
  if (!table) return err_make(1, "ErNoDB");
  QB_TRY(cat_item_create(item_out, v->database, table, -1, -1, nullptr));
  (*item_out)->table = table->table_number;
  return Err();
}

void view_unbind_result_fields(DocumentViewData* v, const TableDesc* result) {
  std::unordered_set<const FieldDesc*> fields;
  for (const TableDesc* t = result; t; t = t->next)
    for (const FieldDesc* f = t->fields; f; f = f->next) fields.insert(f);
  if (!v || fields.empty()) return;
  // Frames inside portals too; a frame that owns its field keeps it.
  // The records' field lists that are the result go too: a list left
  // there was read after the result was freed (the frames bound again to
  // it as a save resumed the window).
  auto unbind = [&fields, result](WindowRecord* chain) {
    for (LayoutObject* o = chain ? objlist_first(chain) : nullptr; o; o = objlist_next(o))
      if (o->field && !(o->flags & kObjOwnField) && fields.count(o->field)) o->field = nullptr;
    for (WindowRecord* r = chain; r; r = r->next)
      if (r->fields == result) r->fields = nullptr;
    if (chain && chain->head && chain->head->fields == result) chain->head->fields = nullptr;
  };
  unbind(v->first_chain);
  for (WindowRecord* pane : v->pane_set) unbind(pane);
  for (LayoutEntry* e = v->database ? cat_first_layout(v->database) : nullptr; e; e = cat_next_layout(e))
    unbind(static_cast<WindowRecord*>(e->chain));
}

}  // namespace qb::dbwindows
