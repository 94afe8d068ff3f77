// A record window over a query: the window opens at once on its first
// row, stepped from the table with no row kept, its count grows as the
// desktop's idle turns count the rows, and it counts every row once the
// count is whole; a sorted query's window sorts its own rows as it opens.
// Picture: winshots/run_fill_half.png (the rows half counted).
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/queries/run_fill_idle.h"
#include "desktop/core/handlers.h"
#include "desktop/core/progress.h"
#include "desktop/core/shell_hooks.h"
#include "host/text/messages.h"
#include "recordsets/cursors/query_cursor_state.h"
#include "recordsets/cursors/run_fill.h"
#include "recordviews/queries/query_runs.h"
#include "stock_database.h"
#include "storage/files/update_bracket.h"
#include "support/record_window_fixture.h"
#include "support/run_fill_fake.h"

namespace QB_FILE_NS {

constexpr int kRows = 2000;

class RunFillWindow : public RecordWindowTest {
 public:
  void SetUp() override {
    start_desktop();
    const std::string path = make_stock_database("run_fill_window.qb1");
    add_rows(path);
    open(path);
    run_fill_fake::install(false);
  }
  void TearDown() override {
    close_windows();
    run_fill_fake::uninstall();
  }
  // Many more records, Item0000 up, their Qty their number.
  static void add_rows(const std::string& path) {
    DatabaseHandle* h = nullptr;
    ASSERT_TRUE(dbfile_open(&h, path.c_str(), kKindDatabase).ok());
    TableDesc* table = h->catalogue->tables;
    while (table && !table->fields) table = table->next;
    ASSERT_NE(table, nullptr);
    size_t own = 0;
    for (FieldDesc* f = field_first(table); f && std::string(field_name(f)) != "Item"; f = field_next(f)) ++own;
    RecordCursor* c = nullptr;
    ASSERT_TRUE(cursor_open_on_table(table, nullptr, kLockNone, table_cursor_kind(table), &c).ok());
    blockfile_begin_update();
    Err e;
    for (int k = 0; k < kRows && !e; ++k) {
      char item[16];
      std::snprintf(item, sizeof item, "Item%04d", k);
      const std::string qty = std::to_string(k + 10);
      std::vector<const char*> texts(own, nullptr);
      texts.push_back(item);
      texts.push_back(qty.c_str());
      e = cursortest::add_record(c, texts);
    }
    e = blockfile_end_update(std::move(e));
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_TRUE(cursor_close(c, Err()).ok());
    ASSERT_TRUE(dbfile_close(h, dbfile_flush(h, Err())).ok());
  }
  static void idle_turn() {
    WimpEvent idle{};
    idle.word[0] = wimp::kNull;
    int claimed = 0;
    ASSERT_TRUE(wind_process_event(&idle, &claimed).ok());
  }
  Err show(const char* sql) {
    Err e = dbview_run_statement(w_, sql);
    if (!e) e = dbwin_refresh(w_, kMoveCurrent);
    return e;
  }
};

TEST_F(RunFillWindow, TheWindowShowsTheRowsAsTheyArrive) {
  run_fill_fake::install(true);
  Err e = show("SELECT Item, Qty FROM Stock WHERE Qty >= 10");
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_EQ(run_fill_fake::steps().size(), 1u) << "the rows are counted in the background";
  const int32_t at_open = count();
  EXPECT_LT(at_open, 50) << "the window did not wait for the whole count";
  QueryCursorState* state = query_cursor_state(static_cast<RecordCursor*>(w_->view->cursor));
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->run, nullptr) << "the rows are stepped from the table, none kept";
  EXPECT_TRUE(state->source->live());
  // Two idle turns: about half of the rows.
  for (int turn = 0; turn < 2; ++turn) {
    bool more = false;
    ASSERT_TRUE(run_fill_fake::steps().front()(&more).ok());
    ASSERT_TRUE(more);
  }
  ASSERT_TRUE(dbwin_refresh(w_, kMoveCurrent).ok());
  const int32_t half = count();
  EXPECT_GT(half, 800);
  EXPECT_LT(half, 1100);
  ASSERT_TRUE(dbwin_refresh(w_, 5).ok());
  EXPECT_EQ(shown("Item"), "Item0005");
  picture("run_fill_half.png");
  // The last record: the window reads on to it.
  ASSERT_TRUE(dbwin_refresh(w_, kMoveLast).ok());
  EXPECT_EQ(shown("Item"), "Item1999");
  EXPECT_EQ(count(), kRows);
  EXPECT_EQ(state->run, nullptr);
}

