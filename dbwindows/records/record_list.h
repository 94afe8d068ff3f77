// The record list of the list kinds (2 all records, 3 report, 10): one row
// per record the view shows (a search's or sort's result while one is in
// force, else the table's), each row the layout's objects painted
// again below the row before, the current record's row highlighted.
//
// A row is as tall as the layout's objects reach down from the top of its
// record box, plus a gap of kListRowGap (the whole record box when it has
// no objects), and never less than kListMinRow.  The rows are read through
// a cursor of the list's own into a private copy of the layout, made for
// each redraw pass, so painting them never moves the view's cursor nor
// touches the view's own frames; the current record's row (the edit row)
// is the view's first chain itself, drawn as it stands, an edit in
// progress with its caret and typed text included.
//
// The report kind (3) shows its records on pages, as printing places them
// (record_pages.h) at 100 %: pages of the layout's paper (A4 without one,
// turned for landscape) stacked down the window with a gap of
// kPageViewGap around each; the title on page 1, the page header on later
// pages, the page footer at the foot of every page and the summary after
// the last record, page-number fields showing their page.  A "row" is
// then a record's cell on its page.
//
// Editing inside a row: the view's frames lie at the top of the list, so
// while an event of the window is offered to the record views the first
// chain is moved down onto the edit row (ListRowShift): clicks hit the
// frames of that row, the caret and the frames' redraws land there.  A
// click on a frame of another row first makes that row's record current
// (storing or keeping an edit as moving does), then reaches the frame.
#pragma once

#include <cstdint>

#include "dbwindows/design/section_summaries.h"
#include "dbwindows/records/record_pages.h"
#include "host/base/error.h"
#include "dbwindows/layer.h"

struct RedrawBlock;
struct RecordCursor;
namespace qb::layouts { struct WindowRecord; }

namespace qb::dbwindows {

struct DocumentWindow;

inline constexpr int32_t kListRowGap = 4000;     // millipoints
inline constexpr int32_t kListMinRow = 8000;     // millipoints
inline constexpr int32_t kPageViewGap = 10000;   // millipoints around the pages of the page view

struct RecordList {
  int32_t rows = 0;          // the records listed
  int32_t row_height = 0;    // millipoints
  int32_t highlighted = -1;  // the current record's row, -1 none
  int32_t new_row = -1;      // the row a new record is entered in, -1 none
  int32_t new_at = -1;       // the index a new record was added at (-1: at the end)
  RecordCursor* cursor = nullptr;  // the list's own cursor (owned)
  WindowRecord* copy = nullptr;    // the layout copy of a redraw pass (owned)
  int32_t shifted = 0;             // how far the first chain is moved down now
  int32_t shifted_x = 0;           // and across (the page view)
  bool shifting = false;           // a ListRowShift is alive
  // The page view (kind 3): records on pages as printing places them.
  bool paged = false;
  RecordPrintFormat format;
  int32_t paper[2] = {};           // page width and height, millipoints
  int32_t lift = 0;                // the body's offset below its chain's top, where the pages start
  PageLayoutCopy* sections = nullptr;  // the sections and body of a redraw pass (owned)
  // The totals of the page view's summary, kept between redraw passes.
  KeptTotals totals;
};

// The report's pages as the report view and printing lay them out for
// `records` records of the window's layout `chain` (its body and
// sections): the format, and the paper's width and height (millipoints).
void dbwin_report_format(const DocumentWindow* window, const WindowRecord* chain, int32_t records,
                         RecordPrintFormat* format, int32_t paper[2]);

// The row the view's record shows in: a new record's row, else the
// highlighted one; -1 none.
int32_t dbwin_list_edit_row(const DocumentWindow* window);

// Moves the view's first chain down onto the edit row of a list window for
// its own life (nothing for other windows); when the edit row changes
// meanwhile (a new record's row, a move) the chain follows it; the chain
// goes back unless the window or its chain went meanwhile.
class ListRowShift {
 public:
  explicit ListRowShift(DocumentWindow* window);
  ~ListRowShift();
  ListRowShift(const ListRowShift&) = delete;
  ListRowShift& operator=(const ListRowShift&) = delete;

