// A sort over a large table, as a person runs it: F6 opens the sort view, a
// click under a field makes it the key, and the tool column's Sort now
// shows the records in order.  The window's cursor sorts the rows for
// itself (each kept as its record's place, no copy of the rows and no run
// shared with other readers), shows the first in order and knows its
// count.  Records edited through the window are stored: a field that
// orders nothing stays in its place, a field the sort orders by moves its
// record among the others and the window stays on it; both are read back
// from the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dbwindows/views/document_window.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"
#include "recordsets/cursors/query_cursor_state.h"
#include "storage/cursors/record_cursor.h"

namespace QB_FILE_NS {

constexpr int kRecords = 30000;

// The name of record k (0 up): the names in another order than the records.
int name_number(int k) { return static_cast<int>((static_cast<int64_t>(k) * 7919 + 12345) % kRecords); }

// What the window's cursor reads: a run shared with others, or rows of its
// own (-1 fields: no query cursor).
struct CursorKind {
  int run = -1;
  int own = -1;
  int counting = -1;
};
CursorKind cursor_kind(e2e::Driver& d) {
  return d.on_main([] {
    CursorKind k;
    DocumentWindow* w = e2e::active_window();
    auto* c = w && w->view ? static_cast<RecordCursor*>(w->view->cursor) : nullptr;
    QueryCursorState* s = query_cursor_state(c);
    if (!s) return k;
    k.run = s->run != nullptr;
    k.own = s->own_steps;
    k.counting = s->counting != nullptr;
    return k;
  });
}

std::string icon_shown(e2e::Driver& d, int icon) {
  return d.on_main([icon] {
    DocumentWindow* w = e2e::active_window();
    const char* t = w ? wimp_get_icon_text(w->handle, icon) : nullptr;
    return std::string(t ? t : "");
  });
}

TEST(SortedWindow, ShowsTheFirstInOrderFromRowsOfItsOwnAndStoresEditsThroughIt) {
  e2e::Session s("sorted_window");
  std::string csv = "Name,Qty\n";
  int first_id = -1, second_id = -1;
  for (int k = 0; k < kRecords; ++k) {
    char line[40];
    const int n = name_number(k);
    std::snprintf(line, sizeof line, "Item%05d,%d\n", n, k);
    csv += line;
    if (n == 0) first_id = k + 1;
    if (n == 1) second_id = k + 1;
  }
  ASSERT_GT(first_id, 1) << "the first in order is not the first record";
  const std::string file = s.make_database("Stock.qb1", csv);
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.click_frame("Qty");
    d.key(Qt::Key_F6);
    d.wait_until("the sort view", [] { return e2e::active_view_kind() == 4; });
    d.settle();
    d.click_frame("Name");
    d.settle();
    EXPECT_EQ(d.shown("Name"), "1 A-Z");
    // Sort now.
    d.click_control("1101");
    d.wait_until("the records", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    d.snapshot("sorted_window_first.png");
    EXPECT_EQ(d.shown("Name"), "Item00000");
    const CursorKind kind = cursor_kind(d);
    EXPECT_EQ(kind.run, 0) << "no run of the rows is filled";
    EXPECT_EQ(kind.own, 1) << "the cursor sorts its rows for itself";
    EXPECT_EQ(kind.counting, 0) << "the sort found the count: nothing left to count";
    EXPECT_EQ(icon_shown(d, 7), std::to_string(kRecords));
    // A field the sort does not order by, typed in the first record.
    d.click_frame_along("Qty", 0.05);
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("-5");
    d.key(Qt::Key_Return);
    d.settle();
    // Next and back: the second in order, then the first with its new value.
    d.click_control("1104");
    d.settle();
    EXPECT_EQ(d.shown("Name"), "Item00001");
    d.click_control("1102");
    d.settle();
    EXPECT_EQ(d.shown("Name"), "Item00000");
    EXPECT_EQ(d.shown("Qty"), "-5");
    EXPECT_EQ(icon_shown(d, 3), "1");
    // The second's name changed to one sorted last: the window stays on the
    // record, now the last of the rows.
    d.click_control("1104");
    d.settle();
    d.click_frame_along("Name", 0.05);
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("Zulu");
    d.key(Qt::Key_Return);
    d.settle();
    // Previous from there: the row before the last.
    d.click_control("1102");
    d.settle();
    EXPECT_EQ(d.shown("Name"), "Item29999");
    d.click_control("1104");
    d.settle();
    EXPECT_EQ(d.shown("Name"), "Zulu");
    EXPECT_EQ(icon_shown(d, 3), std::to_string(kRecords));
    EXPECT_EQ(icon_shown(d, 7), std::to_string(kRecords));
    // From the first: the renamed record left its place.
    d.click_control("1101");
    d.settle();
    d.click_control("1104");
    d.settle();
    EXPECT_EQ(d.shown("Name"), "Item00002");
    const CursorKind after = cursor_kind(d);
    EXPECT_EQ(after.run, 0);
    EXPECT_EQ(after.own, 1);
    d.snapshot("sorted_window_last.png");
    d.menu("File > Exit");
    d.wait_for_end();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(e2e::stored_cell(file, std::to_string(first_id), "Qty"), "-5");
  EXPECT_EQ(e2e::stored_cell(file, std::to_string(first_id), "Name"), "Item00000");
  EXPECT_EQ(e2e::stored_cell(file, std::to_string(second_id), "Name"), "Zulu");
}

}  // namespace QB_FILE_NS
