// Runs filled from the steps of a plan: a cursor over a joined, grouped,
// sorted or DISTINCT query reads the rows worked out in memory, in the same
// order, with the same count, whichever way it moves; many rows live in a
// temporary result file that goes with the run, few are copied into
// memory; a fill that fails part way keeps its failure, leaves no file,
// and the next cursor fills anew.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bulk_fill.h"
#include "cursor_row_text.h"
#include "recordsets/cursors/query_cursor.h"
#include "recordsets/results/query_runs.h"
#include "recordsets/results/row_source.h"
#include "recordsets/results/stored_rows.h"
#include "recordsets/cursors/view_edit.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_part.h"
#include "sql/planner/view_build.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/remote/request_link.h"
#include "storage/files/update_bracket.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

constexpr int kItems = 3000, kGroups = 1500;
// Small enough that the results of hundreds of rows go to a file.
constexpr int64_t kSmallBudget = 32 << 10;

bool file_exists(const std::string& path) {
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    return true;
  }
  return false;
}

// Polls that answer "Escape" from the n-th on (0: never).
int g_polls = 0, g_escape_at = 0;
Err counting_poll(int percent) {
  if (percent > 100) return Err();
  ++g_polls;
  return g_escape_at && g_polls >= g_escape_at ? err_make(17, "Escape") : Err();
}

class RunFill : public ::testing::Test {
 protected:
  RunFill() : dir_("run_fill") {}
  void SetUp() override {
    Err e = dbfile_open_ex(&h_, dir_.path("items.qb1").c_str(), kKindDatabase, kTypeUnknown, false, true);
    ASSERT_FALSE(e) << shop::outcome(e);
    items_ = shop::make_table(
        h_, "Items", {{"Id", kTypeInteger, true}, {"Grp", kTypeInteger}, {"Name", kTypeText}, {"Price", kTypeReal}},
        true);
    groups_ = shop::make_table(h_, "Groups", {{"Grp", kTypeInteger, true}, {"Label", kTypeText}}, true);
    ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
    blockfile_begin_update();
    e = fill(items_, kItems, [](int k, std::vector<std::string>* v) {
      char name[16];
      std::snprintf(name, sizeof name, "n%04d", (k * 7) % 1200);
      *v = {std::to_string(k), std::to_string(k % kGroups), name, std::to_string(k * 0.25)};
    });
    // Every third group has no label row: outer joins pair the others with nulls.
    if (!e) e = fill(groups_, kGroups, [](int k, std::vector<std::string>* v) {
      *v = {std::to_string(k * 3 < kGroups ? k * 3 : kGroups + k), "g" + std::to_string(k % 40)};
    });
    e = blockfile_end_update(std::move(e));
    if (!e) e = h_->catalogue->handle->write_catalogue_rows(h_->catalogue);
    if (!e) e = dbfile_flush(h_, Err());
    ASSERT_FALSE(e) << shop::outcome(e);
    RequestLinkHooks hooks;
    hooks.escape_poll = counting_poll;
    storage_set_request_link_hooks(hooks);
    g_polls = g_escape_at = 0;
  }
  void TearDown() override {
    storage_set_request_link_hooks(RequestLinkHooks());
    close();
    EXPECT_FALSE(dbfile_close(h_, Err()));
  }

  template <typename Values>
  Err fill(TableDesc* t, int records, Values values) {
    return bulk_fill::fill(t, records, values);
  }

  Err open(const std::string& sql) {
    close();
    Err e = cat_create_temp_item(h_->catalogue, nullptr, &item_);
    if (!e) e = cat_query_set_sql(item_, kModeUser, sql);
    if (!e) e = cat_query_open(item_, &view_);
    if (!e) query_runs_set_memory_budget(view_->root, kSmallBudget);
    // Runs shared by cursors, as a record window's are.
    if (!e) query_runs_set_cursors_read_runs(view_->root, true);
    if (!e) e = cursor_open_on_table(view_->view, nullptr, kLockNone, kCursorKindMainView, &c_);
    return e;
  }
  void close() {
    if (c_) { EXPECT_FALSE(cursor_close(c_, Err())); }
    c_ = nullptr;
    if (item_) { EXPECT_FALSE(cat_query_release(item_, Err())); }
    item_ = nullptr;
  }
  const QueryRun* run() const { return view_->root->runs->runs.back().get(); }

