// Results kept in a stored query's own table, and runs filled in the
// background: the table is given and written on the first run, read again
// while complete and current, filled anew after a change of its records or
// its query, kept across a close and reopen; a fill in the background
// shows the rows found so far, finds more when a reader moves past them,
// stops on Escape or when its last reader goes, keeps its failure for its
// readers, and stops when its records change under it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_items.h"
#include "bulk_fill.h"
#include "cursor_row_text.h"
#include "recordsets/cursors/query_cursor_state.h"
#include "recordsets/results/query_runs.h"
#include "recordsets/cursors/run_fill.h"
#include "recordsets/results/stored_rows.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_part.h"
#include "storage/files/blockfile.h"
#include "storage/cursors/record_cursor.h"
#include "storage/remote/request_link.h"
#include "storage/trees/tree.h"
#include "storage/trees/db_tree_file.h"
#include "storage/files/update_bracket.h"
#include "support/run_fill_fake.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

constexpr int kItems = 3000;
const char* const kJoin =
    "Select Items.Id, Items.Name, Groups.Label From Items Left Join Groups On Items.Grp = Groups.Grp";

// Every progress report; "Escape" from the n-th on (0: never).
int g_polls = 0, g_escape_at = 0;
Err counting_poll(int percent) {
  if (percent > 100) return Err();
  ++g_polls;
  return g_escape_at && g_polls >= g_escape_at ? err_make(27, "Escape") : Err();
}


class KeptResults : public ::testing::Test {
 protected:
  KeptResults() : dir_("kept_results") {}
  void SetUp() override {
    path_ = dir_.path("kept.qb1");
    Err e = dbfile_open_ex(&h_, path_.c_str(), kKindDatabase, kTypeUnknown, false, true);
    ASSERT_FALSE(e) << shop::outcome(e);
    items_ = shop::make_table(h_, "Items", {{"Id", kTypeInteger, true}, {"Grp", kTypeInteger}, {"Name", kTypeText}},
                              true);
    TableDesc* groups = shop::make_table(h_, "Groups", {{"Grp", kTypeInteger, true}, {"Label", kTypeText}}, true);
    ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
    blockfile_begin_update();
    e = bulk_fill::fill(items_, kItems, [](int k, std::vector<std::string>* v) {
      *v = {std::to_string(k), std::to_string(k % 50), "n" + std::to_string(k)};
    });
    if (!e) e = bulk_fill::fill(groups, 25, [](int k, std::vector<std::string>* v) {
      *v = {std::to_string(k * 2), "g" + std::to_string(k)};
    });
    e = blockfile_end_update(std::move(e));
    if (!e) e = dbfile_flush(h_, Err());
    ASSERT_FALSE(e) << shop::outcome(e);
    RequestLinkHooks hooks;
    hooks.escape_poll = counting_poll;
    storage_set_request_link_hooks(hooks);
    g_polls = g_escape_at = 0;
    run_fill_fake::install(false);
  }
  void TearDown() override {
    storage_set_request_link_hooks(RequestLinkHooks());
    run_fill_fake::uninstall();
    close();
    if (h_) { EXPECT_FALSE(dbfile_close(h_, Err())); }
  }

  // A stored query that keeps its result (or not), opened by a cursor.
  CatalogueItem* keeping(const char* name, const std::string& sql) {
    CatalogueItem* item = shop::stored_query(h_->catalogue, name, sql, false);
    item->flags |= kItemKeepsIndex;
    return item;
  }
  Err open(CatalogueItem* item) {
    close();
    item_ = item;
    QB_TRY(cat_query_open(item_, &view_));
    // Small enough that a result of hundreds of rows goes to a file.
    query_runs_set_memory_budget(view_->root, 32 << 10);
    if (shared_runs_) query_runs_set_cursors_read_runs(view_->root, true);
    return cursor_open_on_table(view_->view, nullptr, kLockNone, kCursorKindMainView, &c_);
  }
  // With the query's one parameter set to `value`.
  Err open_with(CatalogueItem* item, const char* value) {
    close();
    item_ = item;
    QB_TRY(cat_query_open(item_, &view_));
    RecordBuffer* parameters = nullptr;
    QB_TRY(recbuf_create(view_->root->parameters, &parameters));
    recbuf_set_nulls(parameters);
    FieldDesc* f = view_->root->parameters->fields;
    TypedValue v;
    FlexAnchor text;
    Err e = flex_strdup(value, &text);
    if (!e) e = field_parse_text(f, &v, kContentText, &text, 0, static_cast<int32_t>(std::strlen(value)));
    if (!e) e = recbuf_store_copy(f, parameters, &v);
    flex_free(&text).ignore();
    if (!e) e = cursor_open_on_table(view_->view, parameters, kLockNone, kCursorKindMainView, &c_);
    return recbuf_free(&parameters, e);
  }
  Err open_temporary(const std::string& sql) {
    CatalogueItem* item = nullptr;
    QB_TRY(cat_create_temp_item(h_->catalogue, nullptr, &item));
    QB_TRY(cat_query_set_sql(item, kModeUser, sql));
    return open(item);
  }
  void close() {
    if (c_) { EXPECT_FALSE(cursor_close(c_, Err())); }
    c_ = nullptr;
    if (item_) { EXPECT_FALSE(cat_query_release(item_, Err())); }
    item_ = nullptr;
  }
  QueryRun* run() const { return view_->root->runs->runs.back().get(); }
  // Every cursor reads a run shared with others (as kept results do),
  // even where it could sort or group its rows for itself.
  bool shared_runs_ = false;

