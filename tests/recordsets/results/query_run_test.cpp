// Runs of queries: parameters, runs shared by equal values, runs rebuilt
// after a change, and a fill stopped by Escape that the next reader fills
// anew.  A query whose rows are stepped live from the tables has no run:
// these queries are sorted by what no key orders, so that they need one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordsets/cursors/query_cursor.h"
#include "recordsets/results/query_runs.h"
#include "recordsets/upkeep/result_upkeep.h"
#include "recordsets/results/stepped_rows.h"
#include "sql/planner/view_build.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_part.h"
#include "sql/planner/query_plan.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/remote/request_link.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// Escape on the poll's n-th call; every poll's percentage is kept.
int g_polls = 0, g_escape_at = -1;
std::vector<int> g_percents;
Err poll(int percent) {
  g_percents.push_back(percent);
  return ++g_polls == g_escape_at ? err_make(27, "Escape") : Err();
}

class QueryRuns : public ::testing::Test {
 protected:
  QueryRuns() : dir_("runs") {}
  void SetUp() override {
    h_ = shop::make_shop(dir_.path("shop.qb1"));
    ASSERT_NE(h_, nullptr);
    g_polls = 0;
    g_escape_at = -1;
    g_percents.clear();
    storage_set_request_link_hooks({nullptr, poll});
  }
  void TearDown() override {
    storage_set_request_link_hooks({});
    for (RecordCursor* c : open_) EXPECT_FALSE(cursor_close(c, Err()));
    if (item_) { EXPECT_FALSE(cat_query_release(item_, Err())); }
    Err e = dbfile_close(h_, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
  }

  void compile(const std::string& sql) {
    Err e = cat_create_temp_item(h_->catalogue, nullptr, &item_);
    if (!e) e = cat_query_set_sql(item_, kModeUser, sql);
    if (!e) e = cat_query_open(item_, &view_);
    ASSERT_FALSE(e) << shop::outcome(e);
    // Runs shared by cursors, as a record window's are.
    query_runs_set_cursors_read_runs(view_->root, true);
  }

  // A cursor over the query (kept open until the test ends) with the
  // parameter Low set, or with no parameters; "" or "TOKEN: text".
  std::string open(const char* low, RecordCursor** c_out = nullptr) {
    RecordBuffer* parameters = nullptr;
    Err e;
    if (low) {
      e = recbuf_create(view_->root->parameters, &parameters);
      if (!e) {
        recbuf_set_nulls(parameters);
        FieldDesc* f = view_->root->parameters->fields;
        TypedValue v;
        FlexAnchor text;
        e = flex_strdup(low, &text);
        if (!e) e = field_parse_text(f, &v, kContentText, &text, 0, static_cast<int32_t>(std::strlen(low)));
        if (!e) e = recbuf_store_copy(f, parameters, &v);
        flex_free(&text).ignore();
      }
    }
    RecordCursor* c = nullptr;
    if (!e) e = cursor_open_on_table(view_->view, parameters, kLockNone, kCursorKindMainView, &c);
    if (parameters) e = recbuf_free(&parameters, e);
    if (c) open_.push_back(c);
    if (c_out) *c_out = c;
    return shop::outcome(e);
  }

  static std::vector<std::string> ids(RecordCursor* c) {
    std::vector<std::string> out;
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      int32_t position = request;
      if (cursor_locate(c, &position, nullptr, nullptr) || position < 0) break;
      TypedValue v;
      EXPECT_FALSE(field_get_value(cursor_table(c)->fields, cursor_record_buffer(c), &v));
      out.push_back(std::to_string(v.word));
    }
    return out;
  }

  size_t runs() const { return view_->root->runs ? view_->root->runs->runs.size() : 0; }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
  CatalogueItem* item_ = nullptr;
  CompiledView* view_ = nullptr;
  std::vector<RecordCursor*> open_;
};

TEST_F(QueryRuns, ParametersChooseTheRunAndEqualValuesShareIt) {
  // Orders: 10 (7.5), 11 (12.25), 12 (3).
  compile("Parameters Low Real Select Id From Orders Where Amount > Low Order By Customer, Id");
  EXPECT_EQ(open(nullptr), "ErNoParms: Parameters must be supplied to this query");
  RecordCursor *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(open("5", &a), "");
  ASSERT_EQ(open("5", &b), "");
  EXPECT_EQ(runs(), 1u);
  EXPECT_EQ(view_->root->runs->runs[0]->readers, 2);
  ASSERT_EQ(open("10", &c), "");
  EXPECT_EQ(runs(), 2u);
  EXPECT_EQ(ids(a), (std::vector<std::string>{"10", "11"}));
  EXPECT_EQ(ids(b), (std::vector<std::string>{"10", "11"}));
  EXPECT_EQ(ids(c), (std::vector<std::string>{"11"}));
}

