// A table that an open cursor still reads cannot be dropped: whether the
// cursor reads the table itself or a query over it, the drop is refused in
// the system's words, the cursor goes on reading, and once it is closed the
// drop goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shop_views.h"

namespace QB_FILE_NS {

using shop_views::text_of;
using shop_views::view_field;

// Issues Drop Table statements while a cursor still reads the table and compares the text they
// return with the exact refusal. Each test follows one path: open a cursor, keep its first column
// as a baseline, try the drop, read the column again, then call close_all. Only after that is a
// drop expected to return an empty string. The open cursors and query items are tracked in the
// fixture's lists, which close_all empties.
class TableDropInUse : public shop_views::ShopViews {
 protected:
  TableDropInUse() : ShopViews("table_drop_in_use") {}
  std::string statement(const std::string& sql) { return shop_views::run_statement(h_->catalogue, sql); }
  // The first column of every row from the first.
  static std::vector<std::string> first_column(RecordCursor* c) {
    std::vector<std::string> out;
    // cursor_locate writes its result back into position, so request is copied afresh on each
    // turn: kMoveFirst once, then kMoveNext until a negative position marks the end.
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      int32_t position = request;
      Err e = cursor_locate(c, &position, nullptr, nullptr);
      EXPECT_FALSE(e) << shop::outcome(e);
      if (e || position < 0) return out;
      out.push_back(text_of(view_field(c, 0), cursor_record_buffer(c)));
    }
  }
  // Closes the cursors before releasing the query items, and empties both lists so that a later
  // call cannot close or release the same thing twice.
  void close_all() {
    for (RecordCursor* c : cursors_) EXPECT_FALSE(cursor_close(c, Err()));
    cursors_.clear();
    for (CatalogueItem* item : items_) EXPECT_FALSE(cat_query_release(item, Err()));
    items_.clear();
  }
};

constexpr const char* kPeopleInUse = "ErDelTable: Cannot delete table 'People' as it is being used";

TEST_F(TableDropInUse, AnOpenQueryOverTheTableKeepsIt) {
  for (const bool reader : {false, true}) {
    RecordCursor* c = open("Select Name From People Where Years > 0 Order By Name", reader);
    ASSERT_NE(c, nullptr);
    const std::vector<std::string> names = first_column(c);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(statement("Drop Table People"), kPeopleInUse) << reader;
    EXPECT_EQ(first_column(c), names) << "the cursor reads on";
    close_all();
  }
  EXPECT_EQ(statement("Drop Table People"), "");
  // Finding no such name shows that the drop before it really removed the table.
  EXPECT_EQ(statement("Drop Table People"), "ErSQL6: Table/Query 'People' not found");
}

TEST_F(TableDropInUse, AnOpenCursorOnTheTableItselfKeepsIt) {
  RecordCursor* c = open_table(6);
  ASSERT_NE(c, nullptr);
  const std::vector<std::string> before = first_column(c);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(statement("Drop Table People"), kPeopleInUse);
  EXPECT_EQ(first_column(c), before);
  close_all();
  EXPECT_EQ(statement("Drop Table People"), "");
}

TEST_F(TableDropInUse, AJoinReadingTheTableOnEitherSideKeepsIt) {
  ASSERT_EQ(statement("Create Table Stock (Code Integer Not Null, Label Text, Primary Key (Code))"), "");
  // Label is filled with people's names, so both joins below find matches; the inner join would
  // have no rows without them.
  ASSERT_EQ(statement("Insert Into Stock (Code, Label) Select Years, Name From People Where Years > 40"), "");
  for (const char* sql : {"Select People.Name, Stock.Code From People Left Join Stock On People.Name = Stock.Label",
                          "Select Stock.Code, People.Town From Stock Inner Join People On Stock.Label = People.Name"}) {
    RecordCursor* c = open(sql);
    ASSERT_NE(c, nullptr);
    const std::vector<std::string> rows = first_column(c);
    ASSERT_FALSE(rows.empty()) << sql;
    EXPECT_EQ(statement("Drop Table Stock"), "ErDelTable: Cannot delete table 'Stock' as it is being used") << sql;
    EXPECT_EQ(first_column(c), rows) << sql;
    close_all();
  }
  EXPECT_EQ(statement("Drop Table Stock"), "");
}

}  // namespace QB_FILE_NS