  std::string row_at(int32_t request, int32_t* count = nullptr, Err* error = nullptr) {
    int32_t position = request, n = 0;
    Err e = cursor_locate(c_, &position, &n, nullptr);
    if (error)
      *error = e;
    else
      EXPECT_FALSE(e) << shop::outcome(e);
    if (count) *count = n;
    return e || position < 0 ? "" : cursor_rows::record_text(c_);
  }

  // The rows a slot of the file holds (a complete fill's note after them
  // not counted).
  uint32_t slot_records(int32_t slot) {
    TreeFile* tree = nullptr;
    uint32_t count = 0;
    EXPECT_FALSE(tree_file_of(h_->file, &tree));
    EXPECT_FALSE(index_record_count(tree, static_cast<uint32_t>(slot), &count));
    return count > 0 && slot_clean(slot) ? count - 1 : count;
  }
  bool slot_clean(int32_t slot) {
    TreeFile* tree = nullptr;
    bool clean = false;
    EXPECT_FALSE(tree_file_of(h_->file, &tree));
    EXPECT_FALSE(index_is_clean(tree, static_cast<uint32_t>(slot), &clean));
    return clean;
  }
  uint64_t file_changes() {
    TreeFile* tree = nullptr;
    EXPECT_FALSE(tree_file_of(h_->file, &tree));
    return tree->block_changes;
  }

  // Changes a stored query's text and writes the catalogue, then opens
  // the file again: queries that keep their rows are compiled anew then.
  void change_query(const char* name, const std::string& sql) {
    close();
    ASSERT_FALSE(cat_query_set_sql(cat_find_item_by_name(h_->catalogue, name), kModeUser, sql));
    ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
    ASSERT_FALSE(dbfile_flush(h_, Err()));
    reopen();
  }
  void reopen() {
    close();
    ASSERT_FALSE(dbfile_close(h_, Err()));
    h_ = nullptr;
    Err e = dbfile_open_ex(&h_, path_.c_str(), kKindDatabase, kTypeUnknown, false, true);
    ASSERT_FALSE(e) << shop::outcome(e);
    items_ = cat_find_table(h_->catalogue, cat_find_item_by_name(h_->catalogue, "Items")->number);
  }

  // Renames the record with the Id through a cursor over the table.
  void rename(int id, const char* name) {
    RecordCursor* c = nullptr;
    ASSERT_FALSE(cursor_open_on_table(items_, nullptr, kLockNone, kCursorKindTable, &c));
    int32_t position = id, count = 0;
    Err e = cursor_locate(c, &position, &count, nullptr);
    FieldDesc* f = items_->fields;
    while (!e && f && std::string(field_name(f)) != "Name") f = f->next;
    if (!e) e = cursor_set_mode(c, f, kStateEditing);
    TypedValue v;
    value_init_text(&v);
    if (!e) e = value_set_text(&v, name);
    if (!e) e = recbuf_store_copy(f, cursor_record_buffer(c), &v);
    value_release(kTypeText, &v, Err()).ignore();
    if (!e) e = cursor_set_mode(c, f, kStateFieldChanged);
    if (!e) e = cursor_change_state(c, kStateReading);
    e = cursor_close(c, e);
    ASSERT_FALSE(e) << shop::outcome(e);
  }

  TestDir dir_;
  std::string path_;
  DatabaseHandle* h_ = nullptr;
  TableDesc* items_ = nullptr;
  CatalogueItem* item_ = nullptr;
  CompiledView* view_ = nullptr;
  RecordCursor* c_ = nullptr;
};

// --- Kept in the query's own table ---------------------------------------------------