// A query with parameters steps with the values given (a copy: the
// buffer may go before the rows are read); without values it does not.
TEST_F(QueryRuns, AQueryWithParametersStepsWithItsValues) {
  // Quantities: 10 has 3, 11 has 1, 12 has 8.
  compile("Parameters Low Integer Select Id From Orders Where Quantity <> Low Order By Id");
  ASSERT_FALSE(query_build_view(view_->root));
  std::unique_ptr<RowSource> none;
  ASSERT_FALSE(stepped_rows_source(view_->root, nullptr, nullptr, &none));
  EXPECT_EQ(none, nullptr);
  for (const auto& [low, expected] : std::vector<std::pair<const char*, std::vector<int32_t>>>{
           {"1", {10, 12}}, {"3", {11, 12}}, {"8", {10, 11}}}) {
    RecordBuffer* parameters = nullptr;
    ASSERT_FALSE(recbuf_create(view_->root->parameters, &parameters));
    recbuf_set_nulls(parameters);
    FieldDesc* f = view_->root->parameters->fields;
    TypedValue v;
    FlexAnchor text;
    Err e = flex_strdup(low, &text);
    if (!e) e = field_parse_text(f, &v, kContentText, &text, 0, static_cast<int32_t>(std::strlen(low)));
    if (!e) e = recbuf_store_copy(f, parameters, &v);
    flex_free(&text).ignore();
    std::unique_ptr<RowSource> steps;
    if (!e) e = stepped_rows_source(view_->root, nullptr, parameters, &steps);
    e = recbuf_free(&parameters, e);
    ASSERT_FALSE(e) << shop::outcome(e);
    ASSERT_NE(steps, nullptr) << low;
    std::vector<int32_t> ids;
    for (int32_t r = 0;; ++r) {
      ASSERT_FALSE(steps->reach(r));
      if (r >= steps->row_count()) break;
      ASSERT_FALSE(steps->read_row(r));
      FieldType type = 0;
      const TypedValue* id = steps->value(r, 0, &type);
      ASSERT_NE(id, nullptr);
      ids.push_back(id->word);
    }
    EXPECT_EQ(ids, expected) << low;
  }
}

TEST_F(QueryRuns, AChangedTableMakesTheNextCursorFillANewRun) {
  compile("Select Id From Orders Where Amount > 5 Order By Customer, Id");
  RecordCursor *a = nullptr, *b = nullptr;
  ASSERT_EQ(open(nullptr, &a), "");
  ASSERT_EQ(open(nullptr, &b), "");
  EXPECT_EQ(runs(), 1u);
  // Progress: percentages of the records read, then 100 and 101; once.
  ASSERT_GE(g_percents.size(), 2u);
  EXPECT_EQ(g_percents[g_percents.size() - 2], 100);
  EXPECT_EQ(g_percents.back(), 101);
  TableDesc* orders = nullptr;
  for (TableDesc* t = cat_next_real_table(h_->catalogue, nullptr); t; t = cat_next_real_table(h_->catalogue, t))
    if (std::string(tabledesc_item_name(t)) == "Orders") orders = t;
  ASSERT_FALSE(shop::add_record(orders, {"13", "4", "1", "9", nullptr}));
  RecordCursor* fresh = nullptr;
  ASSERT_EQ(open(nullptr, &fresh), "");
  EXPECT_EQ(ids(fresh), (std::vector<std::string>{"10", "11", "13"}));
  // The cursors open before keep the rows they opened on.
  EXPECT_EQ(ids(a), (std::vector<std::string>{"10", "11"}));
}

