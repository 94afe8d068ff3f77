// View kinds and the windows that show them.
//
// A database window shows one view kind at a time (0 design, 1 record, 2
// records, 3 report, 4 sort, 5 search, 6 update, 7 SQL, 8 tables, 9
// relationships, 10 records again), each drawn in one of eight window
// templates with its own handler, its panes around the main window and,
// for some kinds, a label naming the kind.  dbwin_open_kind rebuilds the
// main window of a document window for its kind; the panes follow:
//   slot 1 the vertical ruler, 2 the horizontal ruler, 3 the query
//   toolbox, 4 the page header strip, 5 the page footer strip,
// each opened with the main window by its placement function.  Rulers,
// toolbox and strips start at the pane offset right of the main window's
// tool column; when the window is too low for both strips each gives up
// half of the shortfall.
#pragma once

#include <cstdint>

#include "desktop/core/render_hooks.h"
#include "host/base/error.h"
#include "dbwindows/layer.h"

struct WindowOpen;
namespace qb::layouts { struct WindowRecord; }

namespace qb::dbwindows {

struct DocumentWindow;

// The view kinds that code tests by name.
enum : int32_t {
  kViewDesign = 0,
  kViewRecord = 1,  // one record in the layout's frames
  kViewSql = 7,
  kViewTables = 8,
  kViewRelationships = 9,
};
// The SQL, tables and relationships windows show no layout: nothing paints
// one into them.  The tables and relationships windows are the join
// window's, which paints its tables itself (their windows have no
// automatic redraw); the SQL window shows its statement in its icons.
inline bool dbwin_kind_shows_layout(int32_t k) { return k < kViewSql || k > kViewRelationships; }
inline bool dbwin_kind_paints_itself(int32_t k) { return k == kViewTables || k == kViewRelationships; }

// The template kind of each view kind: 0, 1, 2, 1, 3, 4, 5, 6, 7, 7, 2.
int32_t dbwin_template_kind(int32_t view_kind);
// The template of a template kind ("ToolBox", "ToolData", ...).
const char* dbwin_template_name(int32_t template_kind);
inline bool dbwin_is_browse_kind(int32_t k) { return k == 1 || k == 2 || k == 3 || k == 10; }
inline bool dbwin_is_query_kind(int32_t k) { return k >= 4 && k <= 9; }
// The label token of a view kind and the icon that shows it (-1: none).
const char* dbwin_kind_label(int32_t view_kind, int32_t* icon);
// The window-word table handed to the window of a template kind (null for
// kinds 6 and 7) and its entry count.
const uint8_t* dbwin_window_words(int32_t template_kind, int* entries);

// Pane slots and what the window's margin words hold.
enum : int {
  kPaneMain = 0,
  kPaneVRuler = 1,
  kPaneHRuler = 2,
  kPaneToolbox = 3,
  kPaneHeader = 4,
  kPaneFooter = 5,
};
enum : int {
  kMarginVRuler = 0,   // margins[0] the left margin
  kMarginFooter = 1,   // margins[1] the bottom margin
  kMarginHeader = 2,   // margins[2..5] the four top margins
  kMarginToolbox = 4,
  kMarginHRuler = 5,   // the fourth top margin word
};

// The global switch of the design window's rulers (on at start).
void dbwin_set_rulers(bool on);
bool dbwin_rulers();
// The global switch of the print borders of design windows (the choice
// "Print borders"): the page's printable area outlined over the layout.
void dbwin_set_print_borders(bool on);
bool dbwin_print_borders();
// The width of the work-area band that a design window keeps free left of
// the page for its vertical ruler: the ruler's width while the rulers are
// on, else 0.
int32_t dbwin_ruler_band();
// The rulers switched on or off from the choices ("Page rulers"): every
// design window is built again with or without them, and the others are
// redrawn (the frame outlines and ruler units may have changed too).
Err dbwin_design_choices_changed(bool rulers);

// Builds or rebuilds the main window for template kind k (nothing when the
// window has no main window); returns the last error of the final steps.
Err dbwin_open_kind(DocumentWindow* window, int32_t template_kind);
// Creates, deletes or re-places the panes for the window's view kind.
Err dbwin_open_panes(DocumentWindow* window);
// Slot 1, 2 or 3 from the named template, or deleted with null.
Err dbwin_pane_open(DocumentWindow* window, int slot, const char* template_name, int32_t* size_out);
// Slot 4 or 5 showing the section `strip` (the header or footer that
// dbwindows/records/page_strips.h gives), as tall as its box at the window's
// scale; deleted without one.
Err dbwin_strip_open(DocumentWindow* window, int slot, WindowRecord* strip, int32_t* size_out);
// The list position bar (a list window's slider beside its rows) stands in
// the tool column between the header and footer strips of the window as
// opened at `visible`, so that its knob is in sight (made, it ran far above
// and below the window, a trough without its knob).
Err dbwin_list_bar_fit(DocumentWindow* window, const int32_t visible[4]);
// After the window's scale changed and it was fitted to its page: the
// strips it has take their sections' heights at the new scale, are placed
// again and drawn again.
Err dbwin_strips_rescale(DocumentWindow* window);
// Placement functions of the pane slots.
Err dbwin_place_main(RedrawSlot* slot, WindowOpen* open, void* previous, int a, int b, void* data);
Err dbwin_place_vruler(RedrawSlot* slot, WindowOpen* open, void* previous, int a, int b, void* data);
Err dbwin_place_hruler(RedrawSlot* slot, WindowOpen* open, void* previous, int a, int b, void* data);
Err dbwin_place_toolbox(RedrawSlot* slot, WindowOpen* open, void* previous, int a, int b, void* data);
Err dbwin_place_header(RedrawSlot* slot, WindowOpen* open, void* previous, int a, int b, void* data);
Err dbwin_place_footer(RedrawSlot* slot, WindowOpen* open, void* previous, int a, int b, void* data);
// The header and footer boxes of a main window box (y0, y1) with the
// window's heights: each strip gives up half of a shortfall.  Outputs are
// the header's y0, y1 and y scroll and the footer's y0, y1.
void dbwin_strip_boxes(const DocumentWindow* window, int32_t main_y0, int32_t main_y1, int32_t header[3],
                       int32_t footer[2]);

Err dbwin_tool_font_open(DocumentWindow* window);
Err dbwin_tool_font_close(DocumentWindow* window);
Err dbwin_after_open(DocumentWindow* window);
Err dbwin_reopen_design(DocumentWindow* window);
// Sets the extent and opens the main window with its panes at the given
// outline (where it is when null); with `reset_scroll` the tool column
// shows at the left and the page's top below the panes.
Err dbwin_open_with_panes(DocumentWindow* window, const int32_t* visible, bool reset_scroll);
// Asks for a redraw of the whole main window (counted in forced_redraws).
Err dbwin_force_redraw(DocumentWindow* window);

}  // namespace qb::dbwindows