TEST_F(KeptResults, TheFirstRunGivesTheQueryATableAndFillsIt) {
  CatalogueItem* item = keeping("Kept join", kJoin);
  ASSERT_EQ(item->index_slot, -1);
  Err e = open(item);
  ASSERT_FALSE(e) << shop::outcome(e);
  const int32_t slot = item->index_slot;
  ASSERT_GE(slot, 3);
  EXPECT_EQ(cat_find_table(h_->catalogue, slot), nullptr) << "a slot no table has";
  EXPECT_TRUE(run()->kept);
  ASSERT_NE(run()->stored, nullptr);
  EXPECT_EQ(stored_rows_path(*run()->stored), path_) << "in the database, not a temporary file";
  EXPECT_EQ(slot_records(slot), static_cast<uint32_t>(kItems));
  EXPECT_TRUE(slot_clean(slot));
  EXPECT_EQ(c_->count, kItems);
  EXPECT_EQ(row_at(0), "0 n0 g0");
  EXPECT_EQ(row_at(1), "1 n1 -");
  EXPECT_EQ(row_at(kMoveLast), "2999 n2999 -");
  // A query that is not marked keeps no rows: they are stepped live.
  ASSERT_FALSE(open_temporary(kJoin));
  EXPECT_TRUE(!view_->root->runs || view_->root->runs->runs.empty());
  EXPECT_EQ(row_at(1), "1 n1 -");
}

TEST_F(KeptResults, ALaterRunReadsTheTableWhileItIsCurrent) {
  CatalogueItem* item = keeping("Kept join", kJoin);
  ASSERT_FALSE(open(item));
  const int32_t slot = item->index_slot;
  close();
  // Compiled afresh: the table is filled again, in the same slot.
  ASSERT_FALSE(open(item));
  EXPECT_EQ(item->index_slot, slot);
  EXPECT_EQ(c_->count, kItems);
  EXPECT_EQ(row_at(2), "2 n2 g1");
  EXPECT_EQ(row_at(kMoveLast), "2999 n2999 -");
  // Another kept query of the same file, filled meanwhile, leaves it current.
  CatalogueItem* other = keeping("Other", "Select Id From Items Where Id < 10");
  ASSERT_FALSE(open(other));
  EXPECT_NE(other->index_slot, slot);
  EXPECT_EQ(c_->count, 10);
  ASSERT_FALSE(open(item));
  EXPECT_EQ(row_at(kMoveLast), "2999 n2999 -");
}

TEST_F(KeptResults, ARecordWrittenOrTheQueryChangedFillsTheTableAgain) {
  CatalogueItem* item = keeping("Kept join", kJoin);
  ASSERT_FALSE(open(item));
  close();
  rename(4, "renamed");
  ASSERT_FALSE(open(item));
  EXPECT_EQ(row_at(4), "4 renamed g2");
  EXPECT_EQ(c_->count, kItems);
  close();
  // Another query in the same item: its rows, not the old ones.
  ASSERT_FALSE(cat_query_set_sql(item, kModeUser, "Select Id, Name From Items Where Grp = 3"));
  ASSERT_FALSE(open(item));
  EXPECT_EQ(c_->count, kItems / 50);
  EXPECT_EQ(row_at(0), "3 n3");
  EXPECT_EQ(slot_records(item->index_slot), static_cast<uint32_t>(kItems / 50));
}

TEST_F(KeptResults, TheTableStaysTheQuerysAcrossACloseAndReopen) {
  CatalogueItem* item = keeping("Kept join", kJoin);
  ASSERT_FALSE(open(item));
  const int32_t slot = item->index_slot;
  reopen();
  item = cat_find_item_by_name(h_->catalogue, "Kept join");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->index_slot, slot) << "the load keeps the slot";
  EXPECT_EQ(slot_records(slot), static_cast<uint32_t>(kItems)) << "its rows were not let go";
  // A new table does not take it.
  int32_t number = -1;
  ASSERT_FALSE(cat_next_table_number(h_->catalogue, &number));
  EXPECT_NE(number, slot);
  // The first run after the reopen reads the rows kept, right.
  ASSERT_FALSE(open(item));
  EXPECT_EQ(item->index_slot, slot);
  EXPECT_EQ(c_->count, kItems);
  EXPECT_EQ(row_at(kItems - 2), "2998 n2998 g24");
  EXPECT_EQ(slot_records(slot), static_cast<uint32_t>(kItems));
}

