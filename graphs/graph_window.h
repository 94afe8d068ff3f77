// A graph's window: made from the "viewer" template, its work area the
// chart's page at the graph's zoom (269429 x 190494 Draw units at 100 %),
// its title the graph's own buffer.  The window shows the page as a layout
// of frames (graphs/graph_layout.h) made again by graph_redraw: its events
// go to the layout's handler (layouts/drawing/layout_view_click.h), so that a click
// selects a text or picture there and a drag moves it.  An Adjust click
// selects as Select does, then opens "EffectMenu"; with Ctrl held Select's
// clicks act as Adjust's; a Menu click opens "ViewerMenu".  The Edit keys
// (Ctrl-A, C, V, X, Z and Delete) act on the page's selection; the window
// takes the caret (invisible) on a click.
//
// Files dropped on the window: graph and CSV files (&C28, &DFE) bring their
// data; any other file dropped on a text frame of the page goes into that
// frame (graphs/graph_frame_io.h), which becomes the selection; elsewhere
// (the chart and the key too) it is refused with "BadImpGr".  Asked for
// what stands for it in small (desktop/core/window_info.h), the window
// answers with the graph file type's sprite and the file's leaf name.
//
// New windows open at the template's place, each 64 OS units lower than the
// one before, back at the first place when one would come within 16 units
// of the screen's bottom.  A window shows the chart's whole width (a new
// graph's zoom fits it to the screen) and scrolls up and down.
#pragma once

#include <cstdint>

#include "graphs/graph_list.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

Err graph_window_create(Graph* graph);
// A transfer's loader (desktop/core/transfer.h) for a graph, text or CSV
// file dropped on a graph's window or toolbox (`graph` is the Graph): its
// data joins the graph (the newest data sets kept), which is marked
// modified and drawn again.  A graph closed meanwhile: nothing.
Err graph_load_data_file(void* graph, const char* path, int32_t type, int adopt);
// A close request: nothing without `close`, nor with `adjust` on a modified
// graph; an unmodified graph closes; a modified one asks in "query_dcs"
// whether to save (to its file, then close), discard (close) or cancel.
Err graph_close_query(Graph* graph, bool close, bool adjust);
// Opens the window again from the top-left corner it first opened at, at
// the chart's present size (a frame that could not take its size then,
// before the main window showed, and whose zoom has changed since).
Err graph_window_reopen(Graph* graph);
// Deletes the window and its handler (none: nothing).
void graph_window_delete(Graph* graph);
// Sets the window's extent: the page at the graph's zoom, grown to the box
// (the window's visible box when null) where that is larger, as a
// maximised frame's is.
Err graph_window_fit_extent(Graph* graph, const int32_t* box = nullptr);
// The window shows its page again as it stands (nothing is drawn anew).
Err graph_window_force_redraw(Graph* graph);
// Draws the chart again (the whole page's Draw file, for printing without
// a window) and, with a window, makes the page again and shows it; what
// the page's dialogues changed in its styles is taken into the graph's
// first.
Err graph_redraw(Graph* graph);
// The page of a graph without a window, made as a window would show it
// (for printing); the caller lets it go with graph_layout_delete.  A graph
// with a page already: nothing.
Err graph_page_make(Graph* graph);
// The extent from the zoom: the page x zoom / (reference zoom x 256), whole
// OS units; x0, y0, x1, y1 with the top-left at 0, 0.
void graph_window_extent(const Graph& graph, int32_t extent[4]);
// The next place's top y below the template's (`step` windows made since
// the first place): top - 64 x step while the window's bottom stays at
// least 16 above the screen's bottom (`screen_bottom`), else the step wraps.
int32_t graph_window_next_step(int32_t step, int32_t template_bottom, int32_t screen_bottom);
// The box a new window opens in: the template's top moved down 64 x step,
// the chart's whole width (moved left so that it and 40 units for the
// scroll bar stay on a screen that wide, never past its left edge), the
// template's height at the chart's scale held to the chart.  A box that
// would reach below the screen moves up, at most to the screen's top
// (`screen_height`), and is cut only then (a height of 0: cut at once).
void graph_window_place(const int32_t templ[4], const int32_t extent[4], int32_t step, int32_t screen_width,
                        int32_t screen_height, int32_t box[4]);
// Back to the first place (tests).
void graph_window_reset_places();

}  // namespace qb::graphs