 private:
  DocumentWindow* window_ = nullptr;
  WindowRecord* chain_ = nullptr;
};

// While the layout draws the view's own frames straight into a list window
// (an update of a frame being typed into, outside the window's paint), the
// first chain draws as the paint draws the edit row: its body alone, on
// the highlight.  The page view and the strips show the sections from
// copies of their own; drawn at their own places in the chain they would
// cover the row being edited.  Nothing for other windows or chains.
class ListEditRowLook {
 public:
  ListEditRowLook(DocumentWindow* window, WindowRecord* chain);
  ~ListEditRowLook();
  ListEditRowLook(const ListEditRowLook&) = delete;
  ListEditRowLook& operator=(const ListEditRowLook&) = delete;

 private:
  WindowRecord* chain_ = nullptr;
  WindowRecord* next_ = nullptr;
  uint32_t background_ = 0;
};

// The row (record cell) at a layout point: in the page view the cell of
// the page under the point (-1 outside the records), in a list the row at
// y as dbwin_list_row_at.
int32_t dbwin_list_cell_at(const DocumentWindow* window, int32_t x, int32_t y);
// In the page view, the section (PrintSection of record_pages.h) under a
// layout point outside the record cells, and its page (from 0); -1 for
// none and in lists.
int32_t dbwin_list_section_at(const DocumentWindow* window, int32_t x, int32_t y, int32_t* page = nullptr);
// A click (screen OS units, desktop buttons) on a section of the page view
// (title, page header, summary, footer) is the section's: a portal under
// the pointer takes it as a portal on a record does (its rows), else the
// mouse-event action of its object under the pointer, else the section's
// own action, runs; *taken whenever a section was hit, so the record's
// frames (and the frame editor) never take it.
Err dbwin_list_section_click(DocumentWindow* window, int32_t x, int32_t y, int buttons, bool* taken);
// Whether the window shows its records as a list.
bool dbwin_shows_list(const DocumentWindow* window);
// The row height of a chain (millipoints).
int32_t dbwin_list_row_height(const WindowRecord* chain);
// The layout box of a row: the chain's box moved down by whole rows.
void dbwin_list_row_box(const DocumentWindow* window, int32_t row, int32_t box[4]);
// The row at a layout y (from the top of the first row); -1 above it,
// `rows` below the last.
int32_t dbwin_list_row_at(const DocumentWindow* window, int32_t y);

// Re-counts the rows from the view's cursor and highlights the row of
// `current` (-1 none; a new record being entered gets a row of its own at
// `current`'s place); the window's page grows or shrinks to the rows and
// the changed rows are redrawn, the edit row always (its values may have
// changed without a move).
Err dbwin_list_update(DocumentWindow* window, int32_t current, int32_t count);
// Redraws a row (nothing outside a list or for a negative row).
Err dbwin_list_redraw_row(DocumentWindow* window, int32_t row);
// A Select click at a screen point of a list window: the record of another
// row becomes current (*taken set); a click on the current row, or
// outside the rows, is left for the layout.  A move refused (a typed value
// that does not parse, "SaveCard" cancelled) returns its error, *taken set.
Err dbwin_list_click(DocumentWindow* window, int32_t x, int32_t y, bool* taken);
// Scrolls the main window the least way that shows the layout box between
// the margins of the rulers, toolbox and strips.
Err dbwin_scroll_to_box(DocumentWindow* window, const int32_t box[4]);
// The list position bar shows the row: (rows - 1 - row) of (rows - 1).
Err dbwin_list_bar_show(DocumentWindow* window, int32_t row);
// Paints the rows within the current rectangle of a redraw pass of the
// window's main window; after the pass, dbwin_list_painted drops the
// pass's layout copy.
Err dbwin_list_paint(DocumentWindow* window, const RedrawBlock& block);
Err dbwin_list_painted(DocumentWindow* window);
// Closes the list's own cursor only (the view's record set changed) and
// redraws the rows; the next paint opens another cursor on the records the
// view shows then.
Err dbwin_list_close_cursor(DocumentWindow* window, Err pending);
// Closes the list's cursor (the window closes or leaves the list kinds).
Err dbwin_list_release(DocumentWindow* window, Err pending);

}  // namespace qb::dbwindows
