// A cursor over a query's result put on the record another cursor stands
// on: a detail window following its master, a script's Sync.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shop_views.h"
#include "storage/cursors/cursor_states.h"

namespace QB_FILE_NS {

class ViewSync : public shop_views::ShopViews {
 protected:
  ViewSync() : ShopViews("view_sync") {}
  RecordCursor* view(const std::string& sql, bool reader = false) { return open(sql, reader); }
  RecordCursor* table(int number) { return open_table(number); }
  static void go(RecordCursor* c, int32_t row) {
    int32_t position = row;
    ASSERT_FALSE(cursor_locate(c, &position, nullptr, nullptr));
    ASSERT_EQ(position, row);
  }
  // Syncs `c` to `other` and gives where it went ("found 2: 11", or
  // "not found: -" before its first row) and the first column there.
  static std::string sync(RecordCursor* c, RecordCursor* other) {
    bool found = false;
    Err e = cursor_sync_to(c, other, 1, &found);
    if (e) return shop::outcome(e);
    int32_t position = kMoveCurrent;
    e = cursor_locate(c, &position, nullptr, nullptr);
    if (e) return shop::outcome(e);
    std::string first = "-";
    if (position >= 0) {
      TypedValue v;
      e = field_get_value(cursor_table(c)->fields, cursor_record_buffer(c), &v);
      if (e) return shop::outcome(e);
      first = std::to_string(v.word);
    }
    return std::string(found ? "found " : "not found") + (found ? std::to_string(position) : "") + ": " + first;
  }
};

constexpr const char* kOrdersOfCustomers =
    "Select Orders.Id, Customers.Name From Orders Inner Join Customers On Orders.Customer = Customers.Id "
    "Order By Orders.Id Desc";

// Tables 3 and 4 are Customers and Orders; orders 10 and 12 are Smith's
// (1), 11 is Jones's (2); Smart (3) and Brown (4) have none.
TEST_F(ViewSync, AViewGoesToTheRowOfTheRecordATableCursorStandsOn) {
  RecordCursor* v = view(kOrdersOfCustomers);
  ASSERT_NE(v, nullptr);
  RecordCursor* orders = table(4);
  go(orders, 0);
  EXPECT_EQ(sync(v, orders), "found 2: 10");
  go(orders, 2);
  EXPECT_EQ(sync(v, orders), "found 0: 12");
  // Through the other table of the join: the first row that holds it.
  RecordCursor* customers = table(3);
  go(customers, 1);
  EXPECT_EQ(sync(v, customers), "found 1: 11");
  go(customers, 0);
  EXPECT_EQ(sync(v, customers), "found 0: 12");
  // A customer with no order, a cursor off its records, a table the view
  // does not read: before the first row.
  go(customers, 3);
  EXPECT_EQ(sync(v, customers), "not found: -");
  int32_t past = kMoveNext;
  ASSERT_FALSE(cursor_locate(customers, &past, nullptr, nullptr));
  EXPECT_EQ(sync(v, customers), "not found: -");
  RecordCursor* people = table(6);
  go(people, 0);
  EXPECT_EQ(sync(v, people), "not found: -");
  // The view moves on from where it went.
  go(orders, 1);
  EXPECT_EQ(sync(v, orders), "found 1: 11");
  int32_t next = kMoveNext;
  ASSERT_FALSE(cursor_locate(v, &next, nullptr, nullptr));
  EXPECT_EQ(next, 2);
}

// Another query's cursor as the master: the record of its row of a table
// both read; a reader's rows are found as far as the record.
TEST_F(ViewSync, AViewFollowsAnotherViewAndAReaderReadsOnToTheRecord) {
  RecordCursor* master = view("Select Name, Id From Customers Order By Name");
  RecordCursor* detail = view("Select Orders.Id From Orders Inner Join Customers On Orders.Customer = Customers.Id "
                              "Order By Orders.Id");
  RecordCursor* reader = view("Select Id, Customer From Orders Where Quantity > 0", true);
  ASSERT_TRUE(master && detail && reader);
  go(master, 1);  // Jones
  EXPECT_EQ(sync(detail, master), "found 1: 11");
  go(master, 3);  // Smith
  EXPECT_EQ(sync(detail, master), "found 0: 10");
  go(master, 0);  // Brown
  EXPECT_EQ(sync(detail, master), "not found: -");
  RecordCursor* orders = table(4);
  go(orders, 2);
  EXPECT_EQ(sync(reader, orders), "found 2: 12");
}

// Rows written through the view are read again before it goes.
TEST_F(ViewSync, AViewWrittenThroughReadsItsRowsAgainFirst) {
  RecordCursor* v = view("Select Id, Quantity From Orders Order By Quantity");
  ASSERT_NE(v, nullptr);
  go(v, 0);  // order 11, quantity 1
  ASSERT_FALSE(cursor_delete(v, 0));
  // Orders 10 (quantity 3) and 12 (8) are left.
  RecordCursor* orders = table(4);
  go(orders, 1);
  EXPECT_EQ(sync(v, orders), "found 1: 12");
  go(orders, 0);
  EXPECT_EQ(sync(v, orders), "found 0: 10");
}

}  // namespace QB_FILE_NS