  // The rows a reader reads once, in order, as texts joined by spaces: what
  // the cursor under test must give in every direction (the rows themselves
  // are checked against SQLite by the differential tests).
  std::vector<std::string> read_once() {
    RecordCursor* reader = nullptr;
    Err e = recordset_open_reader(view_->view, nullptr, nullptr, &reader);
    EXPECT_FALSE(e) << shop::outcome(e);
    std::vector<std::string> out;
    for (int32_t request = kMoveFirst; reader; request = kMoveNext) {
      int32_t position = request;
      e = cursor_locate(reader, &position, nullptr, nullptr);
      EXPECT_FALSE(e) << shop::outcome(e);
      if (e || position < 0) break;
      out.push_back(cursor_rows::record_text(reader));
    }
    if (reader) { EXPECT_FALSE(cursor_close(reader, Err())); }
    return out;
  }

  // The row the cursor reads at `request` ("" past either end), and the
  // count it gives.
  std::string row_at(int32_t request, int32_t* count = nullptr) {
    int32_t position = request, n = 0;
    Err e = cursor_locate(c_, &position, &n, nullptr);
    EXPECT_FALSE(e) << shop::outcome(e);
    if (count) *count = n;
    return position < 0 ? "" : cursor_rows::record_text(c_);
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
  TableDesc* items_ = nullptr;
  TableDesc* groups_ = nullptr;
  CatalogueItem* item_ = nullptr;
  CompiledView* view_ = nullptr;
  RecordCursor* c_ = nullptr;
};

// Rows a cursor reads: filled into a run (many rows kept in a result
// file) for a sort, grouping or DISTINCT, else stepped live from the
// tables; either way the rows a reader reads, in their order, in every
// direction.
TEST_F(RunFill, ACursorReadsTheRowsWorkedOutInMemoryInTheirOrder) {
  enum Kind { kLive, kStored, kInMemory };
  struct Case {
    const char* sql;
    Kind kind;
  };
  const Case cases[] = {
      {"Select Items.Id, Items.Name, Groups.Label From Items Inner Join Groups On Items.Grp = Groups.Grp", kLive},
      {"Select Items.Id, Groups.Label From Items Left Join Groups On Items.Grp = Groups.Grp Where Items.Price > 10",
       kLive},
      {"Select Groups.Label, Items.Id From Items Inner Join Groups On Items.Grp = Groups.Grp "
       "Order By Groups.Label, Items.Id Desc",
       kStored},
      {"Select Grp, Count(*), Sum(Price), Min(Name) From Items Group By Grp", kStored},
      {"Select Groups.Label, Count(*), Max(Items.Price) From Items Inner Join Groups On Items.Grp = Groups.Grp "
       "Group By Groups.Label",
       kInMemory},
      {"Select Distinct Name From Items", kStored},
      {"Select Id, Name From Items Where Id < 40 Order By Name", kInMemory},
      {"Select Groups.Label, Items.Id From Groups Right Join Items On Items.Grp = Groups.Grp Where Items.Id < 600",
       kLive},
      {"Select Items.Id, Groups.Label From Items Outer Join Groups On Items.Grp = Groups.Grp Where Groups.Grp > 2990 Or Items.Id < 10",
       kLive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Err e = open(c.sql);
    ASSERT_FALSE(e) << shop::outcome(e);
    const bool live = c.kind == kLive;
    if (live) {
      EXPECT_TRUE(!view_->root->runs || view_->root->runs->runs.empty()) << "no run";
    } else {
      EXPECT_EQ(run()->stored != nullptr, c.kind == kStored);
      EXPECT_EQ(run()->rows == nullptr, c.kind == kStored);
    }
    const std::vector<std::string> expected = read_once();
    ASSERT_FALSE(expected.empty());
    const auto n = static_cast<int32_t>(expected.size());
    // Live rows are counted when the count is asked for.
    int32_t whole = 0;
    ASSERT_FALSE(cursor_get_position(c_, nullptr, &whole, nullptr, nullptr));
    EXPECT_EQ(whole, n);
    if (!live) { EXPECT_EQ(c_->count, n); }
    // Forwards from the first, with the count at every move (live: the
    // rows found so far).
    std::vector<std::string> forward;
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      int32_t count = 0;
      const std::string row = row_at(request, &count);
      if (!live || row.empty()) { EXPECT_EQ(count, n); }
      if (live && !row.empty()) { EXPECT_EQ(count, static_cast<int32_t>(forward.size()) + 1); }
      if (row.empty()) break;
      forward.push_back(row);
    }
    EXPECT_EQ(forward, expected);
    // Backwards from the last.
    std::vector<std::string> backward;
    for (int32_t request = kMoveLast;; request = kMovePrevious) {
      const std::string row = row_at(request);
      if (row.empty()) break;
      backward.insert(backward.begin(), row);
    }
    EXPECT_EQ(backward, expected);
    // Row numbers in any order, the current row again, and past the ends.
    for (int32_t k : {n - 1, 0, n / 2, 3 % n, n - 2 < 0 ? 0 : n - 2, 1 % n}) {
      EXPECT_EQ(row_at(k), expected[static_cast<size_t>(k)]) << k;
      EXPECT_EQ(row_at(kMoveCurrent), expected[static_cast<size_t>(k)]) << k;
    }
    EXPECT_EQ(row_at(n), "");
    EXPECT_EQ(row_at(kMoveLast), expected.back());
    EXPECT_EQ(row_at(kMoveNext), "");
    EXPECT_EQ(row_at(kMoveFirst), expected.front());
    EXPECT_EQ(row_at(kMovePrevious), "");
  }
}

// The edits through a joined view reach the base records, of stored rows
// (found by their keys) or of rows stepped live, and the cursor reads the
// row again in its place.
TEST_F(RunFill, StoredOrLiveRowsOfAnEditableJoinTakeEdits) {
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "stored" : "live");
    // Sorted by the key and more, the rows come in the key's order still,
    // but through a run.
    Err e = open(std::string("Select Items.Id, Items.Name, Groups.Label From Items Inner Join Groups On Items.Grp = "
                             "Groups.Grp") +
                 (stored ? " Order By Items.Id, Groups.Label" : ""));
    ASSERT_FALSE(e) << shop::outcome(e);
    if (stored) { ASSERT_NE(run()->stored, nullptr); }
    if (!stored) { EXPECT_TRUE(!view_->root->runs || view_->root->runs->runs.empty()); }
    const std::string before = row_at(700);
    ASSERT_EQ(before.substr(0, 4), "2100");
    FieldDesc* name = cursor_table(c_)->fields->next;
    TypedValue v;
    value_init_text(&v);
    ASSERT_FALSE(value_set_text(&v, stored ? "renamed" : "live"));
    e = rset_store_value(c_, name, &v);
    value_release(kTypeText, &v, Err()).ignore();
    ASSERT_FALSE(e) << shop::outcome(e);
    ASSERT_FALSE(cursor_change_state(c_, kStateReading));
    // Read again: the row in its place shows the new name, the others stay.
    const std::string after = row_at(700);
    const std::string renamed = stored ? "2100 renamed " : "2100 live ";
    EXPECT_EQ(after.substr(0, renamed.size()), renamed);
    EXPECT_EQ(after.substr(after.rfind(' ')), before.substr(before.rfind(' ')));
    int32_t count = 0;
    ASSERT_FALSE(cursor_get_position(c_, nullptr, &count, nullptr, nullptr));
    EXPECT_EQ(count, kItems / 3);
    EXPECT_NE(row_at(701), after);
    close();
    ASSERT_FALSE(open("Select Name From Items Where Id = 2100"));
    EXPECT_EQ(row_at(kMoveFirst), stored ? "renamed" : "live");
  }
}