// A sorted query's rows are all found before the first in their order:
// the window's cursor sorts them for itself as it opens, keeping each row
// as its record's place (no run, no copy of the rows), shows the first at
// once and knows its count, so nothing is left to count in the background.
TEST_F(RunFillWindow, ASortedQuerysWindowSortsItsOwnRowsAndKnowsItsCount) {
  run_fill_fake::install(true);
  Err e = show("SELECT Item, Qty FROM Stock WHERE Qty >= 10 ORDER BY Qty DESC");
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_TRUE(run_fill_fake::steps().empty()) << "the sort found the count";
  QueryCursorState* state = query_cursor_state(static_cast<RecordCursor*>(w_->view->cursor));
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->run, nullptr) << "no run of the rows is filled";
  EXPECT_TRUE(state->own_steps);
  EXPECT_EQ(state->counting, nullptr);
  EXPECT_EQ(shown("Item"), "Item1999");
  EXPECT_EQ(count(), kRows);
  ASSERT_TRUE(dbwin_refresh(w_, 7).ok());
  EXPECT_EQ(shown("Item"), "Item1992");
  ASSERT_TRUE(dbwin_refresh(w_, kMoveLast).ok());
  EXPECT_EQ(shown("Item"), "Item0000");
  EXPECT_EQ(count(), kRows);
  EXPECT_EQ(state->run, nullptr);
}

// Escape in the window stops the count of its rows: the window counts the
// rows counted so far (picture: winshots/run_fill_escaped.png), still
// reads on past them from the tables, and the next Escape is the window's
// as before.
TEST_F(RunFillWindow, EscapeStopsTheCountAndTheWindowShowsTheRowsCounted) {
  run_fill_fake::install(true);
  Err e = show("SELECT Item, Qty FROM Stock WHERE Qty >= 10");
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_EQ(run_fill_fake::steps().size(), 1u);
  bool more = false;
  ASSERT_TRUE(run_fill_fake::steps().front()(&more).ok());
  ASSERT_TRUE(more);
  auto* c = static_cast<RecordCursor*>(w_->view->cursor);
  QueryCursorState* state = query_cursor_state(c);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->run, nullptr) << "the rows are stepped from the table, none kept";
  std::shared_ptr<LiveRowsCount> counting = state->counting;
  ASSERT_NE(counting, nullptr);
  ASSERT_NE(counting->counter, nullptr);
  ASSERT_TRUE(key(27).ok());
  EXPECT_EQ(counting->counter, nullptr);
  EXPECT_FALSE(counting->whole);
  // No more turns for it.
  more = true;
  ASSERT_TRUE(run_fill_fake::steps().front()(&more).ok());
  EXPECT_FALSE(more);
  const int32_t found = count();
  EXPECT_GT(found, 400);
  EXPECT_LT(found, kRows);
  ASSERT_TRUE(dbwin_refresh(w_, 5).ok());
  EXPECT_EQ(shown("Item"), "Item0005");
  ASSERT_TRUE(dbwin_refresh(w_, found - 1).ok());
  char last[16];
  std::snprintf(last, sizeof last, "Item%04d", found - 1);
  EXPECT_EQ(shown("Item"), last);
  EXPECT_EQ(count(), found) << "the rows counted so far, no more";
  picture("run_fill_escaped.png");
  // Past the rows counted: the window reads on from the table.
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  char next[16];
  std::snprintf(next, sizeof next, "Item%04d", found);
  EXPECT_EQ(shown("Item"), next);
  EXPECT_EQ(count(), found + 1);
  // Nothing under way now: Escape is not the count's.
  EXPECT_FALSE(dbwin_stop_run_fill(w_));
}

