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
#include "recordsets/query_runs.h"
#include "recordsets/result_rows.h"
#include "recordsets/row_source.h"
#include "recordsets/stored_rows.h"
#include "recordsets/view_edit.h"
#include "sql/plan_fixture.h"
#include "sql/query_part.h"
#include "sql/view_build.h"
#include "storage/field_values.h"
#include "storage/record_buffer.h"
#include "storage/record_cursor.h"
#include "storage/request_link.h"
#include "storage/update_bracket.h"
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
    if (!e) e = cursor_open_on_table(view_->view, nullptr, kLockNone, kCursorKindMainView, &c_);
    return e;
  }
  void close() {
    if (c_) EXPECT_FALSE(cursor_close(c_, Err()));
    c_ = nullptr;
    if (item_) EXPECT_FALSE(cat_query_release(item_, Err()));
    item_ = nullptr;
  }
  const QueryRun* run() const { return view_->root->runs->runs.back().get(); }

  // The rows worked out in memory, as texts joined by spaces.
  std::vector<std::string> in_memory() {
    ResultRows rows;
    Err e = result_rows_build(view_->root, nullptr, &rows);
    EXPECT_FALSE(e) << shop::outcome(e);
    const auto source = row_source_in_memory(std::shared_ptr<const ResultRows>(std::shared_ptr<void>(), &rows));
    std::vector<std::string> out;
    size_t columns = 0;
    for (TableDesc* node = view_->view; node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next) ++columns;
    for (int32_t r = 0; r < source->row_count(); ++r) {
      std::string row;
      for (size_t k = 0; k < columns; ++k) {
        FieldType type = 0;
        const TypedValue* v = source->value(r, k, &type);
        row += (k ? " " : "") + cursor_rows::value_text(type, v);
      }
      out.push_back(row);
    }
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

TEST_F(RunFill, ACursorReadsTheRowsWorkedOutInMemoryInTheirOrder) {
  struct Case {
    const char* sql;
    bool stored;  // many rows: kept in a result file
  };
  const Case cases[] = {
      {"Select Items.Id, Items.Name, Groups.Label From Items Inner Join Groups On Items.Grp = Groups.Grp", true},
      {"Select Items.Id, Groups.Label From Items Left Join Groups On Items.Grp = Groups.Grp Where Items.Price > 10",
       true},
      {"Select Groups.Label, Items.Id From Items Inner Join Groups On Items.Grp = Groups.Grp "
       "Order By Groups.Label, Items.Id Desc",
       true},
      {"Select Grp, Count(*), Sum(Price), Min(Name) From Items Group By Grp", true},
      {"Select Groups.Label, Count(*), Max(Items.Price) From Items Inner Join Groups On Items.Grp = Groups.Grp "
       "Group By Groups.Label",
       false},
      {"Select Distinct Name From Items", true},
      {"Select Id, Name From Items Where Id < 40 Order By Name", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Err e = open(c.sql);
    ASSERT_FALSE(e) << shop::outcome(e);
    EXPECT_EQ(run()->stored != nullptr, c.stored);
    EXPECT_EQ(run()->rows == nullptr, c.stored);
    const std::vector<std::string> expected = in_memory();
    ASSERT_FALSE(expected.empty());
    const auto n = static_cast<int32_t>(expected.size());
    EXPECT_EQ(c_->count, n);
    // Forwards from the first, with the count at every move.
    std::vector<std::string> forward;
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      int32_t count = 0;
      const std::string row = row_at(request, &count);
      EXPECT_EQ(count, n);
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

// The edits through a joined view reach the base records of stored rows
// (found by their keys), and the cursor reads the rows again.
TEST_F(RunFill, StoredRowsOfAnEditableJoinTakeEdits) {
  Err e = open("Select Items.Id, Items.Name, Groups.Label From Items Inner Join Groups On Items.Grp = Groups.Grp");
  ASSERT_FALSE(e) << shop::outcome(e);
  ASSERT_NE(run()->stored, nullptr);
  const std::string before = row_at(700);
  ASSERT_EQ(before.substr(0, 4), "2100");
  FieldDesc* name = cursor_table(c_)->fields->next;
  TypedValue v;
  value_init_text(&v);
  ASSERT_FALSE(value_set_text(&v, "renamed"));
  e = rset_store_value(c_, name, &v);
  value_release(kTypeText, &v, Err()).ignore();
  ASSERT_FALSE(e) << shop::outcome(e);
  ASSERT_FALSE(cursor_change_state(c_, kStateReading));
  // Read again: the row in its place shows the new name, the others stay.
  const std::string after = row_at(700);
  EXPECT_EQ(after.substr(0, 13), "2100 renamed ");
  EXPECT_EQ(after.substr(after.rfind(' ')), before.substr(before.rfind(' ')));
  EXPECT_EQ(c_->count, kItems / 3);
  EXPECT_NE(row_at(701), after);
  close();
  ASSERT_FALSE(open("Select Name From Items Where Id = 2100"));
  EXPECT_EQ(row_at(kMoveFirst), "renamed");
}

// A fill stopped part way (here by "Escape") keeps the failure on its run,
// holds no rows, leaves no result file; the asker gets the failure, and
// the next cursor fills anew.
TEST_F(RunFill, AFillThatFailsPartWayKeepsItsFailure) {
  const char* sql = "Select Items.Id, Groups.Label From Items Left Join Groups On Items.Grp = Groups.Grp";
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
  ASSERT_FALSE(open("Select Items.Id, Groups.Label From Items Left Join Groups On Items.Grp = Groups.Grp"));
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
  Err e = open("Select Items.Id, Groups.Label From Items Left Join Groups On Items.Grp = Groups.Grp");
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