// Each record of Items looked at while filling is one progress report: a
// run that reads the kept rows looks at none.
TEST_F(KeptResults, AFreshRunReadsTheKeptRowsWithoutReadingTheTables) {
  CatalogueItem* item = keeping("Kept join", kJoin);
  ASSERT_FALSE(open(item));
  EXPECT_GE(g_polls, kItems) << "the first run reads every record";
  const uint64_t changes = file_changes();
  // Compiled afresh in the same run, and after a reopen.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) reopen();
    item = cat_find_item_by_name(h_->catalogue, "Kept join");
    g_polls = 0;
    ASSERT_FALSE(open(item));
    EXPECT_EQ(g_polls, 0) << "pass " << pass;
    EXPECT_TRUE(run()->kept);
    EXPECT_TRUE(run()->complete);
    EXPECT_EQ(c_->count, kItems);
    EXPECT_EQ(row_at(0), "0 n0 g0");
    EXPECT_EQ(row_at(1501), "1501 n1501 -");
    EXPECT_EQ(row_at(kMoveLast), "2999 n2999 -");
    if (pass == 0) {
      EXPECT_EQ(file_changes(), changes) << "nothing written";
    }
  }
  // A table the query does not read is written: the rows stay good.
  close();
  CatalogueItem* only_items = keeping("Items only", "Select Id, Name From Items Where Id < 100");
  ASSERT_FALSE(open(only_items));
  close();
  TableDesc* groups = cat_find_table(h_->catalogue, cat_find_item_by_name(h_->catalogue, "Groups")->number);
  blockfile_begin_update();
  Err e = bulk_fill::fill(groups, 1, [](int, std::vector<std::string>* v) { *v = {"99", "late"}; });
  ASSERT_FALSE(blockfile_end_update(std::move(e)));
  EXPECT_TRUE(slot_clean(only_items->index_slot));
  EXPECT_FALSE(slot_clean(item->index_slot)) << "the join reads Groups";
  reopen();
  g_polls = 0;
  ASSERT_FALSE(open(cat_find_item_by_name(h_->catalogue, "Items only")));
  EXPECT_EQ(g_polls, 0);
  EXPECT_EQ(c_->count, 100);
  g_polls = 0;
  ASSERT_FALSE(open(cat_find_item_by_name(h_->catalogue, "Kept join")));
  EXPECT_GE(g_polls, kItems) << "filled again";
  EXPECT_EQ(c_->count, kItems);
}

TEST_F(KeptResults, ARecordWrittenBeforeOrAfterAReopenFillsTheTableAgain) {
  CatalogueItem* item = keeping("Kept join", kJoin);
  ASSERT_FALSE(open(item));
  close();
  // Written while the query is not open: the slot is marked at the write.
  rename(7, "before");
  EXPECT_FALSE(slot_clean(item->index_slot));
  reopen();
  g_polls = 0;
  ASSERT_FALSE(open(cat_find_item_by_name(h_->catalogue, "Kept join")));
  EXPECT_GE(g_polls, kItems);
  EXPECT_EQ(row_at(7), "7 before -");
  close();
  // After a reopen, before the query is first run: the watch reads the
  // notes of the tables kept.
  reopen();
  rename(8, "after");
  item = cat_find_item_by_name(h_->catalogue, "Kept join");
  EXPECT_FALSE(slot_clean(item->index_slot));
  reopen();
  g_polls = 0;
  ASSERT_FALSE(open(cat_find_item_by_name(h_->catalogue, "Kept join")));
  EXPECT_GE(g_polls, kItems);
  EXPECT_EQ(row_at(8), "8 after g4");
  EXPECT_EQ(c_->count, kItems);
}

// A write rolled back takes its mark with it; the rows stay watched, and
// the next write marks them.
TEST_F(KeptResults, AWriteRolledBackLeavesTheRowsWatched) {
  CatalogueItem* item = keeping("Kept join", kJoin);
  ASSERT_FALSE(open(item));
  close();
  TableDesc* groups = cat_find_table(h_->catalogue, cat_find_item_by_name(h_->catalogue, "Groups")->number);
  blockfile_begin_update();
  Err e = bulk_fill::fill(groups, 1, [](int, std::vector<std::string>* v) { *v = {"97", "gone"}; });
  EXPECT_FALSE(e) << shop::outcome(e);
  EXPECT_FALSE(slot_clean(item->index_slot));
  e = blockfile_end_update(err_make(1, "ErNotImp", "rolled back"));
  EXPECT_TRUE(slot_clean(item->index_slot));
  rename(5, "later");
  EXPECT_FALSE(slot_clean(item->index_slot));
  g_polls = 0;
  ASSERT_FALSE(open(item));
  EXPECT_GE(g_polls, kItems);
  EXPECT_EQ(row_at(5), "5 later -");
}

TEST_F(KeptResults, AQueryChangedAfterAReopenFillsTheTableAgain) {
  CatalogueItem* item = keeping("Kept join", kJoin);
  ASSERT_FALSE(open(item));
  reopen();
  item = cat_find_item_by_name(h_->catalogue, "Kept join");
  ASSERT_FALSE(cat_query_set_sql(item, kModeUser, "Select Id, Name From Items Where Id >= 2990"));
  g_polls = 0;
  ASSERT_FALSE(open(item));
  EXPECT_GE(g_polls, kItems) << "the rows kept are not the changed query's";
}