// A stored run of a sorted join keeps whole records, fields outside the
// columns too (the tables' keys among them, as the sort kept them with
// each row): an edit of the second table's field through the run reaches
// the record the row was joined with, whatever order the sort gave.
TEST_F(RunFill, AnEditThroughASortedJoinReachesTheRecordOfItsRow) {
  for (const int32_t at : {0, 499, 999}) {
    SCOPED_TRACE(at);
    Err e = open("Select Items.Id, Items.Price, Groups.Label From Items Inner Join Groups On Items.Grp = Groups.Grp "
                 "Order By Groups.Label Desc, Items.Price");
    ASSERT_FALSE(e) << shop::outcome(e);
    ASSERT_NE(run()->stored, nullptr);
    const std::string before = row_at(at);
    ASSERT_FALSE(before.empty());
    const int id = std::stoi(before.substr(0, before.find(' ')));
    FieldDesc* label = cursor_table(c_)->fields->next->next;
    TypedValue v;
    value_init_text(&v);
    const std::string relabelled = "relabelled" + std::to_string(at);
    ASSERT_FALSE(value_set_text(&v, relabelled.c_str()));
    e = rset_store_value(c_, label, &v);
    value_release(kTypeText, &v, Err()).ignore();
    ASSERT_FALSE(e) << shop::outcome(e);
    ASSERT_FALSE(cursor_change_state(c_, kStateReading));
    close();
    ASSERT_FALSE(open("Select Label From Groups Where Grp = " + std::to_string(id % kGroups)));
    EXPECT_EQ(row_at(kMoveFirst), relabelled);
    EXPECT_EQ(row_at(kMoveNext), "");
  }
}

