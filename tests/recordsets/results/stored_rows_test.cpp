// Rows that cannot be edited, kept in a temporary result database: a
// grouped or DISTINCT result of many rows is read back node by node, in
// any order, with the values worked out; the file lives in the temporary
// folder while its run does and goes with it; few rows stay in memory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cursor_row_text.h"
#include "recordsets/results/query_runs.h"
#include "recordsets/results/stored_rows.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_part.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/files/update_bracket.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

constexpr int kItems = 3000;
// Small enough that the results of hundreds of rows go to a file.
constexpr int64_t kSmallBudget = 32 << 10;
int group_of(int k) { return k % 1500; }
double price_of(int k) { return k * 0.25; }
std::string name_of(int k) {
  char text[16];
  std::snprintf(text, sizeof text, "n%04d", (k * 7) % 1200);
  return text;
}

bool file_exists(const std::string& path) {
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    return true;
  }
  return false;
}

class StoredRowsTest : public ::testing::Test {
 protected:
  StoredRowsTest() : dir_("stored_rows") {}
  void SetUp() override {
    Err e = dbfile_open_ex(&h_, dir_.path("items.qb1").c_str(), kKindDatabase, kTypeUnknown, false, true);
    ASSERT_FALSE(e) << shop::outcome(e);
    items_ = shop::make_table(
        h_, "Items", {{"Id", kTypeInteger, true}, {"Grp", kTypeInteger}, {"Name", kTypeText}, {"Price", kTypeReal}},
        true);
    ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
    RecordCursor* c = nullptr;
    ASSERT_FALSE(cursor_open_on_table(items_, nullptr, kLockNone, kCursorKindTable, &c));
    blockfile_begin_update();
    e = cursor_change_state(c, kStateNewBlank);
    for (int k = 0; k < kItems && !e; ++k) {
      FieldDesc* f = items_->fields;
      TypedValue v;
      v.word = k;
      e = recbuf_store_copy(f, cursor_record_buffer(c), &v);
      v.word = group_of(k);
      if (!e) e = recbuf_store_copy(f->next, cursor_record_buffer(c), &v);
      TypedValue name;
      value_init_text(&name);
      if (!e) e = value_set_text(&name, name_of(k).c_str());
      if (!e) e = recbuf_store_copy(f->next->next, cursor_record_buffer(c), &name);
      value_release(kTypeText, &name, Err()).ignore();
      v.real = price_of(k);
      if (!e) e = recbuf_store_copy(f->next->next->next, cursor_record_buffer(c), &v);
      if (!e) e = cursor_store_bulk(c, 0);
    }
    if (!e) e = cursor_change_state(c, kStateReading);
    e = blockfile_end_update(std::move(e));
    e = cursor_close(c, e);
    if (!e) e = h_->catalogue->handle->write_catalogue_rows(h_->catalogue);
    if (!e) e = dbfile_flush(h_, Err());
    ASSERT_FALSE(e) << shop::outcome(e);
  }
  void TearDown() override {
    if (c_) { EXPECT_FALSE(cursor_close(c_, Err())); }
    if (item_) { EXPECT_FALSE(cat_query_release(item_, Err())); }
    EXPECT_FALSE(dbfile_close(h_, Err()));
  }

  void open(const std::string& sql, int64_t budget = kSmallBudget) {
    Err e = cat_create_temp_item(h_->catalogue, nullptr, &item_);
    if (!e) e = cat_query_set_sql(item_, kModeUser, sql);
    if (!e) e = cat_query_open(item_, &view_);
    if (!e) query_runs_set_memory_budget(view_->root, budget);
    // Runs shared by cursors, as a record window's are.
    if (!e) query_runs_set_cursors_read_runs(view_->root, true);
    if (!e) e = cursor_open_on_table(view_->view, nullptr, kLockNone, kCursorKindMainView, &c_);
    ASSERT_FALSE(e) << shop::outcome(e);
  }
  const QueryRun* run() const { return view_->root->runs->runs.back().get(); }