// The table keeps the rows of one set of values, read back for the same
// values (after a reopen too) and filled anew for others; while a cursor
// reads them, a run with other values fills a temporary result instead.
TEST_F(KeptResults, AQueryWithParametersKeepsTheRowsOfItsLastValues) {
  CatalogueItem* item = keeping("By group", "Parameters Low Integer Select Id, Name From Items Where Grp = Low");
  ASSERT_FALSE(open_with(item, "3"));
  EXPECT_TRUE(run()->kept);
  EXPECT_EQ(c_->count, kItems / 50);
  EXPECT_EQ(row_at(1), "53 n53");
  close();
  g_polls = 0;
  ASSERT_FALSE(open_with(item, "3"));
  EXPECT_EQ(g_polls, 0) << "the same values: the rows kept";
  EXPECT_EQ(row_at(0), "3 n3");
  // Other values while this cursor reads the table: a temporary result.
  RecordCursor* first = c_;  // kept open, with its hold on the query
  c_ = nullptr;
  item_ = nullptr;
  ASSERT_FALSE(open_with(item, "4"));
  EXPECT_FALSE(run()->kept);
  EXPECT_EQ(row_at(0), "4 n4");
  int32_t position = 2, count = 0;
  ASSERT_FALSE(cursor_locate(first, &position, &count, nullptr));
  EXPECT_EQ(cursor_rows::record_text(first), "103 n103") << "the kept rows are not filled under a reader";
  EXPECT_FALSE(cursor_close(first, Err()));
  EXPECT_FALSE(cat_query_release(item, Err()));
  // Nobody reads them now: other values take the table.
  close();
  ASSERT_FALSE(open_with(item, "5"));
  EXPECT_TRUE(run()->kept);
  EXPECT_EQ(row_at(1), "55 n55");
  reopen();
  item = cat_find_item_by_name(h_->catalogue, "By group");
  g_polls = 0;
  ASSERT_FALSE(open_with(item, "5"));
  EXPECT_EQ(g_polls, 0) << "read back after a reopen";
  EXPECT_EQ(c_->count, kItems / 50);
  EXPECT_EQ(row_at(kMoveLast), "2955 n2955");
  g_polls = 0;
  ASSERT_FALSE(open_with(item, "3"));
  EXPECT_GT(g_polls, 0);
  EXPECT_EQ(row_at(0), "3 n3");
}

TEST_F(KeptResults, AKeptFillStoppedByEscapeLeavesTheTableMarkedIncomplete) {
  CatalogueItem* item = keeping("Kept join", kJoin);
  g_escape_at = 1500;
  Err e = open(item);
  EXPECT_STREQ(e.token(), "Escape") << shop::outcome(e);
  ASSERT_GE(item->index_slot, 3);
  EXPECT_FALSE(slot_clean(item->index_slot));
  close();
  g_escape_at = 0;
  ASSERT_FALSE(open(item));
  EXPECT_TRUE(slot_clean(item->index_slot));
  EXPECT_EQ(c_->count, kItems);
}

// A kept query that reads another stored query keeps its rows as one
// reading tables does: read back while nothing they come from changed,
// filled anew when a table below the inner query is written or the inner
// query is changed.
TEST_F(KeptResults, AQueryOverAnotherQueryReadsItsKeptRowsBack) {
  shop::stored_query(h_->catalogue, "Threes", "Select Id, Name, Grp From Items Where Grp = 3", false);
  CatalogueItem* item = keeping("Over inner", "Select Id, Name From Threes");
  g_polls = 0;
  Err e = open(item);
  ASSERT_FALSE(e) << shop::outcome(e);
  EXPECT_GT(g_polls, 0);
  EXPECT_EQ(c_->count, kItems / 50);
  EXPECT_EQ(row_at(1), "53 n53");
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) reopen();
    item = cat_find_item_by_name(h_->catalogue, "Over inner");
    g_polls = 0;
    ASSERT_FALSE(open(item));
    EXPECT_EQ(g_polls, 0) << "pass " << pass;
    EXPECT_EQ(c_->count, kItems / 50);
    EXPECT_EQ(row_at(1), "53 n53");
  }
  // A record of the table below the other query written, after a reopen.
  reopen();
  rename(103, "renamed");
  reopen();
  g_polls = 0;
  ASSERT_FALSE(open(cat_find_item_by_name(h_->catalogue, "Over inner")));
  EXPECT_GE(g_polls, kItems) << "filled again";
  EXPECT_EQ(row_at(2), "103 renamed");
  // The other query changed (the same columns): its rows, not the old ones.
  change_query("Threes", "Select Id, Name, Grp From Items Where Grp = 4");
  g_polls = 0;
  ASSERT_FALSE(open(cat_find_item_by_name(h_->catalogue, "Over inner")));
  EXPECT_GE(g_polls, kItems);
  EXPECT_EQ(row_at(1), "54 n54");
  reopen();
  g_polls = 0;
  ASSERT_FALSE(open(cat_find_item_by_name(h_->catalogue, "Over inner")));
  EXPECT_EQ(g_polls, 0) << "the changed query's rows kept";
  EXPECT_EQ(row_at(1), "54 n54");
  EXPECT_EQ(c_->count, kItems / 50);
}