TEST_F(QueryRuns, AFillStoppedByEscapeIsNotKeptAndTheNextReaderFillsAnew) {
  compile("Select Id From Orders Where Amount > 5 Order By Customer, Id");
  g_escape_at = 2;
  EXPECT_EQ(open(nullptr), "Escape: Escape");
  EXPECT_EQ(runs(), 0u);
  // Escape is not pressed again: the next reader gets the rows, not the
  // old error, and reports its own progress to the end.
  g_percents.clear();
  RecordCursor* c = nullptr;
  ASSERT_EQ(open(nullptr, &c), "");
  EXPECT_EQ(ids(c), (std::vector<std::string>{"10", "11"}));
  ASSERT_GE(g_percents.size(), 2u);
  EXPECT_EQ(g_percents[g_percents.size() - 2], 100);
  EXPECT_EQ(g_percents.back(), 101);
  EXPECT_EQ(runs(), 1u);
}

// A reader's rows come from one table as it asks for them: the first after
// only the records before it were looked at (one poll each), the count the
// rows found so far; a move to the last finds them all, going back reads a
// row found before, and the rows cannot be edited.
TEST_F(QueryRuns, AReaderOfOneTableReadsItOnlyAsFarAsItAsks) {
  compile("Select Id From Orders Where Quantity <> 1");
  RecordCursor* c = nullptr;
  ASSERT_FALSE(recordset_open_reader(view_->view, nullptr, nullptr, &c));
  open_.push_back(c);
  EXPECT_EQ(c->count, 0);
  auto id_at = [&](int32_t request, int32_t* count) {
    int32_t position = request;
    Err e = cursor_locate(c, &position, count, nullptr);
    EXPECT_FALSE(e) << shop::outcome(e);
    if (position < 0) return -1;
    TypedValue v;
    EXPECT_FALSE(field_get_value(view_->view->fields, cursor_record_buffer(c), &v));
    return static_cast<int>(v.word);
  };
  int32_t count = -1;
  EXPECT_EQ(id_at(kMoveFirst, &count), 10);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(g_percents, (std::vector<int>{0}));
  EXPECT_EQ(id_at(kMoveNext, &count), 12);  // order 11 looked at and passed over
  EXPECT_EQ(count, 2);
  EXPECT_EQ(g_percents, (std::vector<int>{0, 33, 66}));
  EXPECT_EQ(id_at(kMoveNext, &count), -1);
  EXPECT_EQ(id_at(kMovePrevious, &count), 12);
  EXPECT_EQ(id_at(0, &count), 10);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(shop::outcome(cursor_delete(c, 0)), "ErNonUpdatable: Unable to update this recordset");
  // A fresh reader asked for the last row finds them all.
  RecordCursor* last = nullptr;
  ASSERT_FALSE(recordset_open_reader(view_->view, nullptr, nullptr, &last));
  open_.push_back(last);
  int32_t position = kMoveLast;
  ASSERT_FALSE(cursor_locate(last, &position, &count, nullptr));
  EXPECT_EQ(position, 1);
  EXPECT_EQ(count, 2);
}

// The same for a join whose second table is sought by its key: the first
// row comes after the first order alone was read.
TEST_F(QueryRuns, AReaderOfAJoinReadsOnlyAsFarAsItAsks) {
  compile("Select Orders.Id, Customers.Name From Orders Inner Join Customers On Orders.Customer = Customers.Id");
  RecordCursor* c = nullptr;
  ASSERT_FALSE(recordset_open_reader(view_->view, nullptr, nullptr, &c));
  open_.push_back(c);
  EXPECT_EQ(c->count, 0);
  std::vector<int> ids;
  for (int32_t request = kMoveFirst;; request = kMoveNext) {
    int32_t position = request, count = 0;
    ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
    if (position < 0) break;
    TypedValue v;
    ASSERT_FALSE(field_get_value(view_->view->fields, cursor_record_buffer(c), &v));
    ids.push_back(static_cast<int>(v.word));
    if (ids.size() == 1) { EXPECT_EQ(g_percents.size(), 1u); }
    EXPECT_EQ(count, static_cast<int32_t>(ids.size()));
  }
  EXPECT_EQ(ids, (std::vector<int>{10, 11, 12}));
}

