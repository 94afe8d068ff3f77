// Queries whose tables are read through stored orderings, and queries that
// work out fields of their own, are stepped: a reader's cursor finds its
// rows as it moves, and a window's cursor gives the same rows, those the
// shop's records give, in the same order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cursor_row_text.h"
#include "recordsets/cursors/query_cursor.h"
#include "sql/plan_fixture.h"
#include "sql/planner/plan_print.h"
#include "sql/compiler/query_part.h"
#include "sql/planner/view_build.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/files/update_bracket.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

using Row = std::vector<std::string>;

std::string shown(FieldType type, const TypedValue& v) { return cursor_rows::value_text(type, &v); }

class SteppedRuns : public ::testing::Test {
 protected:
  SteppedRuns() : dir_("stepped_runs") {}
  void SetUp() override {
    h_ = shop::make_shop(dir_.path("shop.qb1"));
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override {
    Err e = dbfile_close(h_, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
  }

  // Every row of a cursor, from the first; the failure of a move as a row
  // "TOKEN: text" at the end.
  static std::vector<Row> read_all(RecordCursor* c) {
    std::vector<Row> rows;
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      int32_t position = request;
      const Err e = cursor_locate(c, &position, nullptr, nullptr);
      if (e) {
        rows.push_back({shop::outcome(e)});
        break;
      }
      if (position < 0) break;
      Row row;
      for (TableDesc* node = cursor_table(c); node; node = node->next)
        for (FieldDesc* f = node->fields; f; f = f->next) {
          TypedValue v;
          EXPECT_FALSE(field_get_value_ex(f, cursor_record_buffer(c), 0, &v));
          row.push_back(shown(field_value_type(f), v));
        }
      rows.push_back(row);
    }
    return rows;
  }

  // The rows of the statement two ways: through a reader's cursor
  // (*stepped: it knew no row when it opened) and through the cursor a
  // window opens (inside an update bracket with `bracket`); and its plan.
  struct Outcome {
    std::vector<Row> reader, window;
    bool stepped = false;
    std::string plan;
  };
  Outcome run(const std::string& sql, bool bracket = false) {
    Outcome o;
    CatalogueItem* item = nullptr;
    Err e = cat_create_temp_item(h_->catalogue, nullptr, &item);
    if (!e) e = cat_query_set_sql(item, kModeUser, sql);
    CompiledView* view = nullptr;
    if (!e) e = cat_query_open(item, &view);
    if (e) {
      ADD_FAILURE() << sql << ": " << shop::outcome(cat_query_discard(item, e));
      return o;
    }
    e = query_build_view(view->root);
    EXPECT_FALSE(e) << shop::outcome(e);
    o.plan = query_plan_text(view->root, 0);
    RecordCursor* c = nullptr;
    e = recordset_open_reader(view->view, nullptr, nullptr, &c);
    EXPECT_FALSE(e) << shop::outcome(e);
    if (c) {
      o.stepped = c->count == 0;
      o.reader = read_all(c);
      EXPECT_FALSE(cursor_close(c, Err()));
    }
    c = nullptr;
    if (bracket) blockfile_begin_update();
    e = cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c);
    if (e) o.window.push_back({shop::outcome(e)});
    if (c) {
      o.window = read_all(c);
      EXPECT_FALSE(cursor_close(c, Err()));
    }
    if (bracket) { EXPECT_FALSE(blockfile_end_update(Err())); }
    EXPECT_FALSE(cat_query_release(item, Err()));
    return o;
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
};

// Plans whose tables are read through stored orderings of the catalogue
// (each read, as in memory, in the table's own key order), alone, grouped,
// joined, and with fields worked out over each row.
TEST_F(SteppedRuns, OrderingsAndWorkedOutFieldsAreStepped) {
  // Customers: 1 Smith North, 2 Jones South, 3 Smart North, 4 Brown East.
  // Orders: 10 (Smith, 3, 7.5), 11 (Jones, 1, 12.25), 12 (Smith, 8, 3), all
  // of 2001.
  struct Case {
    const char* sql;
    const char* plan_has;  // what the plan must show for the case to mean anything
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"Select * From Orders Where Amount > 5", "ordering Orders by amount",
       {{"10", "1", "3", "7.500000", "2001"}, {"11", "2", "1", "12.250000", "2001"}}},
      {"Select Id, Amount From Orders Where Amount > 5 Order By Amount Desc, Id", "ordering Orders by amount",
       {{"11", "12.250000"}, {"10", "7.500000"}}},
      {"Select Customer, Count(*), Sum(Amount) From Orders Group By Customer", "ordering Orders by customer",
       {{"1", "2", "10.500000"}, {"2", "1", "12.250000"}}},
      {"Select Name, Amount From Customers Inner Join Orders On Customers.Id = Orders.Customer",
       "ordering Orders by customer", {{"Smith", "7.500000"}, {"Smith", "3.000000"}, {"Jones", "12.250000"}}},
      {"Select Name, Amount From Customers Left Join Orders On Customers.Id = Orders.Customer Where Customers.Id < 9",
       "ordering Orders by customer",
       {{"Smith", "7.500000"}, {"Smith", "3.000000"}, {"Jones", "12.250000"}, {"Smart", "-"}, {"Brown", "-"}}},
      {"Select Name From Customers Where Region = 'North' Order By Name", "ordering Customers by name",
       {{"Smart"}, {"Smith"}}},
      // Fields of the root's own, over one table and over a join.
      {"Select Id + 20, Name From Customers", "table Customers",
       {{"21", "Smith"}, {"22", "Jones"}, {"23", "Smart"}, {"24", "Brown"}}},
      {"Select Id, Amount * 2, Quantity - 1 From Orders Where Amount > 5 Order By Amount * 2 Desc, Id", "",
       {{"11", "24.500000", "0"}, {"10", "15.000000", "2"}}},
      {"Select (Id * 7) Mod 5 + 30, Name From Customers Where Id > 1", "",
       {{"34", "Jones"}, {"31", "Smart"}, {"33", "Brown"}}},
      {"Select Name, Amount + 1 From Orders Inner Join Customers On Orders.Customer = Customers.Id", "join",
       {{"Smith", "8.500000"}, {"Jones", "13.250000"}, {"Smith", "4.000000"}}},
  };
  for (const Case& c : cases) {
    const Outcome o = run(c.sql);
    EXPECT_NE(o.plan.find(c.plan_has), std::string::npos) << c.sql << "\n" << o.plan;
    EXPECT_TRUE(o.stepped) << c.sql << "\n" << o.plan;
    EXPECT_EQ(o.reader, c.rows) << c.sql;
    EXPECT_EQ(o.window, c.rows) << c.sql;
  }
}