// The same through a query that reads a query, and a join of a query with
// a table.
TEST_F(KeptResults, QueriesTwoDeepAndJoinedReadTheirKeptRowsBack) {
  shop::stored_query(h_->catalogue, "Threes", "Select Id, Name, Grp From Items Where Grp = 3", false);
  shop::stored_query(h_->catalogue, "Small threes", "Select Id, Name, Grp From Threes Where Id < 1000", false);
  keeping("Deep", "Select Name From Small threes");
  keeping("Joined", "Select Small threes.Id, Groups.Label From Small threes Left Join Groups On "
                    "Small threes.Grp = Groups.Grp");
  for (int pass = 0; pass < 3; ++pass) {
    if (pass == 1) reopen();
    g_polls = 0;
    Err e = open(cat_find_item_by_name(h_->catalogue, "Deep"));
    ASSERT_FALSE(e) << shop::outcome(e);
    const int32_t rows = pass == 2 ? 10 : 20;
    EXPECT_EQ(c_->count, rows);
    EXPECT_EQ(row_at(kMoveLast), pass == 2 ? "n453" : "n953");
    e = open(cat_find_item_by_name(h_->catalogue, "Joined"));
    ASSERT_FALSE(e) << shop::outcome(e);
    EXPECT_EQ(c_->count, rows);
    EXPECT_EQ(row_at(0), "3 -");
    EXPECT_EQ(row_at(1), "53 -");
    if (pass == 0) { EXPECT_GT(g_polls, 0); }
    if (pass == 1) { EXPECT_EQ(g_polls, 0) << "both read back"; }
    if (pass == 1) {
      // The middle query changed: both fill again.
      change_query("Small threes", "Select Id, Name, Grp From Threes Where Id < 500");
    }
    // Both filled again: each reads at least the 500 records of its key
    // range (Id < 500), not the whole table.
    if (pass == 2) { EXPECT_GE(g_polls, 2 * 500) << "both filled again"; }
    if (pass == 2) { EXPECT_LT(g_polls, 2 * kItems) << "only the key range read"; }
  }
}

// --- Filled in the background --------------------------------------------------------

// A record window steps a plain join live and counts it in the background;
// with DISTINCT (the same rows: each has its own Id, which leads the
// columns, so the same order too) the join's rows, read by cursors that
// share runs, fill a run in the background instead.
const char* const kDistinctJoin =
    "Select Distinct Items.Id, Items.Name, Groups.Label From Items Left Join Groups On Items.Grp = Groups.Grp";

class BackgroundFill : public KeptResults {
 protected:
  // The runs filled in the background are those shared by cursors: a
  // record window's cursor over the DISTINCT join would sort its rows for
  // itself.
  void SetUp() override {
    KeptResults::SetUp();
    run_fill_fake::install(true);
    shared_runs_ = true;
  }
  Err open_in_background(const std::function<Err()>& opener) {
    const RunFillBackgroundScope background;
    return opener();
  }
  // Runs the step asked for once; false when it has no more to do.
  bool step() {
    auto& steps = run_fill_fake::steps();
    if (steps.empty()) return false;
    bool more = false;
    Err e = steps.front()(&more);
    if (!more) steps.erase(steps.begin());
    return more && !e;
  }
  int32_t found() const { return run()->stored ? stored_rows_count(*run()->stored) : -1; }
};

TEST_F(BackgroundFill, ACursorOpensOnTheRowsFoundSoFarAndTheyArriveStepByStep) {
  ASSERT_FALSE(open_in_background([&] { return open_temporary(kDistinctJoin); }));
  ASSERT_EQ(run_fill_fake::steps().size(), 1u);
  EXPECT_TRUE(query_run_filling(*run()));
  EXPECT_EQ(found(), 0);
  EXPECT_EQ(c_->count, 0);
  // Each step ends once 500 ticks have passed (one tick a row here), with
  // no progress shown.
  g_polls = 0;
  ASSERT_TRUE(step());
  const int32_t first = found();
  EXPECT_GE(first, 400);
  EXPECT_LE(first, 500);
  EXPECT_EQ(g_polls, 0);
  ASSERT_TRUE(step());
  EXPECT_GT(found(), first);
  // A reader within the rows found takes them without waiting.
  int32_t count = 0;
  EXPECT_EQ(row_at(10, &count), "10 n10 g5");
  EXPECT_EQ(g_polls, 0);
  EXPECT_EQ(count, found());
  // Past them it waits, progress shown, for the row it asked for only.
  EXPECT_EQ(row_at(2000, &count), "2000 n2000 g0");
  EXPECT_GT(g_polls, 0);
  EXPECT_LT(found(), kItems);
  EXPECT_TRUE(query_run_filling(*run()));
  // The rest in the background, to the end.
  while (step()) {
  }
  EXPECT_FALSE(query_run_filling(*run()));
  EXPECT_TRUE(run()->complete);
  EXPECT_EQ(row_at(kMoveLast, &count), "2999 n2999 -");
  EXPECT_EQ(count, kItems);
  EXPECT_TRUE(run_fill_fake::steps().empty());
}

