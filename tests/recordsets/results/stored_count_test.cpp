// Count(*) over one whole table is the count the record store keeps, read
// without stepping a record: it must be the number of records a cursor
// steps through, whatever happened to the table (records added, deleted,
// a change rolled back, none at all), and a query that filters or counts
// a field's values must still read the records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shop_orders.h"

namespace QB_FILE_NS {

using shop_orders::Row;

class StoredCount : public shop_orders::ShopOrders {
 protected:
  StoredCount() : ShopOrders("stored_count") {}
};

TEST_F(StoredCount, IsTheRecordsACursorStepsThroughEveryChange) {
  EXPECT_EQ(count("Lines"), "0");  // no record: one row, Count 0
  EXPECT_EQ(rows("Select Count(*), Count(*) From Lines"), (std::vector<Row>{{"0", "0"}}));
  EXPECT_EQ(count("Orders"), "3");
  add_orders(100, 400);
  EXPECT_EQ(count("Orders"), std::to_string(stepped("Orders")));
  EXPECT_EQ(count("Orders"), "403");
  EXPECT_EQ(run("Delete From Orders Where Quantity = 2"), "");
  EXPECT_EQ(count("Orders"), std::to_string(stepped("Orders")));
  EXPECT_EQ(count("Orders"), "345");
  // Added and deleted inside a bracket that is rolled back: the count is
  // the one before, as the records are.
  blockfile_begin_update();
  add_orders(1000, 50);
  EXPECT_EQ(run("Delete From Orders Where Quantity = 3"), "");
  EXPECT_EQ(count("Orders"), std::to_string(stepped("Orders")));  // inside: what the bracket did so far
  EXPECT_TRUE(blockfile_end_update(err_make(1, "Escape")));
  EXPECT_EQ(count("Orders"), std::to_string(stepped("Orders")));
  EXPECT_EQ(count("Orders"), "345");
  // Every record gone.
  EXPECT_EQ(run("Delete From Orders"), "");
  EXPECT_EQ(count("Orders"), "0");
  EXPECT_EQ(stepped("Orders"), 0);
}

// Only Count(*) over a whole table is the store's count: a filter, a
// count of a field's values (which skips nulls), a grouping or a join
// read the records, and give what they gave before.
TEST_F(StoredCount, WhatReadsRecordsStillReadsThem) {
  add_orders(100, 70);
  const struct {
    const char* sql;
    std::vector<Row> want;
  } cases[] = {
      {"Select Count(*) From Orders Where Quantity > 3", {{"31"}}},
      {"Select Count(*), Count(Placed) From Orders", {{"73", "50"}}},
      {"Select Count(Placed) From Orders", {{"50"}}},
      {"Select Count(*) + 1 From Orders", {{"74"}}},
      {"Select Customer, Count(*) From Orders Where Customer < 3 Group By Customer", {{"1", "72"}, {"2", "1"}}},
      {"Select Count(*) From Orders Inner Join Customers On Orders.Customer = Customers.Id", {{"73"}}},
      {"Select Count(*) From Big orders", {{"2"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(rows(c.sql), c.want) << c.sql;
}

// The store vouches for the count of a plain table's cursor; a query's
// rows, or a cursor with a range of keys, have none it can give.
TEST_F(StoredCount, TheStoreGivesOnlyAPlainTablesCount) {
  RecordCursor* c = nullptr;
  ASSERT_FALSE(cursor_open_on_table(shop::table_named(h_, "Orders"), nullptr, kLockNone, kCursorKindTable, &c));
  bool known = false;
  int32_t n = -1;
  EXPECT_FALSE(cursor_stored_record_count(c, &known, &n));
  EXPECT_TRUE(known);
  EXPECT_EQ(n, 3);
  EXPECT_FALSE(cursor_close(c, Err()));

  CatalogueItem* item = cat_find_item_by_name(h_->catalogue, "Big orders");
  ASSERT_NE(item, nullptr);
  CompiledView* view = nullptr;
  ASSERT_FALSE(cat_query_open(item, &view));
  c = nullptr;
  ASSERT_FALSE(cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c));
  EXPECT_FALSE(cursor_stored_record_count(c, &known, &n));
  EXPECT_FALSE(known);
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(cursor_close(c, Err()));
  EXPECT_FALSE(cat_query_release(item, Err()));
}

}  // namespace QB_FILE_NS
