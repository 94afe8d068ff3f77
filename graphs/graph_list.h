// The graph part: its start-up, the list of open graphs, and each graph's
// name, zoom, modified flag and window title.
//
// A graph is made with or without a window.  With one, the window comes
// from the "viewer" template and shows the chart drawn onto its page at the
// graph's zoom (graphs/graph_window.h); its title is "title" filled with
// the name, the zoom and " *" when modified.  The list and the loaded
// defaults belong to the part (main thread only); each graph owns its record,
// window and drawn chart.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop/core/drag_claim.h"
#include "desktop/core/wimp_blocks.h"
#include "graphs/graph_palette.h"
#include "graphs/graph_record.h"
#include "host/base/error.h"
#include "render/fonts/textstyle.h"
#include "graphs/layer.h"

namespace qb::layouts { struct WindowRecord; }

namespace qb::graphs {

// A graph's toolbox pane: its window and definition block, the icon state
// last set (one entry an icon), and the per-graph texts and validation
// strings its indirected icons point at (the region `region`).
constexpr int kToolboxIcons = 18;
struct GraphToolboxIcon {
  int32_t icon = 0;
  uint32_t flags = 0;
  char text[32] = "";  // the sprite name or text last shown
};
struct GraphToolbox {
  WindowHandle window = 0;
  std::vector<uint8_t> block;
  GraphToolboxIcon icons[kToolboxIcons];
  char texts[kToolboxIcons][32] = {};
  char valid[kToolboxIcons][32] = {};
  uint32_t region = 0;
};

struct Graph {
  explicit Graph(const GraphDefaults& defaults) : record(defaults) {}
  GraphRecord record;
  std::string name;  // the file's full path, or "txt1" when untitled
  bool modified = false;
  int32_t zoom = 100;            // percent, 1 to 1000
  int32_t reference_zoom = 100;  // the zoom the chart's page is measured at
  // The window, its definition block and its title (the block's indirected
  // title points here).
  WindowHandle window = 0;
  std::vector<uint8_t> window_block;
  char title[1024] = "";
  uint32_t title_region = 0;
  std::vector<uint8_t> chart;  // the Draw file of the whole page (printing)
  // The page the window shows as a layout (graphs/graph_layout.h) and its
  // styles 256 to 266.
  WindowRecord* layout = nullptr;
  TextStyle layout_styles[kGraphTextItems + 1];
  // The graph's text styles as the page was last made with them: a style
  // the layout's own dialogues changed since differs.
  GraphTextStyle layout_built[kGraphTextItems];
  GraphToolbox toolbox;
  void* frame = nullptr;  // the main frame's child frame holding the window
  int32_t placed[4] = {};  // the box the window first opened in
  // The task and message reference of the graph request it was made for
  // (0: none), so that the graph can report back to the requester.
  int32_t requester_task = 0, requester_ref = 0;
};

// The graph part's start-up: the window templates of "TemplGr3D", the
// default graph and the three colour lists.  Runs once; returns the first
// error (a missing default file is none).
Err graph_start();

// The defaults and palettes new graphs start from.
const GraphDefaults& graph_defaults();
// The defaults as the user's choices change them (grid, key, ...).
GraphDefaults& graph_defaults_edit();
const GraphPalettes& graph_palettes();
// The colour lists as a dropped palette changes them.
GraphPalettes& graph_palettes_edit();

// A new graph in the list, named by "txt16"; with a window, named by "txt1",
// its window made, sized and opened at the next place.  A failure closes the
// half-made graph and returns the error.
Err graph_new(Graph** out, bool with_window);
// Opens a graph file as a new graph with its window, named by its path.
// A file that cannot be read or parsed gives its error and no graph.
Err graph_open_file(const char* path, Graph** out);

// A new untitled graph with its window holding the data of a graph data
// text (a database window's records, written as the graph export writes
// them); it starts modified, so that closing asks to save it.  Text that
// cannot be read gives its error and no graph.
Err graph_new_from_data(const std::string& text, Graph** out);

// Frees the graph and its window and takes it out of the list; answers
// `pending` when set, else the first error.
Err graph_close(Graph* graph, Err pending = Err());
// Closes every graph without asking.
Err graph_close_all();
int graph_count();
// The open graphs, oldest first (null past the end).
Graph* graph_at(int index);
int graph_count_modified();
// Whether the pointer is one of the open graphs.
bool graph_is_graph(const void* p);
// The graph whose window this is, or null.
Graph* graph_of_window(WindowHandle w);

// Sets the modified flag and, with a name, the graph's name; the title
// follows when anything changed.
Err graph_set_modified(Graph* graph, const char* name, bool modified);
// The title text: "title" with the name, the zoom and the modified mark.
std::string graph_title_text(const Graph& graph);
Err graph_update_title(Graph* graph);

// The zoom a new graph takes on a screen `screen_width` OS units wide beside
// a toolbox `toolbox_width` wide: 100 x (screen - toolbox - 40) / 1052,
// held to 1..1000.
int32_t graph_zoom_for_screen(int32_t screen_width, int32_t toolbox_width);
// The zoom a new graph takes in an area `width` x `height` OS units (the
// room for its window's work area): the width's zoom, lowered so that the
// chart's height (744 units at 100 %) and 40 units to spare fit `height`
// too; a height of 0 or less sets no limit.  Held to 1..1000.
int32_t graph_zoom_for_area(int32_t width, int32_t height, int32_t toolbox_width);

// The one drag of a graph window (desktop/core/drag_claim.h), asked before
// the database windows' own: only the window of a graph in the list claims
// (*claimed; any other handle is left alone).  A procedure registers the
// drag ("ErDrag1" over one, which it replaces), null releases it ("ErDrag2"
// without one, "ErDrag3" from another window, released all the same).
// Each event of the window passes the graph's scale and its page's layout
// state to the procedure; closing the graph ends its drag.
void graph_drag_claim(WindowHandle window, DragProc proc, bool* claimed);
bool graph_drag_held();
// The drag's event routine: "GrDrag4" when it runs without a procedure.
Err graph_drag_event(WimpEvent* event, int* claimed);

}  // namespace qb::graphs
