// A window on the stock database with a second table, Makers, and stored
// queries over both ("In stock", a filter; "Made by", a two-table join;
// "Per item", a grouping; "Clear stock", an update), from which a test
// bases the designed layout on a query ("EdBaseQ") and reads the records
// its window then shows.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "recordviews/editor/field_editor.h"
#include "sql/plan_fixture.h"
#include "storage/handles/database_handle.h"
#include "design_menus_fixture.h"

// The stock database with a third Stock record and a Makers table, and the
// stored queries the tests base the layout on.
inline std::string make_two_tables(const char* leaf, const std::vector<std::vector<const char*>>& more_stock = {},
                                   const std::vector<std::vector<const char*>>& more_makers = {}) {
  const std::string path = make_stock_database(leaf);
  DatabaseHandle* h = nullptr;
  EXPECT_FALSE(dbfile_open(&h, path.c_str(), kKindDatabase));
  if (!h) return path;
  TableDesc* stock = shop::table_named(h, "Stock");
  EXPECT_FALSE(shop::add_record(stock, {"Chair", "5", "40", "02.01.2024", "No", nullptr, "Green"}));
  for (const auto& row : more_stock) EXPECT_FALSE(shop::add_record(stock, row));
  TableDesc* makers = shop::make_table(h, "Makers", {{"Item", kTypeText}, {"Maker", kTypeText}}, false);
  for (const auto& row : std::vector<std::vector<const char*>>{{"Lamp", "Lumo"}, {"Desk", "Woodco"}, {"Chair", "Woodco"}})
    EXPECT_FALSE(shop::add_record(makers, row));
  for (const auto& row : more_makers) EXPECT_FALSE(shop::add_record(makers, row));
  EXPECT_FALSE(catalogue_write_query_row(h->catalogue, 0));
  shop::stored_query(h->catalogue, "In stock", "Select * From Stock Where Qty > 2 Order By Item", false);
  shop::stored_query(h->catalogue, "Made by",
                     "Select Stock.*, Makers.Maker From Stock, Makers Where Stock.Item = Makers.Item "
                     "Order By Stock.Item",
                     false);
  shop::stored_query(h->catalogue, "Per item", "Select Item, Sum(Qty) As Qty From Stock Group By Item", false);
  shop::stored_query(h->catalogue, "Clear stock", "Update Stock Set Qty = 0", false);
  Err e = h->catalogue->handle->write_catalogue_rows(h->catalogue);
  EXPECT_FALSE(e) << shop::outcome(e);
  EXPECT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
  return path;
}

class BaseQuery : public DesignMenus {
 public:
  void SetUp() override {
    start_desktop();
    ASSERT_FALSE(menus_load("Menus", command_names));
    open(make_database());
    stock_ = view_current_table(w_->view);
  }
  // The index of a text in the list in place of `entry` (-1 when absent).
  static int32_t index_in(const char* entry, const std::string& text) {
    const std::vector<std::string> items = listed(entry);
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == text || items[i] == text + "*") return int32_t(i);
    return -1;
  }
  // The frames bound to a field of that name.
  int frames_of(const char* field) {
    int n = 0;
    for (LayoutObject* o = objlist_first_b(chain()); o; o = objlist_next_b(o))
      if (o->field && std::strcmp(field_name(o->field), field) == 0) ++n;
    return n;
  }
  int32_t number_of(const char* query) {
    const CatalogueItem* item = cat_find_item_by_name(w_->view->database, query);
    return item ? item->number : -1;
  }
  // Designing, "EdBaseQ" chooses the query from the list.
  Err base_on(const char* query) {
    design();
    pass();
    const int32_t index = index_in("EdBaseQ", query);
    EXPECT_GE(index, 0) << query << " in the queries' list";
    return choose("EdBaseQ", index);
  }
  // Back to browsing, on the first record.
  void browse() {
    ASSERT_FALSE(dbwin_switch_show(w_, 1));
    ASSERT_TRUE(dbwin_is_window(w_));
    ASSERT_FALSE(dbwin_refresh(w_, kMoveFirst));
  }
  // Types the text into the field's frame in place of its value, and moves
  // on with Tab: the error of committing it.
  Err retype(const char* field, const char* text) {
    EXPECT_TRUE(texted_set_caret(w_, frame_of(field)->frame, 0).ok());
    key(kKeyCtrlA).ignore();
    type(text);
    return key(kKeyTab);
  }
  // "Item=Qty" of every Stock record, read through the table's own layout.
  std::string stock_records() {
    design();
    pass();
    const int32_t index = index_in("EdBaseT", "Stock");
    EXPECT_GE(index, 0);
    EXPECT_FALSE(choose("EdBaseT", index));
    browse();
    return records();
  }

  // The database the tests open.
  virtual std::string make_database() { return make_two_tables("base_query.qb1"); }

  int32_t stock_ = -1;
};
