// Cursors over queries: the rows of a filtered, sorted single table and of
// an inner join of two tables, stepped first, next, previous and last, each
// equal to what the same records give in a plain loop over the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fields/value_text.h"
#include "catalogue/tables/table_list.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_part.h"
#include "storage/records/field_values.h"
#include "storage/cursors/record_cursor.h"
#include "shop_views.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

using Row = std::vector<std::string>;

using shop_views::text_of;

Row row_of(RecordCursor* c) {
  Row row;
  for (TableDesc* node = cursor_table(c); node; node = node->next)
    for (FieldDesc* f = node->fields; f; f = f->next) row.push_back(text_of(f, cursor_record_buffer(c)));
  return row;
}

// Moves and gives the row there, or an empty row past either end.
Row step(RecordCursor* c, int32_t request) {
  int32_t position = request;
  Err e = cursor_locate(c, &position, nullptr, nullptr);
  EXPECT_FALSE(e) << shop::outcome(e);
  return position < 0 ? Row{} : row_of(c);
}

std::vector<Row> forwards(RecordCursor* c) {
  std::vector<Row> rows;
  for (Row r = step(c, kMoveFirst); !r.empty(); r = step(c, kMoveNext)) rows.push_back(r);
  return rows;
}

std::vector<Row> backwards(RecordCursor* c) {
  std::vector<Row> rows;
  for (Row r = step(c, kMoveLast); !r.empty(); r = step(c, kMovePrevious)) rows.push_back(r);
  std::reverse(rows.begin(), rows.end());
  return rows;
}

// Every record of a table, each field's display text.
std::vector<Row> table_rows(TableDesc* t) {
  RecordCursor* c = nullptr;
  EXPECT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c));
  std::vector<Row> rows = forwards(c);
  EXPECT_FALSE(cursor_close(c, Err()));
  return rows;
}

long number(const std::string& text) { return text.empty() ? 0 : std::stol(text); }

