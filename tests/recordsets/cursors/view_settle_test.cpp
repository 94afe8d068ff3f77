// After a move in a cursor over a two-table view its joined side is found
// again: an edit in progress holds the partner the row had; a link field
// stored through the view brings the new partner, re-delivered by a move to
// the current row; moves and a sync of master and detail show each row's
// own partner.  (Rows read from a query's result stay as they were read
// when another cursor writes: a run is the snapshot its cursors share.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recordsets/cursors/view_edit.h"
#include "shop_views.h"
#include "storage/cursors/cursor_states.h"

namespace QB_FILE_NS {

using Row = std::vector<std::string>;

class ViewSettle : public shop_views::ShopViews {
 protected:
  ViewSettle() : ShopViews("view_settle") {}

  static Row row_at(RecordCursor* c, int32_t request, int32_t* position_out = nullptr) {
    int32_t position = request;
    Err e = cursor_locate(c, &position, nullptr, nullptr);
    EXPECT_FALSE(e) << shop::outcome(e);
    if (position_out) *position_out = position;
    Row row;
    if (e || position < 0) return row;
    for (TableDesc* node = cursor_table(c); node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next)
        row.push_back(shop_views::text_of(f, cursor_record_buffer(c)));
    return row;
  }
  static std::string write(RecordCursor* c, int index, const char* text) {
    return shop_views::write_text(c, index, text);
  }
};

// Orders 10 and 12 are Smith's (customer 1), 11 is Jones's (2); Smart is 3.
constexpr const char* kOrdersAndCustomers =
    "Select Orders.Id, Orders.Customer, Customers.Name From Orders Inner Join Customers "
    "On Orders.Customer = Customers.Id Order By Orders.Id";

TEST_F(ViewSettle, AStoredLinkBringsItsNewPartnerAndAnOpenEditHoldsTheOld) {
  RecordCursor* c = open(kOrdersAndCustomers);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(row_at(c, kMoveFirst), (Row{"10", "1", "Smith"}));
  ASSERT_EQ(write(c, 1, "3"), "");
  // While the edit is open the row shows the edited link with the partner
  // it had.
  EXPECT_EQ(row_at(c, kMoveCurrent), (Row{"10", "3", "Smith"}));
  ASSERT_FALSE(cursor_change_state(c, kStateReading));
  // Stored: the current row again, with its new partner.
  int32_t at = -1;
  EXPECT_EQ(row_at(c, kMoveCurrent, &at), (Row{"10", "3", "Smart"}));
  EXPECT_EQ(at, 0);
  EXPECT_EQ(row_at(c, kMoveNext), (Row{"11", "2", "Jones"}));
  EXPECT_EQ(row_at(c, kMovePrevious), (Row{"10", "3", "Smart"}));
  // Relinked back and stored by moving on: each row its own partner.
  ASSERT_EQ(write(c, 1, "2"), "");
  EXPECT_EQ(row_at(c, kMoveLast), (Row{"12", "1", "Smith"}));
  EXPECT_EQ(row_at(c, kMoveFirst), (Row{"10", "2", "Jones"}));
  EXPECT_EQ(row_at(c, 1), (Row{"11", "2", "Jones"}));
}

// A detail view over the join synced to its master as the master moves:
// the detail's row and its joined side follow.
TEST_F(ViewSettle, ADetailFollowsItsMasterWithItsJoinedSide) {
  RecordCursor* master = open("Select Id, Name From Customers Order By Id");
  RecordCursor* detail = open(kOrdersAndCustomers);
  ASSERT_TRUE(master && detail);
  const struct {
    int32_t master_row;
    bool found;
    Row detail;
  } steps[] = {
      {1, true, {"11", "2", "Jones"}},
      {0, true, {"10", "1", "Smith"}},
      {3, false, {}},
      {1, true, {"11", "2", "Jones"}},
  };
  for (const auto& s : steps) {
    int32_t position = s.master_row;
    ASSERT_FALSE(cursor_locate(master, &position, nullptr, nullptr));
    bool found = false;
    ASSERT_FALSE(cursor_sync_to(detail, master, 1, &found));
    EXPECT_EQ(found, s.found) << s.master_row;
    EXPECT_EQ(row_at(detail, kMoveCurrent), s.detail) << s.master_row;
  }
  // Relinked through the detail and stored: synced to the new customer,
  // the detail finds the order with its new partner.
  int32_t position = 1;
  ASSERT_FALSE(cursor_locate(master, &position, nullptr, nullptr));
  bool found = false;
  ASSERT_FALSE(cursor_sync_to(detail, master, 1, &found));
  ASSERT_EQ(write(detail, 1, "3"), "");
  ASSERT_FALSE(cursor_change_state(detail, kStateReading));
  position = 2;  // Smart
  ASSERT_FALSE(cursor_locate(master, &position, nullptr, nullptr));
  ASSERT_FALSE(cursor_sync_to(detail, master, 1, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(row_at(detail, kMoveCurrent), (Row{"11", "3", "Smart"}));
}

}  // namespace QB_FILE_NS