// The desktop's own scheduler: idle turns count the rows while the user
// works, then stop asking for turns.
TEST_F(RunFillWindow, IdleTurnsFillTheRunToItsEnd) {
  dbwin_install_run_fill_scheduler();
  Err e = show("SELECT Item, Qty FROM Stock WHERE Qty >= 10");
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(dbwin_run_fills_pending(), 1);
  EXPECT_LT(count(), kRows);
  for (int turns = 0; turns < 50 && dbwin_run_fills_pending() > 0; ++turns) {
    WimpEvent idle{};
    idle.word[0] = wimp::kNull;
    int claimed = 0;
    ASSERT_TRUE(wind_process_event(&idle, &claimed).ok());
  }
  EXPECT_EQ(dbwin_run_fills_pending(), 0);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveCurrent).ok());
  EXPECT_EQ(count(), kRows);
}

// While the desktop's idle turns count the rows, the status bar shows the
// share of the table read, growing, and "Ready" once the count is whole.
TEST_F(RunFillWindow, IdleTurnsShowTheShareFoundInTheStatusBar) {
  dbwin_install_run_fill_scheduler();
  hourglass_reset();
  shell_record().status_text.clear();
  Err e = show("SELECT Item, Qty FROM Stock WHERE Qty >= 10");
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_EQ(dbwin_run_fills_pending(), 1);
  std::vector<int> shares;
  for (int turns = 0; turns < 50 && dbwin_run_fills_pending() > 0; ++turns) {
    idle_turn();
    const std::string& text = shell_record().status_text;
    const std::string prefix = std::string(msgs_lookup("RunFillPct")) + " ";
    if (dbwin_run_fills_pending() > 0) {
      ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
      shares.push_back(std::atoi(text.c_str() + prefix.size()));
    }
  }
  EXPECT_EQ(dbwin_run_fills_pending(), 0);
  ASSERT_GE(shares.size(), 2u) << "the run took several turns";
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  EXPECT_GT(shares.back(), shares.front());
  EXPECT_LT(shares.back(), 100);
  EXPECT_EQ(shell_record().status_text, msgs_lookup("IdleText"));
  EXPECT_TRUE(boxes_.empty());
}

// A count that fails in the background shows its failure at once, though
// nobody moved past the rows found; the window meets it again on that row.
TEST_F(RunFillWindow, AFillFailingInTheBackgroundShowsItsFailureAtOnce) {
  dbwin_install_run_fill_scheduler();
  hourglass_reset();
  // Item1500's Qty is 1510: the condition divides by zero there.
  Err e = show("SELECT Item, Qty FROM Stock WHERE Qty Div (Qty - 1510) >= 0");
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_EQ(dbwin_run_fills_pending(), 1);
  for (int turns = 0; turns < 50 && dbwin_run_fills_pending() > 0; ++turns) idle_turn();
  EXPECT_EQ(dbwin_run_fills_pending(), 0);
  ASSERT_EQ(boxes_.size(), 1u) << "shown once, when the fill failed";
  EXPECT_NE(boxes_[0].find(err_make(1, "ErDivByZero").text()), std::string::npos) << boxes_[0];
  EXPECT_EQ(shell_record().status_text, msgs_lookup("IdleText"));
  // The rows found stay; past them, the kept failure.
  ASSERT_TRUE(dbwin_refresh(w_, kMoveCurrent).ok());
  const int32_t found = count();
  EXPECT_GT(found, 0);
  EXPECT_LT(found, 1500);
  ASSERT_TRUE(dbwin_refresh(w_, found - 1).ok());
  e = dbwin_refresh(w_, kMoveNext);
  EXPECT_STREQ(e.token(), "ErDivByZero") << e.text();
}

}  // namespace QB_FILE_NS