// A fill stopped part way (here by "Escape") keeps the failure on its run,
// holds no rows, leaves no result file; the asker gets the failure, and
// the next cursor fills anew.
TEST_F(RunFill, AFillThatFailsPartWayKeepsItsFailure) {
  // Sorted (in the order the rows come in anyway): filled into a run.
  const char* sql =
      "Select Items.Id, Groups.Label From Items Left Join Groups On Items.Grp = Groups.Grp Order By Items.Id, "
      "Groups.Label";
  ASSERT_FALSE(open(sql));
  const std::string path = stored_rows_path(*run()->stored);
  close();
  EXPECT_FALSE(file_exists(path));
  // Part way: after the first rows went to a file.
  g_polls = 0;
  g_escape_at = 2000;
  Err e = open(sql);
  EXPECT_STREQ(e.token(), "Escape") << shop::outcome(e);
  EXPECT_EQ(c_, nullptr);
  std::shared_ptr<QueryRun> live, failed;
  g_polls = 0;
  e = query_run_attach(view_->root, nullptr, &live, &failed);
  EXPECT_STREQ(e.token(), "Escape");
  EXPECT_EQ(live, nullptr);
  ASSERT_NE(failed, nullptr);
  EXPECT_STREQ(failed->failure.token(), "Escape");
  EXPECT_STREQ(failed->failure.text(), e.text());
  EXPECT_EQ(failed->stored, nullptr);
  EXPECT_EQ(failed->rows, nullptr);
  EXPECT_GE(g_polls, 2000) << "stopped part way, not at the start";
  EXPECT_TRUE(view_->root->runs->runs.empty()) << "a failed run is not kept for later readers";
  // Quiet again: the next cursor reads every row.
  g_escape_at = 0;
  e = open(sql);
  ASSERT_FALSE(e) << shop::outcome(e);
  EXPECT_EQ(c_->count, kItems);
  EXPECT_EQ(row_at(kMoveLast), std::to_string(kItems - 1) + " -");
}

// The result file lives while its run does; a fill inside an update
// bracket works its rows out in memory (a file made there would go with
// the bracket).
TEST_F(RunFill, TheResultFileGoesWithItsRun) {
  const char* sql =
      "Select Items.Id, Groups.Label From Items Left Join Groups On Items.Grp = Groups.Grp Order By Items.Id, "
      "Groups.Label";
  ASSERT_FALSE(open(sql));
  ASSERT_NE(run()->stored, nullptr);
  EXPECT_EQ(stored_rows_count(*run()->stored), kItems);
  const std::string path = stored_rows_path(*run()->stored);
  EXPECT_NE(path.find("/Psc"), std::string::npos) << path;
  EXPECT_TRUE(file_exists(path));
  // A second cursor shares the run and its file.
  RecordCursor* other = nullptr;
  ASSERT_FALSE(cursor_open_on_table(view_->view, nullptr, kLockNone, kCursorKindMainView, &other));
  EXPECT_EQ(view_->root->runs->runs.size(), 1u);
  EXPECT_FALSE(cursor_close(other, Err()));
  EXPECT_TRUE(file_exists(path));
  close();
  EXPECT_FALSE(file_exists(path));
  blockfile_begin_update();
  Err e = open(sql);
  if (!e) {
    EXPECT_EQ(run()->stored, nullptr);
    EXPECT_NE(run()->rows, nullptr);
    EXPECT_EQ(c_->count, kItems);
  }
  close();
  e = blockfile_end_update(std::move(e));
  EXPECT_FALSE(e) << shop::outcome(e);
}

}  // namespace QB_FILE_NS
