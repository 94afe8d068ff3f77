/*
 * Finds the field whose values a look-up list shows, gets a query over that field and opens it.
 * cat_field_value_list_query picks the route by the base field's catalogue: a remote one is asked
 * through served_value_list, otherwise cat_field_value_list_item builds the query here. Both
 * routes yield an item that is not linked into the catalogue, and cat_query_open_view then opens
 * it. The item passes to the caller once the view is open; a failed open discards it.
 */
#include "catalogue/queries/value_list_query.h"

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/tables/table_list.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/queries/query_operations.h"
#include "fields/field_desc.h"

namespace {

constexpr int32_t kRelationships = 0x30000;

// The field joined to `base` in the relationships item, when one is.
FieldDesc* related_field(const FieldDesc* base) {
  const TableDesc* owner = field_owner(base);
  if (!owner || !owner->catalogue) return nullptr;
  CatalogueItem* relations = cat_find_item_by_number(owner->catalogue, kRelationships);
  QueryModel* model = nullptr;
  if (!relations || cat_item_query_model(relations, &model) || !model) return nullptr;
  // A join has no direction here: `base` may be on side a or b, and the first join that pairs it
  // with a different field wins. Fields are compared by address, so the caller must pass a base
  // field, not one derived from it.
  for (const QueryJoin* j = model->joins; j; j = j->next) {
    const FieldDesc* a = query_table_field(j->a.table, j->a.field);
    const FieldDesc* b = query_table_field(j->b.table, j->b.field);
    if (a == base && b && b != base) return query_table_field(j->b.table, j->b.field);
    if (b == base && a && a != base) return query_table_field(j->a.table, j->a.field);
  }
  return nullptr;
}

bool in_table(const FieldDesc* f) {
  const TableDesc* t = f ? field_owner(f) : nullptr;
  return t && t->catalogue && cat_is_table_number(t->table_number);
}

bool from_aggregate(const FieldDesc* f) {
  const TableDesc* t = f ? field_owner(f) : nullptr;
  const auto* item = t && t->item ? dynamic_cast<const CatalogueItem*>(t->item) : nullptr;
  return item && cat_item_is_aggregate(item);
}

Err named_error(const char* token, const FieldDesc* field) {
  char name[160];
  field_qualified_name(field, name, sizeof name);
  return err_make(0, token, name);
}

// The list a served database's server built (its answer checked here:
// a temporary query of one of the catalogue's tables), as an unlinked item
// of this catalogue whose discard gives the server's hold back.
Err served_value_list(DatabaseCatalogue* cat, FieldDesc* field, FieldDesc* base, CatalogueItem** item_out) {
  DatabaseLink* link = cat_primary_handle(cat);
  int32_t number = -1;
  FlexAnchor block;
  long length = 0;
  Err e = link->value_list_query(field_id(base), &number, &block, &length);
  CatalogueItem* item = nullptr;
  if (!e && length > 0)
    e = cat_item_read_chunks(cat, {reinterpret_cast<const uint8_t*>(block.bytes()), length}, &item, false);
  e = flex_free_pass(&block, e);
  if (e.is_status()) return e;
  const bool held = cat_is_temporary_number(number);
  // An empty answer leaves `item` null and fails here too. The number is checked twice, as a
  // temporary one and against the fetched definition, so that the item opened is the one the
  // server holds for this station.
  if (!e && (!item || !held || item->number != number || !cat_is_table_number(item->table) ||
             !cat_find_table(cat, item->table)))
    e = named_error("BadVList", field);
  if (e) {
    if (item) e = cat_item_free(item, e);
    // The server holds what it answered until told otherwise.
    if (held) err_report(link->unlock_query(number)).ignore();
    return e;
  }
  // Set only after the checks: from here the hold goes with the item, while the error path above
  // has to give it back by hand.
  item->lock_source = cat;
  *item_out = item;
  return Err();
}

}  // namespace

FieldDesc* cat_field_value_field(FieldDesc* field) {
  if (!field) return nullptr;
  FieldDesc* base = field_base_field(field);
  if (!in_table(base)) return nullptr;
  FieldDesc* related = related_field(base);
  if (related) related = field_base_field(related);
  return related && in_table(related) ? related : base;
}

Err cat_field_value_list_item(FieldDesc* field, CatalogueItem** item_out) {
  *item_out = nullptr;
  if (!field) return err_make(0, "ErVal2", "");
  // Comes before the search for a value field, so an aggregate's field is "ErVal3" even when it
  // also belongs to no table.
  if (from_aggregate(field) || from_aggregate(field_base_field(field))) return named_error("ErVal3", field);
  FieldDesc* value = cat_field_value_field(field);
  if (!value) return named_error("ErVal2", field);
  TableDesc* table = field_owner(value);
  CatalogueItem* item = nullptr;
  QB_TRY(cat_item_create(&item, table->catalogue, table, -1, -1, nullptr));
  item->table = table->table_number;
  // Sorted by the value field, which is its one column.
  Err e = item_symbols_free(&item->select_list, Err());
  // select_list holds the sort order and names the columns; both are emptied first so that the
  // value field is the single entry in each. The 0 asks for ascending order.
  if (!e) e = cat_sort_add_field(&item->select_list, value, 0);
  if (!e) e = item_symbols_free(&item->names, Err());
  if (!e) e = cat_sort_add_field(&item->names, value, 0);
  if (e) return cat_query_discard(item, e);
  cat_item_set_modified(item, true);
  *item_out = item;
  return Err();
}

Err cat_field_value_list_query(FieldDesc* field, CatalogueItem** item_out, TableDesc** view_out) {
  *item_out = nullptr;
  *view_out = nullptr;
  CatalogueItem* item = nullptr;
  FieldDesc* base = field ? field_base_field(field) : nullptr;
  // A null field, or one outside the tables, leaves this null, and the local route then reports
  // the error.
  DatabaseCatalogue* served = in_table(base) ? field_owner(base)->catalogue : nullptr;
  if (served && cat_is_remote(served)) {
    if (from_aggregate(field) || from_aggregate(base)) return named_error("ErVal3", field);
    QB_TRY(served_value_list(served, field, base, &item));
  } else {
    QB_TRY(cat_field_value_list_item(field, &item));
  }
  TableDesc* view = nullptr;
  Err e = cat_query_open_view(item, &view);
  if (e) return cat_query_discard(item, e);
  *item_out = item;
  *view_out = view;
  return Err();
}
