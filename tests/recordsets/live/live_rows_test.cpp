// Cursors over queries that need no sort or grouping step their rows live
// from the tables: nothing is read when the cursor opens, the first row
// comes after the first records alone, no run is made, records written by
// other cursors show when the cursor comes to them, and records written
// through the cursor are written without the query being read again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordsets/results/query_runs.h"
#include "shop_views.h"
#include "sql/planner/plan_print.h"
#include "storage/cursors/cursor_states.h"
#include "storage/cursors/cursor_subview_hook.h"
#include "storage/remote/request_link.h"

namespace QB_FILE_NS {

using Row = std::vector<std::string>;

int g_polls = 0;
Err count_poll(int) {
  ++g_polls;
  return Err();
}

class LiveRows : public shop_views::ShopViews {
 protected:
  LiveRows() : ShopViews("live_rows") {}
  void SetUp() override {
    ShopViews::SetUp();
    g_polls = 0;
    storage_set_request_link_hooks({nullptr, count_poll});
  }
  void TearDown() override {
    storage_set_request_link_hooks({});
    ShopViews::TearDown();
  }

  // The row at `request` (empty past either end) and the count the move
  // reports.
  static Row row_at(RecordCursor* c, int32_t request, int32_t* count_out = nullptr) {
    int32_t position = request, count = 0;
    Err e = cursor_locate(c, &position, &count, nullptr);
    EXPECT_FALSE(e) << shop::outcome(e);
    if (count_out) *count_out = count;
    Row row;
    if (e || position < 0) return row;
    for (TableDesc* node = cursor_table(c); node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next) row.push_back(shop_views::text_of(f, cursor_record_buffer(c)));
    return row;
  }
  static int32_t whole_count(RecordCursor* c) {
    int32_t count = -1;
    EXPECT_FALSE(cursor_get_position(c, nullptr, &count, nullptr, nullptr));
    return count;
  }
  static bool has_run(RecordCursor* c) {
    const QueryPart* root = part_of_list(cursor_table(c));
    return root && root->runs && !root->runs->runs.empty();
  }
  // Adds orders 100 .. 100 + n - 1 of customer 2.
  void more_orders(int n) {
    TableDesc* orders = shop::table_named(h_, "Orders");
    for (int k = 0; k < n; ++k) {
      const std::string id = std::to_string(100 + k);
      ASSERT_FALSE(shop::add_record(orders, {id.c_str(), "2", "1", "1.5", nullptr}));
    }
  }
};

constexpr const char* kJoin =
    "Select Orders.Id, Customers.Name, Orders.Quantity From Orders Inner Join Customers On Orders.Customer = "
    "Customers.Id";

TEST_F(LiveRows, TheFirstRowComesAfterTheFirstRecordsAloneAndNoRunIsMade) {
  more_orders(200);
  RecordCursor* c = open(kJoin);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(g_polls, 0) << "nothing is read when the cursor opens";
  EXPECT_FALSE(has_run(c));
  int32_t count = -1;
  EXPECT_EQ(row_at(c, kMoveFirst, &count), (Row{"10", "Smith", "3"}));
  EXPECT_EQ(g_polls, 1) << "one order read";
  EXPECT_EQ(count, 1) << "the rows found so far";
  EXPECT_EQ(row_at(c, kMoveNext, &count), (Row{"11", "Jones", "1"}));
  EXPECT_EQ(count, 2);
  // The whole count, asked for, steps the rows once more.
  EXPECT_EQ(whole_count(c), 203);
  EXPECT_EQ(row_at(c, kMoveCurrent), (Row{"11", "Jones", "1"}));
  EXPECT_EQ(row_at(c, kMoveLast, &count), (Row{"299", "Jones", "1"}));
  EXPECT_EQ(count, 203);
  EXPECT_EQ(row_at(c, 2), (Row{"12", "Smith", "8"}));
  EXPECT_FALSE(has_run(c));
}

// A join on a field that no key orders finds its partners through an
// index of the inner table's rows, read only as far as the outer rows need
// them: the first row comes as soon as the read comes upon a partner.
TEST_F(LiveRows, AJoinOnAFieldNoKeyOrdersReadsItsInnerTableOnlyAsFarAsItsRowsNeed) {
  more_orders(200);
  RecordCursor* c = open(
      "Select Customers.Id, Orders.Id From Customers Inner Join Orders On Customers.Id = Orders.Customer");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(row_at(c, kMoveFirst), (Row{"1", "10"}));
  EXPECT_LE(g_polls, 2) << "one customer and one order read, not every order";
  // Customer 1's other partner is order 12: the orders are read on to
  // their end before the next customer.
  EXPECT_EQ(row_at(c, kMoveNext), (Row{"1", "12"}));
  EXPECT_EQ(row_at(c, kMoveNext), (Row{"2", "11"})) << "table order among equals";
  EXPECT_EQ(row_at(c, kMoveNext), (Row{"2", "100"}));
  EXPECT_EQ(row_at(c, kMoveLast), (Row{"2", "299"}));
  EXPECT_EQ(row_at(c, kMovePrevious), (Row{"2", "298"}));
  EXPECT_EQ(row_at(c, kMoveFirst), (Row{"1", "10"}));
  EXPECT_EQ(whole_count(c), 203);
  EXPECT_FALSE(has_run(c));
}

// An inner join whose plan has its right operand drive (its left is sought
// by a unique key) steps that operand first: the rows come in its order,
// each partner is sought by key, and no index of either table is made.
TEST_F(LiveRows, AnInnerJoinDrivenByItsRightOperandStepsItFirst) {
  more_orders(200);
  RecordCursor* c = open("Select B.Id, A.Name From Customers As A Inner Join Orders As B On A.Id = B.Quantity");
  ASSERT_NE(c, nullptr);
  QueryPart* root = part_of_list(cursor_table(c));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(row_at(c, kMoveFirst), (Row{"10", "Smart"}));
  EXPECT_NE(query_plan_text(root, 0).find("right drives"), std::string::npos) << query_plan_text(root, 0);
  EXPECT_LE(g_polls, 1) << "one order read, its customer sought by key";
  EXPECT_EQ(row_at(c, kMoveNext), (Row{"11", "Smith"}));
  EXPECT_EQ(row_at(c, kMoveNext), (Row{"100", "Smith"})) << "order 12 has no partner";
  EXPECT_EQ(row_at(c, kMoveLast), (Row{"299", "Smith"}));
  EXPECT_EQ(row_at(c, kMovePrevious), (Row{"298", "Smith"}));
  EXPECT_EQ(row_at(c, 1), (Row{"11", "Smith"}));
  EXPECT_EQ(whole_count(c), 202);
  EXPECT_FALSE(has_run(c));
}

// No cursor over a query works out its rows before the first unless the
// query sorts or groups them: for each shape, no run of the query is made
// and the first row comes after a few records read (however many orders
// there are); a sort or grouping keeps what it needs for itself, not a run.
TEST_F(LiveRows, NoShapeOfQueryFillsARunBeforeItsFirstRow) {
  more_orders(200);
  struct Case {
    const char* sql;
    bool sorts;  // reads every record before the first row
  };
  const Case cases[] = {
      {"Select Id, Amount From Orders Where Quantity > 2", false},
      {kJoin, false},
      {"Select Customers.Name, Orders.Id From Customers Left Join Orders On Customers.Id = Orders.Customer", false},
      {"Select Customers.Name, Orders.Id From Orders Right Join Customers On Customers.Id = Orders.Customer", false},
      {"Select A.Id, B.Customer From Orders As A Inner Join Orders As B On A.Id = B.Id", false},
      {"Select Orders.Id, Lines.Product, Customers.Name From Orders Inner Join Customers On Orders.Customer = "
       "Customers.Id Left Join Lines On Lines.Ord = Orders.Id",
       false},
      {"Select * From Big orders Where Quantity > 1", false},
      {"Select Id From Orders Order By Id Desc", false},
      {"Select Id, Customer From Orders Order By Amount", true},
      {"Select Customer, Count(*) From Orders Group By Customer", true},
      {"Select Distinct Customer From Orders", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    g_polls = 0;
    RecordCursor* c = open(k.sql);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(row_at(c, kMoveFirst).empty());
    EXPECT_FALSE(has_run(c));
    if (!k.sorts) { EXPECT_LE(g_polls, 8) << "records read before the first row"; }
  }
}

// The same rows whichever way they are first reached: from the first row
// on, from the last row back, or to the last row straight after the first
// (the rest of the inner table then read at once).  Text values are
// partners when the collation takes them for equal.
TEST_F(LiveRows, AJoinOnAFieldNoKeyOrdersGivesItsRowsInEitherDirection) {
  ASSERT_FALSE(shop::add_record(shop::table_named(h_, "Customers"), {"5", "Lee", "NORTH"}));
  const char* self = "Select A.Name, B.Name From Customers As A Inner Join Customers As B On A.Region = B.Region";
  const std::vector<Row> rows = {{"Smith", "Smith"}, {"Smith", "Smart"}, {"Smith", "Lee"}, {"Jones", "Jones"},
                                 {"Smart", "Smith"}, {"Smart", "Smart"}, {"Smart", "Lee"}, {"Brown", "Brown"},
                                 {"Lee", "Smith"},   {"Lee", "Smart"},   {"Lee", "Lee"}};
  {
    RecordCursor* c = open(self);
    ASSERT_NE(c, nullptr);
    std::vector<Row> forward;
    for (Row r = row_at(c, kMoveFirst); !r.empty(); r = row_at(c, kMoveNext)) forward.push_back(r);
    EXPECT_EQ(forward, rows);
  }
  {
    RecordCursor* c = open(self);
    ASSERT_NE(c, nullptr);
    std::vector<Row> backward;
    for (Row r = row_at(c, kMoveLast); !r.empty(); r = row_at(c, kMovePrevious)) backward.insert(backward.begin(), r);
    EXPECT_EQ(backward, rows);
  }
  {
    RecordCursor* c = open(self);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(row_at(c, kMoveFirst), rows[0]);
    EXPECT_EQ(row_at(c, kMoveNext), rows[1]);
    EXPECT_EQ(row_at(c, kMoveLast), rows.back());
    EXPECT_EQ(row_at(c, kMovePrevious), rows[rows.size() - 2]);
    EXPECT_EQ(row_at(c, 4), rows[4]);
    EXPECT_EQ(row_at(c, kMoveNext), rows[5]);
  }
}

TEST_F(LiveRows, RecordsWrittenByAnotherCursorShowWhenTheCursorComesToThem) {
  RecordCursor* c = open("Select Id, Amount From Orders Where Amount > 5");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(row_at(c, kMoveFirst), (Row{"10", "7.5"}));
  TableDesc* orders = shop::table_named(h_, "Orders");
  ASSERT_FALSE(shop::add_record(orders, {"13", "4", "1", "9", nullptr}));
  ASSERT_FALSE(shop::add_record(orders, {"5", "4", "1", "50", nullptr}));
  // Order 11's Amount changed through a cursor over the table.
  RecordCursor* t = nullptr;
  ASSERT_FALSE(cursor_open_on_table(orders, nullptr, kLockNone, kCursorKindTable, &t));
  int32_t at = 2;  // 5, 10, 11, ...
  ASSERT_FALSE(cursor_locate(t, &at, nullptr, nullptr));
  FieldDesc* amount = t->table->fields->next->next->next;
  ASSERT_FALSE(cursor_set_mode(t, amount, kStateEditing));
  TypedValue v;
  v.real = 20.5;
  ASSERT_FALSE(recbuf_store_copy(amount, cursor_record_buffer(t), &v));
  ASSERT_FALSE(cursor_set_mode(t, amount, kStateFieldChanged));
  ASSERT_FALSE(cursor_change_state(t, kStateReading));
  ASSERT_FALSE(cursor_close(t, Err()));
  EXPECT_EQ(row_at(c, kMoveNext), (Row{"11", "20.5"}));
  EXPECT_EQ(row_at(c, kMoveNext), (Row{"13", "9"}));
  EXPECT_EQ(row_at(c, kMoveNext), Row{});
  EXPECT_EQ(row_at(c, kMoveFirst), (Row{"5", "50"})) << "an order added before the first row";
}

// The inner side of a join sought by key keeps what each key found only
// while nothing is written: a customer renamed through another cursor, or
// through the join's own rows, shows on the next row that partners it.
TEST_F(LiveRows, AJoinedRecordWrittenMeanwhileShowsOnTheNextRowThatPartnersIt) {
  more_orders(2);  // orders 100 and 101, of Jones
  RecordCursor* c = open(kJoin);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(row_at(c, kMoveFirst), (Row{"10", "Smith", "3"}));
  EXPECT_EQ(row_at(c, kMoveNext), (Row{"11", "Jones", "1"}));
  RecordCursor* t = open_table(3);
  ASSERT_NE(t, nullptr);
  int32_t at = 0;  // Smith, key 1
  ASSERT_FALSE(cursor_locate(t, &at, nullptr, nullptr));
  FieldDesc* name = t->table->fields->next;
  ASSERT_FALSE(cursor_set_mode(t, name, kStateEditing));
  TypedValue v;
  FlexAnchor source;
  ASSERT_FALSE(flex_strdup("Smyth", &source));
  Err e = field_parse_text(name, &v, kContentText, &source, 0, 5);
  if (!e) e = recbuf_store_copy(name, cursor_record_buffer(t), &v);
  flex_free(&source).ignore();
  ASSERT_FALSE(e);
  ASSERT_FALSE(cursor_set_mode(t, name, kStateFieldChanged));
  ASSERT_FALSE(cursor_change_state(t, kStateReading));
  EXPECT_EQ(row_at(c, kMoveNext), (Row{"12", "Smyth", "8"})) << "renamed through another cursor";
  EXPECT_EQ(row_at(c, kMoveNext), (Row{"100", "Jones", "1"}));
  ASSERT_EQ(shop_views::write_text(c, 1, "Jonas"), "");
  ASSERT_FALSE(cursor_change_state(c, kStateReading));
  EXPECT_EQ(row_at(c, kMoveCurrent), (Row{"100", "Jonas", "1"}));
  EXPECT_EQ(row_at(c, kMoveNext), (Row{"101", "Jonas", "1"})) << "renamed through the rows";
  EXPECT_EQ(row_at(c, kMovePrevious), (Row{"100", "Jonas", "1"}));
  EXPECT_EQ(row_at(c, 1), (Row{"11", "Jonas", "1"}));
}

// The inner side sought by its unique Integer key from the outer row's
// link: links met before, links to no record and null links, in an inner
// and a left join, alone and with another bound on the key, and a partner
// renamed between two reads of the same link.
TEST_F(LiveRows, LinksMetAgainFindTheirPartnerAsTheFirstTime) {
  TableDesc* orders = shop::table_named(h_, "Orders");
  const char* links[] = {"2", nullptr, "99", "2", "1", "99", nullptr, "1", "2"};
  for (int k = 0; k < 9; ++k) {
    const std::string id = std::to_string(100 + k);
    ASSERT_FALSE(shop::add_record(orders, {id.c_str(), links[k], "1", "1.5", nullptr}));
  }
  const auto rows = [&](const std::string& sql) {
    std::vector<Row> out;
    RecordCursor* c = open(sql);
    EXPECT_NE(c, nullptr);
    if (!c) return out;
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      Row row = row_at(c, request);
      if (row.empty()) break;
      out.push_back(row);
    }
    return out;
  };
  const char* kSelect = "Select Orders.Id, Customers.Name From Orders ";
  const struct {
    std::string join;
    std::vector<Row> rows;
  } cases[] = {
      {"Inner Join Customers On Orders.Customer = Customers.Id",
       {{"10", "Smith"}, {"11", "Jones"}, {"12", "Smith"}, {"100", "Jones"}, {"103", "Jones"}, {"104", "Smith"},
        {"107", "Smith"}, {"108", "Jones"}}},
      {"Left Join Customers On Orders.Customer = Customers.Id",
       {{"10", "Smith"}, {"11", "Jones"}, {"12", "Smith"}, {"100", "Jones"}, {"101", ""}, {"102", ""}, {"103", "Jones"},
        {"104", "Smith"}, {"105", ""}, {"106", ""}, {"107", "Smith"}, {"108", "Jones"}}},
      {"Inner Join Customers On Orders.Customer = Customers.Id Where Customers.Id > 1",
       {{"11", "Jones"}, {"100", "Jones"}, {"103", "Jones"}, {"108", "Jones"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(rows(kSelect + c.join), c.rows) << c.join;

  // Jones renamed between two orders of his: the later one reads the name
  // as it is now.
  RecordCursor* c = open(std::string(kSelect) + cases[0].join);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(row_at(c, kMoveFirst), (Row{"10", "Smith"}));
  EXPECT_EQ(row_at(c, kMoveNext), (Row{"11", "Jones"}));
  ASSERT_EQ(shop_views::write_text(c, 1, "Jonas"), "");
  ASSERT_FALSE(cursor_change_state(c, kStateReading));
  EXPECT_EQ(row_at(c, kMoveNext), (Row{"12", "Smith"}));
  EXPECT_EQ(row_at(c, kMoveNext), (Row{"100", "Jonas"}));
}

// An update loop through a join: each row's Quantity written through the
// view and the cursor moved on.  Every order is read once: the query is
// not read again after each write.
TEST_F(LiveRows, AnUpdateLoopThroughAJoinReadsEachRecordOnce) {
  more_orders(50);
  RecordCursor* c = open(kJoin);
  ASSERT_NE(c, nullptr);
  int rows = 0;
  for (int32_t request = kMoveFirst;; request = kMoveNext) {
    const Row row = row_at(c, request);
    if (row.empty()) break;
    ++rows;
    const std::string doubled = std::to_string(2 * std::stoi(row[2]));
    ASSERT_EQ(shop_views::write_text(c, 2, doubled.c_str()), "");
    ASSERT_FALSE(cursor_change_state(c, kStateReading));
    EXPECT_EQ(row_at(c, kMoveCurrent)[2], doubled) << "the row as written";
  }
  EXPECT_EQ(rows, 53);
  EXPECT_EQ(g_polls, 53) << "each order read once";
  EXPECT_FALSE(has_run(c));
  RecordCursor* check = open("Select Id, Quantity From Orders Where Id < 100");
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(row_at(check, kMoveFirst), (Row{"10", "6"}));
  EXPECT_EQ(row_at(check, kMoveNext), (Row{"11", "2"}));
  EXPECT_EQ(row_at(check, kMoveNext), (Row{"12", "16"}));
}

// A row deleted through the cursor leaves it between its neighbours: the
// next row is the one after it, the previous the one before, and the count
// has one row less.
TEST_F(LiveRows, ARowDeletedThroughTheCursorLeavesItBetweenItsNeighbours) {
  RecordCursor* c = open("Select Id From Orders Where Id >= 10");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(whole_count(c), 3);
  EXPECT_EQ(row_at(c, 1), Row{"11"});
  ASSERT_FALSE(cursor_change_state(c, kStatePrepareDelete));
  ASSERT_FALSE(cursor_delete(c, 0));
  ASSERT_FALSE(cursor_change_state(c, kStateReading));
  EXPECT_EQ(row_at(c, kMoveNext), Row{"12"});
  EXPECT_EQ(row_at(c, kMovePrevious), Row{"10"});
  EXPECT_EQ(whole_count(c), 2);
  // Deleted again: the first row, then on to the next.
  ASSERT_FALSE(cursor_change_state(c, kStatePrepareDelete));
  ASSERT_FALSE(cursor_delete(c, 0));
  ASSERT_FALSE(cursor_change_state(c, kStateReading));
  EXPECT_EQ(row_at(c, kMoveNext), Row{"12"});
  EXPECT_EQ(row_at(c, kMoveNext), Row{});
  EXPECT_EQ(row_at(c, kMoveFirst), Row{"12"});
}

// A query with parameters steps with the values it was opened with, and
// counts with them.
TEST_F(LiveRows, AQueryWithParametersStepsAndCountsWithItsValues) {
  CatalogueItem* item = nullptr;
  Err e = cat_create_temp_item(h_->catalogue, nullptr, &item);
  if (!e) e = cat_query_set_sql(item, kModeUser, "Parameters Low Real Select Id From Orders Where Amount > Low");
  CompiledView* view = nullptr;
  if (!e) e = cat_query_open(item, &view);
  ASSERT_FALSE(e) << shop::outcome(e);
  items_.push_back(item);
  RecordBuffer* parameters = nullptr;
  ASSERT_FALSE(shop_views::parameter_values(view->root->parameters, {"5"}, &parameters));
  RecordCursor* c = nullptr;
  e = cursor_open_on_table(view->view, parameters, kLockNone, kCursorKindMainView, &c);
  e = recbuf_free(&parameters, e);
  ASSERT_FALSE(e) << shop::outcome(e);
  cursors_.push_back(c);
  EXPECT_FALSE(has_run(c));
  EXPECT_EQ(whole_count(c), 2);
  EXPECT_EQ(row_at(c, kMoveFirst), Row{"10"});
  EXPECT_EQ(row_at(c, kMoveNext), Row{"11"});
  EXPECT_EQ(row_at(c, kMoveNext), Row{});
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A grouped query read as a table, sorted by a summary: its groups are
// stepped, then sorted.
TEST_F(LiveRows, AGroupedQueryReadAsATableSortsByItsSummary) {
  shop::stored_query(h_->catalogue, "Per customer",
                     "Select Customer, Sum(Quantity) As Items From Orders Group By Customer", false);
  RecordCursor* c = open("Select Customer, Items From Per customer Order By Items Desc");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(row_at(c, kMoveFirst), (Row{"1", "11"}));
  EXPECT_EQ(row_at(c, kMoveNext), (Row{"2", "1"}));
  EXPECT_EQ(row_at(c, kMoveNext), Row{});
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A query with parameters read as a table takes its values from the query
// that reads it: the parameters of the same names that it declares.  Plain,
// and grouped (a query read as a table with groups of its own).
TEST_F(LiveRows, AQueryReadAsATableTakesItsParametersFromTheQueryAbove) {
  shop::stored_query(h_->catalogue, "Bigger", "Parameters Low Integer Select Id, Quantity From Orders Where Quantity > Low",
                     false);
  shop::stored_query(h_->catalogue, "Counted",
                     "Parameters Low Integer Select Customer, Count(*) As Many From Orders Where Quantity > Low Group By "
                     "Customer",
                     false);
  for (const auto& [sql, expected] : std::vector<std::pair<const char*, std::vector<Row>>>{
           {"Parameters Low Integer Select Id, Quantity From Bigger", {{"10", "3"}, {"12", "8"}}},
           {"Parameters Low Integer Select Customer, Many From Counted", {{"1", "2"}}},
       }) {
    CatalogueItem* item = nullptr;
    Err e = cat_create_temp_item(h_->catalogue, nullptr, &item);
    if (!e) e = cat_query_set_sql(item, kModeUser, sql);
    CompiledView* view = nullptr;
    if (!e) e = cat_query_open(item, &view);
    ASSERT_FALSE(e) << sql << ": " << shop::outcome(e);
    items_.push_back(item);
    ASSERT_NE(view->root->parameters, nullptr) << sql;
    RecordBuffer* parameters = nullptr;
    ASSERT_FALSE(shop_views::parameter_values(view->root->parameters, {"2"}, &parameters));
    RecordCursor* c = nullptr;
    e = cursor_open_on_table(view->view, parameters, kLockNone, kCursorKindMainView, &c);
    e = recbuf_free(&parameters, e);
    ASSERT_FALSE(e) << sql << ": " << shop::outcome(e);
    cursors_.push_back(c);
    std::vector<Row> rows;
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      Row row = row_at(c, request);
      if (row.empty()) break;
      rows.push_back(row);
    }
    EXPECT_EQ(rows, expected) << sql;
  }
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A subview cursor (a script's CurrentRecSet with a name): the named table
// of the running record set, on the record its current row holds of it.
TEST_F(LiveRows, ASubviewCursorStandsOnTheRecordTheRunningRowHolds) {
  RecordCursor* c = open(kJoin);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(row_at(c, 1), (Row{"11", "Jones", "1"}));
  TableDesc* customers = shop::table_named(h_, "Customers");
  TableDesc* lines = shop::table_named(h_, "Lines");
  RecordCursor* sub = nullptr;
  ASSERT_FALSE(cursor_open_subview(c, customers->table_number, &sub));
  ASSERT_NE(sub, nullptr);
  cursors_.push_back(sub);
  EXPECT_EQ(cursor_table(sub), customers);
  EXPECT_EQ(row_at(sub, kMoveCurrent), (Row{"2", "Jones", "South"}));
  // A table the set does not read: none.
  RecordCursor* none = nullptr;
  ASSERT_FALSE(cursor_open_subview(c, lines->table_number, &none));
  EXPECT_EQ(none, nullptr);
  // A cursor over a table is its own table's set.
  RecordCursor* same = nullptr;
  ASSERT_FALSE(cursor_open_subview(sub, customers->table_number, &same));
  EXPECT_EQ(same, sub);
  if (same) { EXPECT_FALSE(cursor_close(same, Err())); }
  ASSERT_FALSE(cursor_open_subview(sub, lines->table_number, &none));
  EXPECT_EQ(none, nullptr);
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// Where a subview search finds a table in the query's parts: the first
// operand of a join holds the main table, so a strict search (a table
// shown as a subview only) is refused there ("ErQ3") and finds the other
// side's table; a view with a main table refuses its main table to any
// search ("ErQ4", naming it) unless the search is strict; a table the
// query does not read is not found, strict or not.
TEST_F(LiveRows, ASubviewSearchFindsTheTableOnTheSideItMayBeShownFrom) {
  constexpr const char* kSubview =
      "Select Subview Customers.Name, Orders.Id From Customers Inner Join Orders On Customers.Id = Orders.Customer";
  struct Case {
    const char* sql;
    const char* table;
    bool strict;
    const char* outcome;  // the table found, "-" for none, else the error's text
  };
  const std::string er_q3 = err_make(0, "ErQ3").text();
  const std::string er_q4 = err_make(0, "ErQ4", "Customers").text();
  const Case cases[] = {
      {kJoin, "Customers", false, "Customers"}, {kJoin, "Orders", false, "Orders"},
      {kJoin, "Customers", true, "Customers"},  {kJoin, "Orders", true, er_q3.c_str()},
      {kJoin, "Lines", false, "-"},             {kJoin, "Lines", true, "-"},
      {kSubview, "Orders", false, "Orders"},    {kSubview, "Customers", false, er_q4.c_str()},
      {kSubview, "Orders", true, "Orders"},     {kSubview, "Customers", true, er_q3.c_str()},
  };
  for (const Case& k : cases) {
    RecordCursor* c = open(k.sql);
    ASSERT_NE(c, nullptr) << k.sql;
    ASSERT_FALSE(row_at(c, kMoveFirst).empty()) << k.sql;
    RecordCursor* sub = nullptr;
    const Err e = cursor_open_subview(c, shop::table_named(h_, k.table)->table_number, &sub, k.strict);
    std::string outcome = e ? e.text() : sub ? tabledesc_item_name(cursor_table(sub)) : "-";
    EXPECT_EQ(outcome, k.outcome) << k.sql << " / " << k.table << (k.strict ? " strict" : "");
    if (sub) { EXPECT_FALSE(cursor_close(sub, Err())); }
  }
}

// A table's own cursor is its table's set: a strict search for its table
// is refused, the table being the main one.
TEST_F(LiveRows, AStrictSearchOnATablesOwnCursorIsRefused) {
  TableDesc* customers = shop::table_named(h_, "Customers");
  RecordCursor* c = nullptr;
  ASSERT_FALSE(cursor_open_on_table(customers, nullptr, kLockNone, kCursorKindTable, &c));
  cursors_.push_back(c);
  RecordCursor* sub = nullptr;
  const Err e = cursor_open_subview(c, customers->table_number, &sub, true);
  EXPECT_STREQ(e.token(), "ErQ3");
  EXPECT_EQ(sub, nullptr);
}

}  // namespace QB_FILE_NS
