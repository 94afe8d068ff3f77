// A small shop database made by code in a file, for planning and for
// scripts: tables, a few records, and orderings (sorted queries kept as
// indexes, which the catalogue holds open).
//
//   Customers  Id (unique key), Name, Region
//   Orders     Id (unique key), Customer, Quantity, Amount (Real), Placed (Date)
//   Lines      Id (unique key), Ord, Product, Price (Real)
//   People     Name (key, not unique: an ID follows), Years, Town
//   orderings  "Orders by customer"   Select * From Orders Order By Customer
//              "Customers by name"    Select * From Customers Order By Name
//              "Orders by amount"     Select * From Orders Order By Amount Desc
//              "Lines by order"       Select * From Lines Order By Ord, Product
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/items/item_checks.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "fields/value_text.h"
#include "language/compiler/compile_context.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/key_fields.h"
#include "storage/files/open_files.h"
#include "storage/cursors/record_cursor.h"

namespace shop {

struct Column {
  const char* name;
  FieldType type;
  bool key = false;
};

inline std::string outcome(const Err& e) {
  if (e.is_error()) return std::string(e.token()) + ": " + e.text();
  return e ? "status " + std::to_string(e.status_code()) : "";
}

inline TableDesc* make_table(DatabaseHandle* h, const char* name, const std::vector<Column>& columns, bool unique) {
  int32_t number = -1;
  EXPECT_FALSE(cat_new_table(h->catalogue, name, &number));
  TableDesc* t = cat_find_table(h->catalogue, number);
  table_set_unique_key(t, unique);
  for (const Column& c : columns) {
    FieldDesc* f = nullptr;
    EXPECT_FALSE(fieldlist_append_new(t, &f));
    f->type = f->result_type = c.type;
    f->flags = (c.key ? static_cast<uint32_t>(kFieldKey) : 0u) | kFieldStored | kFieldEditable | (1u << kFieldTerritoryShift);
    EXPECT_FALSE(field_set_name(f, c.name));
  }
  EXPECT_FALSE(table_reorder_fields(t));
  EXPECT_FALSE(catalogue_write_fields(h->catalogue, t, true, true));
  return t;
}

// A record from display texts, one per field in chain order (null: left
// alone; the surrogate field fills itself).
inline Err add_record(TableDesc* t, const std::vector<const char*>& texts) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c));
  Err e = cursor_change_state(c, kStateNewBlank);
  FieldDesc* f = t->fields;
  for (const char* text : texts) {
    while (f && (f->flags & kFieldSurrogate)) f = f->next;
    if (!f || e) break;
    if (text) {
      e = cursor_set_mode(c, f, kStateEditing);
      TypedValue v;
      FlexAnchor source;
      if (!e) e = flex_strdup(text, &source);
      if (!e) e = field_parse_text(f, &v, kContentText, &source, 0, static_cast<int32_t>(std::strlen(text)));
      if (!e) e = recbuf_store_copy(f, cursor_record_buffer(c), &v);
      flex_free(&source).ignore();
      if (!e) e = cursor_set_mode(c, f, kStateFieldChanged);
    }
    f = f->next;
  }
  if (!e) e = cursor_change_state(c, kStateReading);
  return cursor_close(c, e);
}

// A stored query of the catalogue; `index` marks it as an ordering the
// catalogue keeps (item flag 1) and holds it open.
inline CatalogueItem* stored_query(DatabaseCatalogue* cat, const char* name, const std::string& sql, bool index) {
  CatalogueItem* item = nullptr;
  EXPECT_FALSE(cat_item_create(&item, cat, nullptr, -1, -1, nullptr));
  EXPECT_FALSE(cat_item_set_name(item, name));
  item->number = cat_alloc_number(cat, ItemClass::kStoredQuery);
  cat_item_link(cat, item);
  Err e = cat_query_set_sql(item, kModeUser, sql);
  EXPECT_FALSE(e) << outcome(e);
  if (index) {
    item->flags |= kItemKeepsIndex;
    e = cat_item_check_view(item);
    EXPECT_FALSE(e) << outcome(e);
  }
  return item;
}

// The table of the catalogue with the name, or null.
inline TableDesc* table_named(DatabaseHandle* h, const char* name) {
  for (TableDesc* t = cat_next_real_table(h->catalogue, nullptr); t; t = cat_next_real_table(h->catalogue, t))
    if (tabledesc_item_name(t) && std::string(tabledesc_item_name(t)) == name) return t;
  return nullptr;
}

// Makes the shop in a new file and leaves it open.
inline DatabaseHandle* make_shop(const std::string& path) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open_ex(&h, path.c_str(), kKindDatabase, kTypeUnknown, false, true);
  EXPECT_FALSE(e) << outcome(e);
  if (e) return nullptr;
  TableDesc* customers = make_table(h, "Customers", {{"Id", kTypeInteger, true}, {"Name", kTypeText}, {"Region", kTypeText}}, true);
  TableDesc* orders = make_table(h, "Orders",
                                 {{"Id", kTypeInteger, true},
                                  {"Customer", kTypeInteger},
                                  {"Quantity", kTypeInteger},
                                  {"Amount", kTypeReal},
                                  {"Placed", kTypeDate}},
                                 true);
  make_table(h, "Lines", {{"Id", kTypeInteger, true}, {"Ord", kTypeInteger}, {"Product", kTypeText}, {"Price", kTypeReal}}, true);
  TableDesc* people = make_table(h, "People", {{"Name", kTypeText, true}, {"Years", kTypeInteger}, {"Town", kTypeText}}, false);
  EXPECT_FALSE(catalogue_write_query_row(h->catalogue, 0));
  const std::vector<std::vector<const char*>> customer_rows = {
      {"1", "Smith", "North"}, {"2", "Jones", "South"}, {"3", "Smart", "North"}, {"4", "Brown", "East"}};
  for (const auto& r : customer_rows) EXPECT_FALSE(add_record(customers, r));
  const std::vector<std::vector<const char*>> order_rows = {{"10", "1", "3", "7.5", "1/2/2001"},
                                                            {"11", "2", "1", "12.25", "5/3/2001"},
                                                            {"12", "1", "8", "3", "9/4/2001"}};
  for (const auto& r : order_rows) EXPECT_FALSE(add_record(orders, r));
  const std::vector<std::vector<const char*>> people_rows = {
      {"Ann", "31", "Leeds"}, {"Bob", "45", "York"}, {"Ann", "27", "Hull"}, {"Cy", "60", "Leeds"}};
  for (const auto& r : people_rows) EXPECT_FALSE(add_record(people, r));
  stored_query(h->catalogue, "Orders by customer", "Select * From Orders Order By Customer", true);
  stored_query(h->catalogue, "Customers by name", "Select * From Customers Order By Name", true);
  stored_query(h->catalogue, "Orders by amount", "Select * From Orders Order By Amount Desc", true);
  stored_query(h->catalogue, "Lines by order", "Select * From Lines Order By Ord, Product", true);
  stored_query(h->catalogue, "Big orders", "Select * From Orders Where Amount > 5", false);
  e = h->catalogue->handle->write_catalogue_rows(h->catalogue);
  EXPECT_FALSE(e) << outcome(e);
  e = dbfile_flush(h, Err());
  EXPECT_FALSE(e) << outcome(e);
  return h;
}

}  // namespace shop