  // The row the cursor reads at `request`, its columns' texts joined by
  // spaces ("" past either end).
  std::string row_at(int32_t request) {
    int32_t position = request;
    EXPECT_FALSE(cursor_locate(c_, &position, nullptr, nullptr));
    return position < 0 ? "" : cursor_rows::record_text(c_);
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
  TableDesc* items_ = nullptr;
  CatalogueItem* item_ = nullptr;
  CompiledView* view_ = nullptr;
  RecordCursor* c_ = nullptr;
};

TEST_F(StoredRowsTest, AGroupedResultIsReadBackFromItsFileInAnyOrder) {
  open("Select Grp, Count(*), Sum(Price), Min(Name) From Items Group By Grp");
  ASSERT_NE(run()->stored, nullptr);
  EXPECT_EQ(run()->rows, nullptr);
  const std::string path = stored_rows_path(*run()->stored);
  EXPECT_NE(path.find("/Psc"), std::string::npos) << path;
  EXPECT_TRUE(file_exists(path));
  // In a folder of the user's own that nobody else may enter: the rows are
  // the database's data, and the temporary folder may be shared.
  struct stat st {};
  ASSERT_EQ(::lstat(path.substr(0, path.rfind('/')).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
  // What each group holds, worked out here.
  std::map<int, std::string> expected;
  for (int g = 0; g < 1500; ++g) {
    const int a = g, b = g + 1500;
    const std::string least = std::min(name_of(a), name_of(b));
    expected[g] = std::to_string(g) + " 2 " + std::to_string(price_of(a) + price_of(b)) + " " + least;
  }
  std::vector<std::string> forward;
  for (int32_t request = kMoveFirst;; request = kMoveNext) {
    const std::string row = row_at(request);
    if (row.empty()) break;
    forward.push_back(row);
  }
  ASSERT_EQ(forward.size(), expected.size());
  std::set<std::string> seen(forward.begin(), forward.end());
  for (const auto& [g, row] : expected) EXPECT_EQ(seen.count(row), 1u) << row;
  // Backwards from the last, and jumps to row numbers, give the same rows.
  std::vector<std::string> backward;
  for (int32_t request = kMoveLast;; request = kMovePrevious) {
    const std::string row = row_at(request);
    if (row.empty()) break;
    backward.insert(backward.begin(), row);
  }
  EXPECT_EQ(backward, forward);
  for (int32_t n : {1499, 0, 750, 3, 1498, 2})
    EXPECT_EQ(row_at(n), forward[static_cast<size_t>(n)]) << n;
  EXPECT_EQ(row_at(1500), "");
  // A bracket that reads the rows and then rolls back loses none of them.
  blockfile_begin_update();
  EXPECT_EQ(row_at(1200), forward[1200]);
  EXPECT_EQ(shop::outcome(blockfile_end_update(err_make(1, "ErNotImp", "rolled back"))),
            "ErNotImp: rolled back not yet implemented");
  for (int32_t n : {1200, 0, 1499}) EXPECT_EQ(row_at(n), forward[static_cast<size_t>(n)]) << n;
  // Nothing is edited through it.
  EXPECT_EQ(row_at(5), forward[5]);
  EXPECT_EQ(shop::outcome(cursor_change_state(c_, kStateEditing)),
            "ErNonUpdatable: Unable to update this recordset");
  // The file goes with the run.
  EXPECT_FALSE(cursor_close(c_, Err()));
  c_ = nullptr;
  EXPECT_FALSE(cat_query_release(item_, Err()));
  item_ = nullptr;
  EXPECT_FALSE(file_exists(path));
}

TEST_F(StoredRowsTest, ADistinctResultIsStoredAndFewRowsStayInMemory) {
  open("Select Distinct Name From Items");
  ASSERT_NE(run()->stored, nullptr);
  std::set<std::string> names, expected;
  for (int k = 0; k < kItems; ++k) expected.insert(name_of(k));
  int rows = 0;
  for (int32_t request = kMoveFirst;; request = kMoveNext, ++rows) {
    const std::string row = row_at(request);
    if (row.empty()) break;
    names.insert(row);
  }
  EXPECT_EQ(rows, 1200);
  EXPECT_EQ(names, expected);
  // A second cursor shares the run and reads on its own.
  RecordCursor* other = nullptr;
  ASSERT_FALSE(cursor_open_on_table(view_->view, nullptr, kLockNone, kCursorKindMainView, &other));
  EXPECT_EQ(view_->root->runs->runs.size(), 1u);
  const std::string seventh = row_at(7);
  int32_t position = 7;
  EXPECT_FALSE(cursor_locate(other, &position, nullptr, nullptr));
  // The first cursor moving elsewhere leaves the other's row as it was.
  EXPECT_NE(row_at(kMoveFirst), seventh);
  TypedValue v;
  EXPECT_FALSE(field_get_value(cursor_table(other)->fields, cursor_record_buffer(other), &v));
  EXPECT_EQ(std::string(v.text.bytes(), static_cast<size_t>(v.text.length)), seventh);
  EXPECT_FALSE(cursor_close(other, Err()));
  EXPECT_FALSE(cursor_close(c_, Err()));
  c_ = nullptr;
  EXPECT_FALSE(cat_query_release(item_, Err()));
  item_ = nullptr;
  // Within the budget the rows stay in memory.
  open("Select Grp, Count(*) From Items Where Id < 100 Group By Grp");
  EXPECT_EQ(run()->stored, nullptr);
  EXPECT_NE(run()->rows, nullptr);
  EXPECT_EQ(row_at(kMoveFirst), "0 1");
}

// The same rows, whether they go to a file past a small budget or stay in
// memory within the default one; a budget of 0 sends even one row to a
// file.
TEST_F(StoredRowsTest, TheBudgetDecidesWhereTheRowsGoNotWhatTheyAre) {
  struct Case {
    const char* sql;
    int64_t small_rows;  // the rows it gives
  };
  const Case cases[] = {
      {"Select Grp, Count(*), Sum(Price), Min(Name) From Items Group By Grp", 1500},
      {"Select Id, Name, Price From Items Where Price >= 100 Order By Price, Id", 2600},
      {"Select Distinct Name From Items", 1200},
      {"Select Name, Id From Items Where Grp = 7 Order By Name", 2},
  };
  const auto all_rows = [&] {
    std::vector<std::string> rows;
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      const std::string row = row_at(request);
      if (row.empty()) break;
      rows.push_back(row);
    }
    return rows;
  };
  const auto close = [&] {
    EXPECT_FALSE(cursor_close(c_, Err()));
    c_ = nullptr;
    EXPECT_FALSE(cat_query_release(item_, Err()));
    item_ = nullptr;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    open(c.sql, kRunMemoryBudget);
    EXPECT_EQ(run()->stored, nullptr);
    ASSERT_NE(run()->rows, nullptr);
    const std::vector<std::string> in_memory = all_rows();
    EXPECT_EQ(static_cast<int64_t>(in_memory.size()), c.small_rows);
    close();
    open(c.sql, c.small_rows > 100 ? kSmallBudget : 0);
    ASSERT_NE(run()->stored, nullptr);
    EXPECT_EQ(run()->rows, nullptr);
    EXPECT_EQ(stored_rows_count(*run()->stored), c.small_rows);
    EXPECT_EQ(all_rows(), in_memory);
    close();
  }
}

}  // namespace QB_FILE_NS