std::vector<int>& g_percents() {
  static std::vector<int> kept;
  return kept;
}
Err recording_poll(int percent) {
  g_percents().push_back(percent);
  return Err();
}

// A reader waiting for a row is shown the rows found since it began to
// wait against the rows the query is expected to give: the first table's
// records for a join, a tenth of them below a filter, doubled whenever
// the rows found pass the estimate.
TEST_F(BackgroundFill, AWaitingReaderIsShownTheRowsFoundAgainstTheEstimate) {
  struct Case {
    const char* sql;
    int64_t estimate;
    int32_t wait_for;
  };
  const Case cases[] = {{kDistinctJoin, kItems, 2000},
                         {"Select Distinct Name, Grp From Items Where Grp < 25", kItems / 10, 1400}};
  for (const Case& c : cases) {
    close();
    ASSERT_FALSE(open_in_background([&] { return open_temporary(c.sql); }));
    ASSERT_TRUE(step());
    const int64_t start = found();
    RequestLinkHooks hooks;
    hooks.escape_poll = recording_poll;
    storage_set_request_link_hooks(hooks);
    g_percents().clear();
    EXPECT_NE(row_at(c.wait_for), "");
    hooks.escape_poll = counting_poll;
    storage_set_request_link_hooks(hooks);
    const int64_t end = found();
    // One report a row found, then 100 and 101.
    const std::vector<int>& seen = g_percents();
    ASSERT_EQ(static_cast<int64_t>(seen.size()), end - start + 2) << c.sql;
    EXPECT_EQ(seen[seen.size() - 2], 100);
    EXPECT_EQ(seen.back(), 101);
    int64_t estimate = c.estimate;
    for (int64_t k = 0; k < end - start; ++k) {
      const int64_t count = start + k + 1;
      while (count > estimate) estimate *= 2;
      EXPECT_EQ(seen[static_cast<size_t>(k)], std::min<int64_t>((count - start) * 100 / (estimate - start), 99))
          << c.sql << " row " << count;
    }
    while (step()) {
    }
  }
}

TEST_F(BackgroundFill, MovingToTheLastRowWaitsForTheWholeRun) {
  ASSERT_FALSE(open_in_background([&] { return open_temporary(kDistinctJoin); }));
  int32_t count = 0;
  EXPECT_EQ(row_at(kMoveLast, &count), "2999 n2999 -");
  EXPECT_EQ(count, kItems);
  EXPECT_TRUE(run()->complete);
  EXPECT_FALSE(step()) << "nothing left for the background";
}

TEST_F(BackgroundFill, EscapeStopsTheFillAndItsReadersAreGivenIt) {
  ASSERT_FALSE(open_in_background([&] { return open_temporary(kDistinctJoin); }));
  ASSERT_TRUE(step());
  const int32_t first = found();
  run_fill_cancel(run());
  EXPECT_FALSE(query_run_filling(*run()));
  EXPECT_FALSE(run()->complete);
  EXPECT_STREQ(run()->failure.token(), "Escape");
  EXPECT_FALSE(step()) << "a stopped fill has no more steps";
  // The rows found stay readable; past them the reader gets the kept error.
  EXPECT_EQ(row_at(first - 1), std::to_string(first - 1) + " n" + std::to_string(first - 1) + " " +
                                   ((first - 1) % 50 % 2 ? "-" : "g" + std::to_string((first - 1) % 50 / 2)));
  Err e;
  row_at(first + 10, nullptr, &e);
  EXPECT_STREQ(e.token(), "Escape") << shop::outcome(e);
  // The next cursor (outside a record window: stepped live) reads every row.
  RecordCursor* other = nullptr;
  ASSERT_FALSE(cursor_open_on_table(view_->view, nullptr, kLockNone, kCursorKindMainView, &other));
  int32_t whole = 0;
  ASSERT_FALSE(cursor_get_position(other, nullptr, &whole, nullptr, nullptr));
  EXPECT_EQ(whole, kItems);
  EXPECT_FALSE(cursor_close(other, Err()));
}

TEST_F(BackgroundFill, EscapeWhileWaitingStopsTheFill) {
  ASSERT_FALSE(open_in_background([&] { return open_temporary(kDistinctJoin); }));
  ASSERT_TRUE(step());
  g_polls = 0;
  g_escape_at = 100;
  Err e;
  row_at(2500, nullptr, &e);
  EXPECT_STREQ(e.token(), "Escape") << shop::outcome(e);
  EXPECT_FALSE(query_run_filling(*run()));
  EXPECT_STREQ(run()->failure.token(), "Escape");
  EXPECT_FALSE(step());
  g_escape_at = 0;
  row_at(2500, nullptr, &e);
  EXPECT_STREQ(e.token(), "Escape") << "kept for the reader";
}

