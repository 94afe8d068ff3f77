// The modes a view passes on to the records behind it: with a field, 15
// (lock the far record) reaches the base record as 2 and 14 (the far
// record's value written) as 9; without one, 11 (cancel) is kept as 0 and
// 20 (ready to delete) as 2.  Each acts as the mode it reaches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordsets/cursors/query_cursor_state.h"
#include "recordsets/cursors/view_edit.h"
#include "shop_views.h"
#include "storage/cursors/cursor_states.h"

namespace QB_FILE_NS {

using shop_views::text_of;
using shop_views::view_field;

class ViewModes : public shop_views::ShopViews {
 protected:
  ViewModes() : ShopViews("view_modes") {}
  static bool at(RecordCursor* c, int32_t row) {
    int32_t position = row;
    Err e = cursor_locate(c, &position, nullptr, nullptr);
    EXPECT_FALSE(e) << shop::outcome(e);
    return !e && position >= 0;
  }
  // The values of a column of a fresh cursor's rows, joined by spaces.
  std::string column(const std::string& sql, int index) {
    RecordCursor* c = open(sql);
    std::string out;
    for (int32_t row = 0; c && at(c, row); ++row)
      out += (out.empty() ? "" : " ") + text_of(view_field(c, index), cursor_record_buffer(c));
    return out;
  }
  // The one base cursor behind the view that an edit has opened.
  static RecordCursor* base(RecordCursor* view) {
    QueryCursorState* s = query_cursor_state(view);
    RecordCursor* found = nullptr;
    for (RecordCursor* b : s ? s->bases : std::vector<RecordCursor*>{})
      if (b) {
        EXPECT_EQ(found, nullptr) << "one table edited";
        found = b;
      }
    return found;
  }
  // Puts a value into the base record of a view field (no mode change).
  static void put(RecordCursor* c, FieldDesc* f, int32_t word) {
    FieldDesc* base_field = nullptr;
    RecordBuffer* record = nullptr;
    ASSERT_FALSE(field_map_to_base(c, f, &base_field, &record));
    TypedValue v;
    v.word = word;
    ASSERT_FALSE(recbuf_store_copy(base_field, record, &v));
  }
};

constexpr const char* kJoin =
    "Select Orders.Id, Orders.Quantity, Customers.Name From Orders Inner Join Customers On Orders.Customer = "
    "Customers.Id Order By Orders.Id";
constexpr const char* kQuantities = "Select Id, Quantity From Orders Order By Id";

// 15 and 14 with a field act on the field's base record as 2 and 9: the
// same states, and the value is stored by the next move as a plain edit's.
TEST_F(ViewModes, FifteenAndFourteenReachTheBaseRecordAsTwoAndNine) {
  RecordCursor* passed = open(kJoin);
  RecordCursor* plain = open(kJoin);
  ASSERT_TRUE(passed && plain);
  ASSERT_TRUE(at(passed, 0));
  ASSERT_TRUE(at(plain, 1));
  FieldDesc* quantity = view_field(passed, 1);

  ASSERT_EQ(shop::outcome(rset_set_mode(passed, quantity, kStateViewEditEnd)), "");
  ASSERT_EQ(shop::outcome(rset_set_mode(plain, view_field(plain, 1), kStateEditing)), "");
  ASSERT_NE(base(passed), nullptr);
  EXPECT_EQ(cursor_state(base(passed)), kStateEditing);
  EXPECT_EQ(cursor_state(passed), kStateEditing) << "the view takes its base record's state";
  EXPECT_EQ(cursor_state(base(passed)), cursor_state(base(plain)));

  put(passed, quantity, 30);
  put(plain, view_field(plain, 1), 40);
  ASSERT_EQ(shop::outcome(rset_set_mode(passed, quantity, kStateViewEdit)), "");
  ASSERT_EQ(shop::outcome(rset_set_mode(plain, view_field(plain, 1), kStateFieldChanged)), "");
  EXPECT_EQ(cursor_state(base(passed)), cursor_state(base(plain)));
  EXPECT_EQ(cursor_state(passed), cursor_state(plain));

  // Stored by moving on, as a plain edit is.
  ASSERT_TRUE(at(passed, 2));
  ASSERT_TRUE(at(plain, 2));
  EXPECT_EQ(column(kQuantities, 1), "30 40 8");
}

// 11 without a field cancels every pending edit and is kept as 0 (reading).
TEST_F(ViewModes, ElevenCancelsThePendingEditsAndIsKeptAsZero) {
  RecordCursor* c = open(kJoin);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(at(c, 0));
  FieldDesc* quantity = view_field(c, 1);
  ASSERT_EQ(shop::outcome(rset_set_mode(c, quantity, kStateEditing)), "");
  put(c, quantity, 99);
  ASSERT_EQ(shop::outcome(rset_set_mode(c, quantity, kStateFieldChanged)), "");
  ASSERT_EQ(shop::outcome(rset_set_mode(c, nullptr, kStateCancel)), "");
  EXPECT_EQ(cursor_state(c), kStateReading);
  ASSERT_NE(base(c), nullptr);
  EXPECT_EQ(cursor_state(base(c)), kStateReading);
  ASSERT_TRUE(at(c, 1));
  EXPECT_EQ(column(kQuantities, 1), "3 1 8") << "nothing was stored";
}

// 20 without a field readies the row's records for deletion and is kept as
// 2; the deletion that follows takes the order, not the customer.
TEST_F(ViewModes, TwentyReadiesTheRowForDeletionAndIsKeptAsTwo) {
  RecordCursor* c = open(kJoin);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(at(c, 1));
  ASSERT_EQ(shop::outcome(rset_set_mode(c, nullptr, kStatePrepareDelete)), "");
  EXPECT_EQ(cursor_state(c), kStateEditing);
  ASSERT_EQ(shop::outcome(cursor_delete(c, 0)), "");
  EXPECT_EQ(column("Select Id From Orders Order By Id", 0), "10 12");
  EXPECT_EQ(column("Select Id From Customers Order By Id", 0), "1 2 3 4");
}

// Through a grouped result no mode edits: 2 and 20 are refused, the modes
// a view passes on (14, 15) and the others do nothing, 11 is kept as 0.
TEST_F(ViewModes, AResultThatTakesNoEditsPassesNoModeOn) {
  RecordCursor* c = open("Select Customer, Count(*) From Orders Group By Customer");
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(at(c, 0));
  FieldDesc* customer = view_field(c, 0);
  const int32_t before = cursor_state(c);
  EXPECT_EQ(shop::outcome(rset_set_mode(c, customer, kStateEditing)), "ErNonUpdatable: Unable to update this recordset");
  EXPECT_EQ(shop::outcome(rset_set_mode(c, nullptr, kStatePrepareDelete)),
            "ErNonUpdatable: Unable to update this recordset");
  for (int32_t mode : {kStateViewEdit, kStateViewEditEnd, kStateFieldChanged, kStateLockShared}) {
    EXPECT_EQ(shop::outcome(rset_set_mode(c, customer, mode)), "") << mode;
    EXPECT_EQ(cursor_state(c), before) << mode;
  }
  EXPECT_EQ(shop::outcome(rset_set_mode(c, nullptr, kStateCancel)), "");
  EXPECT_EQ(cursor_state(c), kStateReading);
  EXPECT_EQ(column(kQuantities, 1), "3 1 8");
}

}  // namespace QB_FILE_NS
