// Runs of queries whose tables are read through stored orderings, and of
// queries that work out fields of their own, are stepped: a reader's
// cursor finds its rows as it moves, and a window's cursor (whose run is
// filled from the same steps) and the rows worked out in memory give the
// same rows in the same order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cursor_row_text.h"
#include "recordsets/query_cursor.h"
#include "recordsets/result_rows.h"
#include "sql/plan_fixture.h"
#include "sql/plan_print.h"
#include "sql/query_part.h"
#include "sql/view_build.h"
#include "storage/field_values.h"
#include "storage/record_buffer.h"
#include "storage/record_cursor.h"
#include "storage/update_bracket.h"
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

  // The rows of the statement three ways: through a reader's cursor
  // (*stepped: it knew no row when it opened), through the cursor a
  // window opens (inside an update bracket with `bracket`), and worked out
  // in memory; and its plan.
  struct Outcome {
    std::vector<Row> reader, window, memory;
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
    if (bracket) EXPECT_FALSE(blockfile_end_update(Err()));
    ResultRows memory;
    e = result_rows_build(view->root, nullptr, &memory);
    if (e) o.memory.push_back({shop::outcome(e)});
    for (size_t r = 0; !e && r < memory.rows.size(); ++r) {
      Row row;
      for (const auto& [t, i] : memory.columns) {
        const ReadTable& read = *memory.tables[static_cast<size_t>(t)];
        const int32_t record = memory.rows[r][static_cast<size_t>(t)];
        const FieldType type = read.types[static_cast<size_t>(i)];
        row.push_back(record < 0 ? "-" : shown(type, read.records[static_cast<size_t>(record)][static_cast<size_t>(i)]));
      }
      o.memory.push_back(row);
    }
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
  struct Case {
    const char* sql;
    const char* plan_has;  // what the plan must show for the case to mean anything
    size_t least;          // rows at least
  };
  const Case cases[] = {
      {"Select * From Orders Where Amount > 5", "ordering Orders by amount", 1},
      {"Select Id, Amount From Orders Where Amount > 5 Order By Amount Desc, Id", "ordering Orders by amount", 1},
      {"Select Customer, Count(*), Sum(Amount) From Orders Group By Customer", "ordering Orders by customer", 1},
      {"Select Name, Amount From Customers Inner Join Orders On Customers.Id = Orders.Customer",
       "ordering Orders by customer", 1},
      {"Select Name, Amount From Customers Left Join Orders On Customers.Id = Orders.Customer Where Customers.Id < 9",
       "ordering Orders by customer", 1},
      {"Select Name From Customers Where Region = 'North' Order By Name", "ordering Customers by name", 1},
      // Fields of the root's own, over one table and over a join.
      {"Select Id + 20, Name From Customers", "table Customers", 2},
      {"Select Id, Amount * 2, Quantity - 1 From Orders Where Amount > 5 Order By Amount * 2 Desc, Id", "", 1},
      {"Select (Id * 7) Mod 5 + 30, Name From Customers Where Id > 1", "", 1},
      {"Select Name, Amount + 1 From Orders Inner Join Customers On Orders.Customer = Customers.Id", "join", 1},
  };
  for (const Case& c : cases) {
    const Outcome o = run(c.sql);
    EXPECT_NE(o.plan.find(c.plan_has), std::string::npos) << c.sql << "\n" << o.plan;
    EXPECT_TRUE(o.stepped) << c.sql << "\n" << o.plan;
    EXPECT_GE(o.memory.size(), c.least) << c.sql;
    EXPECT_EQ(o.reader, o.memory) << c.sql;
    EXPECT_EQ(o.window, o.memory) << c.sql;
  }
}

// A field worked out over a stepped row fails the move onto that row with
// its own error, as the rows worked out in memory fail.
TEST_F(SteppedRuns, AWorkedOutFieldThatFailsFailsItsRow) {
  const Outcome o = run("Select Id, 6 Div (Quantity - 3) From Orders");
  EXPECT_TRUE(o.stepped);
  ASSERT_FALSE(o.memory.empty());
  ASSERT_EQ(o.memory.back().size(), 1u);
  EXPECT_NE(o.memory.back()[0].find("Division by Zero"), std::string::npos) << o.memory.back()[0];
  ASSERT_FALSE(o.reader.empty());
  EXPECT_EQ(o.reader.back(), o.memory.back());
  EXPECT_EQ(o.window, o.memory);
}

// Inside an update bracket (an action query reading what it then writes)
// the window's cursor is filled from the steps into memory: the same rows.
TEST_F(SteppedRuns, RunsInsideAnUpdateBracketGiveTheSameRows) {
  for (const char* sql : {"Select * From Orders Where Amount > 5 Order By Amount",
                          "Select Customers.Id, Count(*), Max(Amount) From Customers Inner Join Orders "
                          "On Customers.Id = Orders.Customer Group By Customers.Id",
                          "Select Id - 1, Quantity From Orders Where Quantity > 2"}) {
    const Outcome o = run(sql, true);
    EXPECT_FALSE(o.memory.empty()) << sql;
    EXPECT_EQ(o.window, o.memory) << sql;
  }
}

}  // namespace QB_FILE_NS