// A field worked out over a stepped row fails the move onto that row with
// its own error.
TEST_F(SteppedRuns, AWorkedOutFieldThatFailsFailsItsRow) {
  const Outcome o = run("Select Id, 6 Div (Quantity - 3) From Orders");
  EXPECT_TRUE(o.stepped);
  for (const std::vector<Row>* rows : {&o.reader, &o.window}) {
    ASSERT_FALSE(rows->empty());
    ASSERT_EQ(rows->back().size(), 1u);
    EXPECT_NE(rows->back()[0].find("Division by Zero"), std::string::npos) << rows->back()[0];
  }
}

// Inside an update bracket (an action query reading what it then writes)
// the window's cursor reads the same rows.
TEST_F(SteppedRuns, RunsInsideAnUpdateBracketGiveTheSameRows) {
  const struct {
    const char* sql;
    std::vector<Row> rows;
  } cases[] = {
      {"Select * From Orders Where Amount > 5 Order By Amount",
       {{"10", "1", "3", "7.500000", "2001"}, {"11", "2", "1", "12.250000", "2001"}}},
      {"Select Customers.Id, Count(*), Max(Amount) From Customers Inner Join Orders "
       "On Customers.Id = Orders.Customer Group By Customers.Id",
       {{"1", "2", "7.500000"}, {"2", "1", "12.250000"}}},
      {"Select Id - 1, Quantity From Orders Where Quantity > 2", {{"9", "3"}, {"11", "8"}}},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.sql, true);
    EXPECT_EQ(o.window, c.rows) << c.sql;
    EXPECT_EQ(o.reader, c.rows) << c.sql;
  }
}

}  // namespace QB_FILE_NS