TEST_F(BackgroundFill, ClosingTheLastReaderStopsTheFillAndItsFileGoes) {
  ASSERT_FALSE(open_in_background([&] { return open_temporary(kDistinctJoin); }));
  ASSERT_TRUE(step());
  const std::string path = stored_rows_path(*run()->stored);
  std::shared_ptr<QueryRun> held = view_->root->runs->runs.back();
  close();
  EXPECT_FALSE(query_run_filling(*held));
  EXPECT_FALSE(held->complete);
  EXPECT_FALSE(step());
  held.reset();
  FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_EQ(f, nullptr) << path;
  if (f) std::fclose(f);
}

TEST_F(BackgroundFill, ARecordWrittenWhileFillingStopsTheFillWithItsReason) {
  ASSERT_FALSE(open_in_background([&] { return open_temporary(kDistinctJoin); }));
  ASSERT_TRUE(step());
  rename(2500, "late");
  EXPECT_FALSE(step());
  EXPECT_STREQ(run()->failure.token(), "RunChanged");
  Err e;
  row_at(kMoveLast, nullptr, &e);
  EXPECT_STREQ(e.token(), "RunChanged") << shop::outcome(e);
  EXPECT_FALSE(std::string(e.text()).empty());
}

TEST_F(BackgroundFill, AKeptResultFillsInTheBackgroundAndIsCleanOnlyWhenWhole) {
  CatalogueItem* item = keeping("Kept join", kJoin);
  ASSERT_FALSE(open_in_background([&] { return open(item); }));
  ASSERT_TRUE(run()->kept);
  ASSERT_TRUE(step());
  EXPECT_FALSE(slot_clean(item->index_slot));
  EXPECT_EQ(row_at(3), "3 n3 -");
  while (step()) {
  }
  EXPECT_TRUE(slot_clean(item->index_slot));
  EXPECT_EQ(slot_records(item->index_slot), static_cast<uint32_t>(kItems));
  close();
  ASSERT_FALSE(open(item));
  EXPECT_EQ(c_->count, kItems);
  EXPECT_EQ(row_at(kMoveLast), "2999 n2999 -");
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A record window's cursor over a grouping whose groups come together (by
// the table's leading Integer key) groups its rows for itself: the first
// group at once, from the first records alone, the count found between
// the user's own work by a grouping of its own, and no run filled.
TEST_F(BackgroundFill, AWindowsGroupsComeAtOnceAndTheirCountInTheBackground) {
  shared_runs_ = false;
  ASSERT_FALSE(open_in_background([&] { return open_temporary("Select Id, Count(*) From Items Group By Id"); }));
  EXPECT_TRUE(view_->root->runs == nullptr || view_->root->runs->runs.empty()) << "no run filled";
  QueryCursorState* state = query_cursor_state(c_);
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->own_steps);
  ASSERT_NE(state->counting, nullptr) << "the groups are counted in the background";
  ASSERT_EQ(run_fill_fake::steps().size(), 1u);
  int32_t count = 0;
  EXPECT_EQ(row_at(kMoveFirst, &count), "0 1");
  EXPECT_LT(count, 10) << "the first group came from the first records";
  EXPECT_LT(state->source->row_count(), 10) << "the window's own groups: as far as it read";
  while (step()) {
  }
  EXPECT_TRUE(state->counting->whole);
  EXPECT_EQ(state->counting->found, kItems);
  int32_t whole = 0;
  ASSERT_FALSE(cursor_get_position(c_, nullptr, &whole, nullptr, nullptr));
  EXPECT_EQ(whole, kItems);
  EXPECT_LT(state->source->row_count(), 10) << "counting read no group of the window's";
  EXPECT_EQ(row_at(kMoveLast, &count), "2999 1");
  EXPECT_EQ(count, kItems);
}

// The same groups through any other cursor: its whole count is every
// group, though it has read only the first (it was the groups read so
// far).
TEST_F(BackgroundFill, TheWholeCountOfGroupsGivenAsTheyEndIsEveryGroup) {
  shared_runs_ = false;
  ASSERT_FALSE(open_temporary("Select Id, Count(*) From Items Group By Id"));
  EXPECT_EQ(row_at(kMoveFirst), "0 1");
  int32_t whole = 0;
  ASSERT_FALSE(cursor_get_position(c_, nullptr, &whole, nullptr, nullptr));
  EXPECT_EQ(whole, kItems);
  EXPECT_EQ(row_at(kMoveNext), "1 1");
}

}  // namespace QB_FILE_NS