// A reader opened through storage (as exports and text reports open one)
// steps a query's rows and reads a table as a table cursor does; a
// grouping in key order gives each group once the record after it is read.
TEST_F(QueryRuns, ReadersOpenedThroughStorageStepQueries) {
  compile("Select Id, Count(*) From Orders Group By Id");
  RecordCursor* c = nullptr;
  ASSERT_FALSE(cursor_open_reader(view_->view, nullptr, &c));
  open_.push_back(c);
  EXPECT_EQ(c->count, 0);
  int32_t position = kMoveFirst, count = 0;
  ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
  EXPECT_EQ(position, 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(g_percents, (std::vector<int>{0, 33}));  // the first group ends at the second order
  TypedValue v;
  ASSERT_FALSE(field_get_value(view_->view->fields, cursor_record_buffer(c), &v));
  EXPECT_EQ(v.word, 10);
  position = kMoveLast;
  ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
  EXPECT_EQ(count, 3);
  // A table: every record, its count known at once.
  TableDesc* orders = cat_find_table(h_->catalogue, cat_find_item_by_name(h_->catalogue, "Orders")->number);
  RecordCursor* t = nullptr;
  ASSERT_FALSE(cursor_open_reader(orders, nullptr, &t));
  open_.push_back(t);
  position = kMoveFirst;
  ASSERT_FALSE(cursor_locate(t, &position, &count, nullptr));
  EXPECT_EQ(count, 3);
}

}  // namespace

namespace QB_FILE_NS {

// A run is its query part's table access: counted by its cursors,
// complete once filled, what the planner measures a path by while it is
// current, and let go of by its last reader once stale.
TEST_F(QueryRuns, ARunIsItsPartsTableAccessWhileCurrent) {
  compile("Select Id From Orders Where Amount > 5 Order By Customer, Id");
  EXPECT_EQ(query_part_complete_access(view_->root), nullptr) << "nothing worked out yet";
  RecordCursor *a = nullptr, *b = nullptr;
  ASSERT_EQ(open(nullptr, &a), "");
  ASSERT_EQ(open(nullptr, &b), "");
  ASSERT_EQ(runs(), 1u);
  QueryRun* run = view_->root->runs->runs[0].get();
  EXPECT_EQ(run->readers, 2);
  EXPECT_NE(run->flags & kAccessComplete, 0u);
  EXPECT_EQ(query_part_complete_access(view_->root), run);
  // As an ordering of a join the query is now the cheaper path.
  plan::PathChoice path;
  path.item = item_;
  path.usable = true;
  ASSERT_EQ(item_->compiled, view_);
  EXPECT_EQ(plan::path_measure(path), 1);

  TableDesc* orders = cat_find_table(h_->catalogue, cat_find_item_by_name(h_->catalogue, "Orders")->number);
  ASSERT_FALSE(shop::add_record(orders, {"13", "4", "1", "9", nullptr}));
  // A write the run follows row by row (its readers keep the rows they
  // read): still current, still the path's measure.
  EXPECT_EQ(query_part_complete_access(view_->root), run) << "a run kept up to date";
  EXPECT_EQ(plan::path_measure(path), 1);
  // A change of the table no run can follow makes it stale.
  ASSERT_FALSE(result_upkeep_notice(h_->catalogue, static_cast<uint32_t>(orders->table_number), nullptr,
                                    kUpkeepBulkChange, 1));
  EXPECT_EQ(query_part_complete_access(view_->root), nullptr) << "a stale run measures as none";
  EXPECT_EQ(plan::path_measure(path), -1);
  path.usable = false;
  EXPECT_EQ(plan::path_measure(path), 0x7FFFFFFF);
  // The readers go; the last lets go of the stale run's rows.
  EXPECT_FALSE(cursor_close(a, Err()));
  EXPECT_FALSE(cursor_close(b, Err()));
  open_.clear();
  EXPECT_EQ(run->readers, 0);
  EXPECT_NE(run->flags & kAccessClosed, 0u);
  EXPECT_EQ(run->rows, nullptr);
  EXPECT_EQ(run->stored, nullptr);
}

TEST_F(QueryRuns, ACompleteCurrentRunOutlivesItsReadersForTheNext) {
  compile("Select Id From Orders Where Amount > 5 Order By Customer, Id");
  RecordCursor* a = nullptr;
  ASSERT_EQ(open(nullptr, &a), "");
  EXPECT_FALSE(cursor_close(a, Err()));
  open_.clear();
  ASSERT_EQ(runs(), 1u);
  EXPECT_EQ(view_->root->runs->runs[0]->flags & kAccessClosed, 0u);
  RecordCursor* b = nullptr;
  ASSERT_EQ(open(nullptr, &b), "");
  EXPECT_EQ(runs(), 1u) << "the kept run is read again";
  EXPECT_EQ(ids(b), (std::vector<std::string>{"10", "11"}));
}

}  // namespace
