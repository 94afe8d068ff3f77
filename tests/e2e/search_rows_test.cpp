// A search over a large table, as a person runs it: a pattern typed into
// the search view and the search run from the window's tool column.  The
// window shows the first record found at once, stepped from the table: the
// cursor has read only the rows it showed and keeps none of them, and the
// whole count arrives afterwards, found between the user's own work, while
// the cursor still stands near the first row.  Stepping on then shows the
// records that follow, read from the table.
#include <gtest/gtest.h>

#include <QWidget>

#include <cstdio>
#include <cstring>
#include <string>

#include "dbwindows/views/document_window.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "e2e/harness.h"
#include "fields/field_desc.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "platform/qt/host_window_qt.h"
#include "recordsets/cursors/query_cursor_state.h"
#include "storage/cursors/record_cursor.h"

namespace QB_FILE_NS {

constexpr int kRecords = 30000;

// What the window's cursor has read: whether it reads a run, and the rows
// its own source has stepped to (-1: no query cursor).
struct CursorRead {
  bool run = false;
  bool live = false;
  int32_t stepped = -1;
};
CursorRead cursor_read(e2e::Driver& d) {
  return d.on_main([] {
    CursorRead r;
    DocumentWindow* w = e2e::active_window();
    auto* c = w && w->view ? static_cast<RecordCursor*>(w->view->cursor) : nullptr;
    QueryCursorState* s = query_cursor_state(c);
    if (!s) return r;
    r.run = s->run != nullptr;
    r.live = s->source->live();
    r.stepped = s->source->row_count();
    return r;
  });
}

// The record count the window shows (on the main thread).
std::string count_shown() {
  DocumentWindow* w = e2e::active_window();
  const char* t = w ? wimp_get_icon_text(w->handle, 7) : nullptr;
  return std::string(t ? t : "");
}

TEST(SearchRows, TheFirstRecordFoundShowsBeforeTheRowsAreCounted) {
  e2e::Session s("search_rows");
  std::string csv = "Name,Qty\n";
  for (int k = 0; k < kRecords; ++k) {
    char line[40];
    std::snprintf(line, sizeof line, "Item%05d,%d\n", k, k);
    csv += line;
  }
  const std::string file = s.make_database("Stock.qb1", csv);
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("Query > Search...");
    d.wait_until("the search view", [] { return e2e::active_view_kind() == 5; });
    d.settle();
    d.click_frame("Name");
    d.type("\"Item0*\"");
    d.settle();
    d.snapshot("search_rows_pattern.png");
    // Run: the tool column's search button.
    d.click_control("1108");
    d.settle();
    d.snapshot("search_rows_run.png");
    d.wait_until("the records found", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    EXPECT_EQ(d.shown("Name"), "Item00000");
    const CursorRead first = cursor_read(d);
    EXPECT_FALSE(first.run) << "no run of the rows is filled";
    EXPECT_TRUE(first.live);
    EXPECT_LT(first.stepped, 100) << "the cursor read only the rows it showed";
    // The whole count arrives between the user's own work, without the
    // cursor reading the rows.
    const std::string all = "10000";
    d.wait_until("every record counted", [&] { return count_shown() == all; });
    d.snapshot("search_rows_counted.png");
    const CursorRead counted = cursor_read(d);
    EXPECT_FALSE(counted.run);
    EXPECT_LT(counted.stepped, 100);
    // Next shows the record after, read from the table.
    d.click_control("1104");
    d.settle();
    EXPECT_EQ(d.shown("Name"), "Item00001");
    d.menu("File > Exit");
    d.wait_for_end();
  });
  EXPECT_EQ(status, 0);
}

}  // namespace QB_FILE_NS