class RecordSets : public ::testing::Test {
 protected:
  RecordSets() : dir_("recordsets") {}
  void SetUp() override {
    h_ = shop::make_shop(dir_.path("shop.qb1"));
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override {
    Err e = dbfile_close(h_, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
  }
  TableDesc* table(const char* name) {
    TableDesc* t = shop::table_named(h_, name);
    if (!t) ADD_FAILURE() << "no table " << name;
    return t;
  }

  // Opens a cursor over the statement's result and hands it to `use`;
  // gives "TOKEN: text" when something fails.
  template <class Use>
  std::string with_cursor(const std::string& sql, Use use) {
    CatalogueItem* item = nullptr;
    Err e = cat_create_temp_item(h_->catalogue, nullptr, &item);
    if (!e) e = cat_query_set_sql(item, kModeUser, sql);
    CompiledView* view = nullptr;
    if (!e) e = cat_query_open(item, &view);
    if (e) return shop::outcome(cat_query_discard(item, e));
    RecordCursor* c = nullptr;
    e = cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c);
    if (!e) {
      use(c);
      e = cursor_close(c, e);
    }
    return shop::outcome(cat_query_release(item, e));
  }

  // The rows forwards, checked equal to the rows backwards.
  std::vector<Row> rows(const std::string& sql) {
    std::vector<Row> result;
    const std::string failed = with_cursor(sql, [&](RecordCursor* c) {
      result = forwards(c);
      EXPECT_EQ(backwards(c), result) << sql;
    });
    EXPECT_EQ(failed, "") << sql;
    return result;
  }

  // A query over a stored query gives the rows of the same query written
  // out: in the same order when it orders them, else as a multiset.
  void expect_written_out(const std::string& over, const std::string& direct) {
    std::vector<Row> got = rows(over), want = rows(direct);
    if (over.find("Order By") == std::string::npos) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_FALSE(want.empty()) << direct;
    EXPECT_EQ(got, want) << over;
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
};

TEST_F(RecordSets, ASingleTableIsFilteredAndSorted) {
  // Customers: Id, Name, Region.
  const std::vector<Row> customers = table_rows(table("Customers"));
  ASSERT_EQ(customers.size(), 4u);
  struct Case {
    const char* sql;
    bool (*keep)(const Row&);
    bool (*before)(const Row&, const Row&);
  };
  const Case cases[] = {
      {"Select * From Customers Where Region = 'North' Order By Name",
       [](const Row& r) { return r[2] == "North"; }, [](const Row& a, const Row& b) { return a[1] < b[1]; }},
      {"Select * From Customers Where Id >= 2 Order By Id Desc", [](const Row& r) { return number(r[0]) >= 2; },
       [](const Row& a, const Row& b) { return number(a[0]) > number(b[0]); }},
      {"Select * From Customers Order By Region, Name", [](const Row&) { return true; },
       [](const Row& a, const Row& b) { return a[2] != b[2] ? a[2] < b[2] : a[1] < b[1]; }},
      {"Select * From Customers Where Region = 'Nowhere' Order By Name", [](const Row&) { return false; },
       [](const Row& a, const Row& b) { return a[1] < b[1]; }},
      // Key ranges: read from the first key in range to the last.
      {"Select * From Customers Where Id >= 2 And Id < 4", [](const Row& r) { return number(r[0]) >= 2 && number(r[0]) < 4; },
       [](const Row& a, const Row& b) { return number(a[0]) < number(b[0]); }},
      {"Select * From Customers Where Id = 3", [](const Row& r) { return number(r[0]) == 3; },
       [](const Row& a, const Row& b) { return number(a[0]) < number(b[0]); }},
      {"Select * From Customers Where Id >= 4 And Id <= 4 And Region = 'East'",
       [](const Row& r) { return number(r[0]) == 4; }, [](const Row& a, const Row& b) { return number(a[0]) < number(b[0]); }},
  };
  for (const Case& c : cases) {
    std::vector<Row> expected;
    for (const Row& r : customers)
      if (c.keep(r)) expected.push_back(r);
    std::stable_sort(expected.begin(), expected.end(), c.before);
    EXPECT_EQ(rows(c.sql), expected) << c.sql;
  }
}

TEST_F(RecordSets, StepsStopAtEitherEndAndComeBack) {
  const std::string failed = with_cursor("Select Name From Customers Where Region = 'North' Order By Name",
                                         [&](RecordCursor* c) {
                                           EXPECT_EQ(step(c, kMoveLast), Row{"Smith"});
                                           EXPECT_EQ(step(c, kMoveNext), Row{});
                                           EXPECT_EQ(step(c, kMovePrevious), Row{"Smith"});
                                           EXPECT_EQ(step(c, kMovePrevious), Row{"Smart"});
                                           EXPECT_EQ(step(c, kMovePrevious), Row{});
                                           EXPECT_EQ(step(c, kMoveNext), Row{"Smart"});
                                           EXPECT_EQ(step(c, kMoveCurrent), Row{"Smart"});
                                           EXPECT_EQ(step(c, 1), Row{"Smith"});
                                           int32_t position = 0, count = 0;
                                           EXPECT_FALSE(cursor_get_position(c, &position, &count, nullptr, nullptr));
                                           EXPECT_EQ(position, 1);
                                           EXPECT_EQ(count, 2);
                                         });
  EXPECT_EQ(failed, "");
}

// A seeded random fill of Orders, then joins with Customers compared with a
// nested loop over the two tables.
TEST_F(RecordSets, AnInnerJoinPairsTheRecordsAPlainLoopPairs) {
  TableDesc* orders = table("Orders");
  std::mt19937 random(18);
  for (int id = 100; id < 160; ++id) {
    const std::string key = std::to_string(id);
    const std::string customer = std::to_string(static_cast<int>(random() % 6));  // 0 and 5 have no customer
    const std::string quantity = std::to_string(static_cast<int>(random() % 10));
    ASSERT_FALSE(shop::add_record(orders, {key.c_str(), customer.c_str(), quantity.c_str(), "1.5", nullptr}));
  }
  // Orders: Id, Customer, Quantity, Amount, Placed; Customers: Id, Name, Region.
  const std::vector<Row> order_rows = table_rows(orders);
  const std::vector<Row> customer_rows = table_rows(table("Customers"));
  struct Case {
    const char* sql;
    bool (*pair)(const Row& order, const Row& customer);
  };
  const Case cases[] = {
      {"Select Orders.Id, Name, Quantity From Orders Inner Join Customers On Orders.Customer = Customers.Id",
       [](const Row& o, const Row& c) { return o[1] == c[0]; }},
      {"Select Orders.Id, Name, Quantity From Customers Inner Join Orders On Customers.Id = Orders.Customer "
       "Where Region = 'North' And Quantity > 4",
       [](const Row& o, const Row& c) { return o[1] == c[0] && c[2] == "North" && number(o[2]) > 4; }},
      {"Select Orders.Id, Name, Quantity From Orders Inner Join Customers On Orders.Quantity = Customers.Id",
       [](const Row& o, const Row& c) { return o[2] == c[0]; }},
      // A condition that reads both tables is decided above them.
      {"Select Orders.Id, Name, Quantity From Orders Inner Join Customers On Orders.Customer = Customers.Id "
       "Where Orders.Quantity > Customers.Id",
       [](const Row& o, const Row& c) { return o[1] == c[0] && number(o[2]) > number(c[0]); }},
  };
  for (const Case& c : cases) {
    std::vector<Row> expected;
    for (const Row& o : order_rows)
      for (const Row& cu : customer_rows)
        if (c.pair(o, cu)) expected.push_back({o[0], cu[1], o[2]});
    std::vector<Row> got = rows(c.sql);
    // Without an ordering the rows are compared as a multiset.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << c.sql;
    EXPECT_FALSE(expected.empty()) << c.sql;
  }
  // With an ordering, in that order (ties in any order: the Ids break them).
  std::vector<Row> got = rows(
      "Select Name, Orders.Id From Orders Inner Join Customers On Orders.Customer = Customers.Id "
      "Order By Name Desc, Orders.Id");
  std::vector<Row> expected;
  for (const Row& o : order_rows)
    for (const Row& cu : customer_rows)
      if (o[1] == cu[0]) expected.push_back({cu[1], o[0]});
  std::sort(expected.begin(), expected.end(), [](const Row& a, const Row& b) {
    return a[0] != b[0] ? a[0] > b[0] : number(a[1]) < number(b[1]);
  });
  EXPECT_EQ(got, expected);
}

TEST_F(RecordSets, OuterJoinsKeepTheRecordsWithoutPartners) {
  // Orders 10 and 12 belong to Smith (1), 11 to Jones (2); Smart and Brown
  // have none.  An order of customer 7 has no customer.
  ASSERT_FALSE(shop::add_record(table("Orders"), {"13", "7", "2", "1", nullptr}));
  auto sorted = [&](const std::string& sql) {
    std::vector<Row> got = rows(sql);
    std::sort(got.begin(), got.end());
    return got;
  };
  const std::string join = " Join Orders On Customers.Id = Orders.Customer";
  EXPECT_EQ(sorted("Select Name, Orders.Id From Customers Inner" + join),
            (std::vector<Row>{{"Jones", "11"}, {"Smith", "10"}, {"Smith", "12"}}));
  EXPECT_EQ(sorted("Select Name, Orders.Id From Customers Left" + join),
            (std::vector<Row>{{"Brown", ""}, {"Jones", "11"}, {"Smart", ""}, {"Smith", "10"}, {"Smith", "12"}}));
  EXPECT_EQ(sorted("Select Name, Orders.Id From Customers Right" + join),
            (std::vector<Row>{{"", "13"}, {"Jones", "11"}, {"Smith", "10"}, {"Smith", "12"}}));
  EXPECT_EQ(sorted("Select Name, Orders.Id From Customers Outer" + join),
            (std::vector<Row>{{"", "13"}, {"Brown", ""}, {"Jones", "11"}, {"Smart", ""}, {"Smith", "10"}, {"Smith", "12"}}));
  // A condition on the side that may be missing is decided after the join.
  EXPECT_EQ(sorted("Select Name, Orders.Id From Customers Left" + join + " Where Orders.Quantity < 5"),
            (std::vector<Row>{{"Jones", "11"}, {"Smith", "10"}}));
}

TEST_F(RecordSets, GroupsAndDistinctRows) {
  EXPECT_EQ(rows("Select Distinct Region From Customers Order By Region"),
            (std::vector<Row>{{"East"}, {"North"}, {"South"}}));
  EXPECT_EQ(rows("Select Region, Count(*), Min(Name), Max(Name) From Customers Group By Region Order By Region"),
            (std::vector<Row>{{"East", "1", "Brown", "Brown"}, {"North", "2", "Smart", "Smith"}, {"South", "1", "Jones", "Jones"}}));
  // A group filter that rejects every group, and a grouping of no records,
  // give no rows; aggregates over no records without groups give one.
  EXPECT_EQ(rows("Select Region, Count(*) From Customers Group By Region Having Count(*) > 5"), std::vector<Row>{});
  EXPECT_EQ(rows("Select Region, Count(*) From Customers Where Id > 99 Group By Region"), std::vector<Row>{});
  EXPECT_EQ(rows("Select Count(*), Sum(Id) From Customers Where Id > 99"), (std::vector<Row>{{"0", "0"}}));
  // Without group keys the whole input is one group; a Sum of nulls is 0.
  ASSERT_FALSE(shop::add_record(table("Orders"), {"13", "7", nullptr, nullptr, nullptr}));
  EXPECT_EQ(rows("Select Count(*), Count(Quantity), Sum(Quantity), Max(Quantity) From Orders"),
            (std::vector<Row>{{"4", "3", "12", "8"}}));
  EXPECT_EQ(rows("Select Sum(Quantity), Min(Amount) From Orders Where Id = 13"), (std::vector<Row>{{"0", ""}}));
}

// A stored query named in FROM is read as a table whatever the statement
// adds (before, one read without conditions of its own gave "ErNotImp"):
// its rows are the rows its own statement gives.
TEST_F(RecordSets, AStoredQueryIsReadAsATable) {
  shop::stored_query(h_->catalogue, "Leeds people", "Select Name, Years From People Where Town = 'Leeds'", false);
  struct Case {
    const char* over;
    const char* direct;
  };
  const Case cases[] = {
      {"Select Id, Amount From Big orders", "Select Id, Amount From Orders Where Amount > 5"},
      {"Select * From Big orders", "Select * From Orders Where Amount > 5"},
      {"Select Name, Amount From Big orders Inner Join Customers On Big orders.Customer = Customers.Id "
       "Order By Amount",
       "Select Name, Amount From Orders Inner Join Customers On Orders.Customer = Customers.Id "
       "Where Amount > 5 Order By Amount"},
      {"Select Customers.Name, Big orders.Id From Customers Left Join Big orders On "
       "Customers.Id = Big orders.Customer Order By Customers.Id",
       "Select Customers.Name, Orders.Id From Customers Left Join Orders On Customers.Id = Orders.Customer "
       "And Orders.Amount > 5 Order By Customers.Id"},
      {"Select Name, Years * 2 From Leeds people Order By Years Desc",
       "Select Name, Years * 2 From People Where Town = 'Leeds' Order By Years Desc"},
      {"Select Count(*), Sum(Years) From Leeds people", "Select Count(*), Sum(Years) From People Where Town = 'Leeds'"},
      {"Select Distinct Name From Leeds people", "Select Distinct Name From People Where Town = 'Leeds'"},
  };
  for (const Case& c : cases) expect_written_out(c.over, c.direct);
  ASSERT_FALSE(h_->catalogue->handle->write_catalogue_rows(h_->catalogue));
  ASSERT_FALSE(dbfile_flush(h_, Err()));
  const ToolRun r = run_tool(std::string("'") + QB_QBTOOL + "' sql '" + dir_.path("shop.qb1") +
                             "' \"Select Name From Leeds people\" 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Name\nAnn\nCy\n"), std::string::npos) << r.out;
}

// A grouped or DISTINCT stored query named in FROM is read as a derived
// table: its groups or its distinct rows, then what the outer statement
// does with them, equal to the same query written out.
TEST_F(RecordSets, AGroupedOrDistinctStoredQueryIsReadAsATable) {
  TableDesc* orders = table("Orders");
  std::mt19937 random(7);
  for (int id = 100; id < 140; ++id) {
    const std::string key = std::to_string(id), customer = std::to_string(1 + static_cast<int>(random() % 5)),
                      quantity = std::to_string(static_cast<int>(random() % 4)),
                      amount = std::to_string(static_cast<int>(random() % 9)) + ".5";
    ASSERT_FALSE(shop::add_record(orders, {key.c_str(), customer.c_str(), quantity.c_str(), amount.c_str(), nullptr}));
  }
  shop::stored_query(h_->catalogue, "Customer totals",
                     "Select Customer, Sum(Amount) As Total, Count(*) As Many, Min(Quantity) As Least "
                     "From Orders Group By Customer",
                     false);
  shop::stored_query(h_->catalogue, "Quantities", "Select Distinct Customer, Quantity From Orders", false);
  shop::stored_query(h_->catalogue, "Towns", "Select Distinct Town From People", false);
  shop::stored_query(h_->catalogue, "Town sizes", "Select Town, Count(*) As Folk From People Group By Town "
                                                     "Order By Town Desc", false);
  shop::stored_query(h_->catalogue, "Everyone", "Select Count(*) As Many, Max(Years) As Oldest From People", false);
  struct Case {
    const char* over;
    const char* direct;
  };
  const Case cases[] = {
      {"Select Customer, Total, Many From Customer totals",
       "Select Customer, Sum(Amount), Count(*) From Orders Group By Customer"},
      {"Select Customer, Many From Customer totals Where Many > 8",
       "Select Customer, Count(*) From Orders Group By Customer Having Count(*) > 8"},
      {"Select Customer, Least From Customer totals Order By Total Desc, Customer",
       "Select Customer, Min(Quantity) From Orders Group By Customer Order By Sum(Amount) Desc, Customer"},
      {"Select Customers.Name, Customer totals.Total From Customers Inner Join Customer totals On "
       "Customers.Id = Customer totals.Customer",
       "Select Customers.Name, Sum(Orders.Amount) From Customers Inner Join Orders On "
       "Customers.Id = Orders.Customer Group By Customers.Id, Customers.Name"},
      {"Select Customer, Quantity From Quantities", "Select Distinct Customer, Quantity From Orders"},
      {"Select Customer, Quantity From Quantities Where Quantity > 1 Order By Customer, Quantity",
       "Select Distinct Customer, Quantity From Orders Where Quantity > 1 Order By Customer, Quantity"},
      {"Select Town From Towns Order By Town", "Select Distinct Town From People Order By Town"},
      {"Select Town, Folk From Town sizes", "Select Town, Count(*) From People Group By Town"},
      {"Select Many, Oldest From Everyone", "Select Count(*), Max(Years) From People"},
  };
  for (const Case& c : cases) expect_written_out(c.over, c.direct);
  // The count of distinct quantities per customer, worked out here.
  std::vector<Row> over = rows("Select Customer, Count(*) From Quantities Group By Customer"), direct;
  std::map<std::string, std::set<std::string>> seen;
  for (const Row& r : table_rows(orders)) seen[r[1]].insert(r[2]);
  for (const auto& [customer, quantities] : seen) direct.push_back({customer, std::to_string(quantities.size())});
  std::sort(over.begin(), over.end());
  EXPECT_EQ(over, direct);
  EXPECT_EQ(rows("Select Count(*) From Towns"), (std::vector<Row>{{"3"}}));
  // Grouped twice: the groups of a grouped query.
  EXPECT_EQ(rows("Select Max(Folk), Count(*) From Town sizes"), (std::vector<Row>{{"2", "3"}}));
  ASSERT_FALSE(h_->catalogue->handle->write_catalogue_rows(h_->catalogue));
  ASSERT_FALSE(dbfile_flush(h_, Err()));
  const ToolRun r = run_tool(std::string("'") + QB_QBTOOL + "' sql '" + dir_.path("shop.qb1") +
                             "' \"Select Town, Folk From Town sizes Where Folk > 1\" 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Town sizes.Town\tTown sizes.Folk\nLeeds\t2\n");
}

TEST_F(RecordSets, QbtoolPrintsTheRows) {
  ASSERT_FALSE(dbfile_flush(h_, Err()));
  const ToolRun r = run_tool(std::string("'") + QB_QBTOOL + "' sql '" + dir_.path("shop.qb1") +
                             "' \"Select Name, Amount From Orders Inner Join Customers On Orders.Customer = "
                             "Customers.Id Order By Amount\" 2>&1");
  EXPECT_EQ(r.status, 0);
  // Fields of a join are named with their tables.
  EXPECT_EQ(r.out, "Customers.Name\tOrders.Amount\nSmith\t3\nSmith\t7.5\nJones\t12.25\n");
}

}  // namespace
