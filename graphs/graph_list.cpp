/*
 * Keeps the one list of open graphs and the defaults and palettes new ones start from, all in a
 * single GraphPart. graph_start fills the defaults and hooks the graph drag into the database
 * windows. Graphs enter the list through graph_new, which the file and data openers call only once
 * their input has been read, and leave it through graph_close, which also clears up half-made
 * ones. The look-ups by pointer, window and index search this list, so a graph counts as open just
 * as long as it is in it.
 */
#include "graphs/graph_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "desktop/core/desktop_services.h"
#include "desktop/core/template_store.h"
#include "dbwindows/views/window_titles.h"
#include "graphs/graph_axis_menu.h"
#include "graphs/graph_dialogues.h"
#include "graphs/graph_file.h"
#include "graphs/graph_iconbar.h"
#include "graphs/graph_frames.h"
#include "graphs/graph_layout.h"
#include "graphs/graph_startup.h"
#include "graphs/graph_toolbox.h"
#include "graphs/graph_window.h"
#include "host/base/addr32.h"
#include "host/text/messages.h"
#include "host/text/utf8.h"
#include "layouts/model/layout_coords.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {

// The graph part's own state: what graphs start from and the open graphs.
struct GraphPart {
  bool started = false;
  GraphDefaults defaults;
  GraphPalettes palettes;
  std::vector<std::unique_ptr<Graph>> graphs;  // oldest first
  DragClaim drag;  // the drag owner: a graph and its procedure
};

// The scale and layout state of the graph that holds the drag.
void drag_context(void* owner, double* scale, int32_t** state) {
  // The owner is looked up in the list before it is cast, so a pointer to a closed graph is not
  // read and both outputs keep their values.
  if (!graph_is_graph(owner)) return;
  const auto* g = static_cast<const Graph*>(owner);
  *scale = graph_layout_scale(*g);
  *state = g->layout ? layout_view_state(g->layout) : nullptr;
}

GraphPart& part() {
  // Made on first use, so the drag has its context routine and error token before anything can
  // claim it.
  static GraphPart p = [] {
    GraphPart fresh;
    fresh.drag.context = drag_context;
    fresh.drag.no_proc_token = "GrDrag4";
    return fresh;
  }();
  return p;
}

}  // namespace

const GraphDefaults& graph_defaults() { return part().defaults; }
GraphDefaults& graph_defaults_edit() { return part().defaults; }
const GraphPalettes& graph_palettes() { return part().palettes; }
GraphPalettes& graph_palettes_edit() { return part().palettes; }

Err graph_start() {
  GraphPart& p = part();
  if (p.started) return Err();
  // Set before the work, so a start that failed is not tried again and later calls return no
  // error. The steps below all run even after one fails; the first error is the one answered.
  p.started = true;
  Err first = template_store_load("TemplGr3D");
  toolbox_init();
  graph_axis_menu_install();
  if (Err e = graph_iconbar_install(); e && !first) first = e;
  if (Err e = graph_startup_load(&p.defaults, &p.palettes); e && !first) first = e;
  dbwin_set_graph_drag_hook([](WindowHandle window, DragProc proc) {
    bool claimed = false;
    graph_drag_claim(window, proc, &claimed);
    return claimed;
  });
  return first;
}

int32_t graph_zoom_for_screen(int32_t screen_width, int32_t toolbox_width) {
  // Worked in 64 bits so that the product cannot overflow. A width of 1920 beside a toolbox of 200
  // leaves 1680, and 168000 / 1052 gives 159 %. No room at all gives 1 %.
  const int64_t room = int64_t(screen_width) - toolbox_width - 40;
  return static_cast<int32_t>(std::clamp<int64_t>(room * 100 / 1052, 1, 1000));
}

int32_t graph_zoom_for_area(int32_t width, int32_t height, int32_t toolbox_width) {
  const int32_t by_width = graph_zoom_for_screen(width, toolbox_width);
  if (height <= 0) return by_width;
  // With the 159 % of a 1920 width and a height of 1000, the room is 960 and 96000 / 744 gives
  // 129, so the height decides.
  const int64_t room = int64_t(height) - 40;
  return std::min(by_width, static_cast<int32_t>(std::clamp<int64_t>(room * 100 / 744, 1, 1000)));
}

Err graph_new(Graph** out, bool with_window) {
  *out = nullptr;
  GraphPart& p = part();
  auto owned = std::make_unique<Graph>(p.defaults);
  Graph* g = owned.get();
  g->name = msgs_lookup("txt16");
  ScreenInfo screen;
  screen_info_read(&screen, -1);
  // A new graph fits the area its window opens in, width and height (the
  // main frame's); a window on its own shows the screen's width and scrolls.
  int32_t width = 0, height = 0;
  if (graph_frame_calls().area_size) graph_frame_calls().area_size(&width, &height);
  g->zoom = width > 0 ? graph_zoom_for_area(width, height, toolbox_width())
                      : graph_zoom_for_screen(screen.width_os, toolbox_width());
  // Bits 0 to 21, which cover every style bit the menu entries stand for, so none of them is
  // shaded for a new graph.
  g->record.allowed = 0x3FFFFF;
  // Listed before the window is made, because graph_close frees only graphs it finds in the list.
  // `g` stays valid when the vector grows, since only the owning pointers move.
  p.graphs.push_back(std::move(owned));
  if (with_window) {
    g->name = msgs_lookup("txt1");
    // The window's title points into this buffer, so it is registered before the window is made;
    // graph_close removes the region.
    Err e = addr32_region_add(g->title, sizeof g->title, &g->title_region);
    if (!e) e = graph_window_create(g);
    if (!e) e = graph_redraw(g);
    if (e) return graph_close(g, e);
  }
  *out = g;
  return Err();
}

Err graph_open_file(const char* path, Graph** out) {
  *out = nullptr;
  // Read first: a file that fails makes no window.
  GraphRecord probe(part().defaults);
  // Paths are Latin-1 inside and UTF-8 on disc.
  QB_TRY(graph_load_file(&probe, latin1_to_utf8(path).c_str()));
  Graph* g = nullptr;
  QB_TRY(graph_new(&g, true));
  g->record = std::move(probe);
  // The record moved in brings its own mask from the probe, so the one graph_new set has to be put
  // back.
  g->record.allowed = 0x3FFFFF;
  g->name = path;
  g->modified = false;
  Err e = toolbox_refresh(g);
  if (!e) e = graph_update_title(g);
  if (!e) e = graph_redraw(g);
  if (e) return graph_close(g, e);
  *out = g;
  return Err();
}

Err graph_new_from_data(const std::string& text, Graph** out) {
  *out = nullptr;
  // Read first: data that fails makes no window.
  GraphRecord probe(part().defaults);
  GraphDefaults unused;
  QB_TRY(graphfile_read(&probe, &unused, 0, text));
  Graph* g = nullptr;
  QB_TRY(graph_new(&g, true));
  g->record = std::move(probe);
  Err e = toolbox_refresh(g);
  // Going from unmodified to modified is also what brings the title up to date here.
  if (!e) e = graph_set_modified(g, nullptr, true);
  if (!e) e = graph_redraw(g);
  if (e) return graph_close(g, e);
  *out = g;
  return Err();
}

Err graph_close(Graph* graph, Err pending) {
  GraphPart& p = part();
  auto at = std::find_if(p.graphs.begin(), p.graphs.end(), [&](const auto& g) { return g.get() == graph; });
  // A graph not in the list is left alone and its pointer is not read, so closing twice does
  // nothing the second time.
  if (at == p.graphs.end()) return pending;
  // Everything that refers to the graph goes before the erase, which frees the graph itself along
  // with the title buffer and layout styles inside it.
  graph_axis_menu_forget(graph);
  graph_dialogue_close(graph);
  graph_window_delete(graph);
  graph_layout_delete(graph);
  if (graph->title_region) addr32_region_remove(graph->title_region);
  p.graphs.erase(at);
  return pending;
}

Err graph_close_all() {
  Err first;
  // Ends because graph_close takes the graph out of the list whatever error it returns. Closing
  // from the back goes newest first.
  while (!part().graphs.empty())
    if (Err e = graph_close(part().graphs.back().get()); e && !first) first = e;
  return first;
}

int graph_count() { return static_cast<int>(part().graphs.size()); }

Graph* graph_at(int index) {
  const auto& graphs = part().graphs;
  return index >= 0 && index < static_cast<int>(graphs.size()) ? graphs[static_cast<size_t>(index)].get() : nullptr;
}

int graph_count_modified() {
  return static_cast<int>(std::count_if(part().graphs.begin(), part().graphs.end(),
                                        [](const auto& g) { return g->modified; }));
}

bool graph_is_graph(const void* ptr) {
  // Compares addresses only, so it can be asked about a pointer whose graph has been freed.
  return ptr && std::any_of(part().graphs.begin(), part().graphs.end(), [&](const auto& g) { return g.get() == ptr; });
}

Graph* graph_of_window(WindowHandle w) {
  // Graphs made without a window hold handle 0 and would otherwise match.
  if (!w) return nullptr;
  for (const auto& g : part().graphs)
    if (g->window == w) return g.get();
  return nullptr;
}

Err graph_set_modified(Graph* graph, const char* name, bool modified) {
  bool changed = graph->modified != modified;
  graph->modified = modified;
  // A null name keeps the present one; an equal name does not count as a change.
  if (name && graph->name != name) {
    graph->name = name;
    changed = true;
  }
  return changed ? graph_update_title(graph) : Err();
}

std::string graph_title_text(const Graph& graph) {
  // The format has its own "%s at %d%%%s"; a text of another shape is not
  // trusted with arguments.
  std::string format = msgs_lookup("title");
  size_t s = 0, d = 0;
  // Counts the conversions. Anything but %s, %d or %% sets s to 99, which can no longer come to 2,
  // so a form such as "%5d" also falls back to the built-in format.
  for (size_t i = 0; i + 1 < format.size(); ++i)
    if (format[i] == '%') {
      const char c = format[i + 1];
      if (c == 's') ++s;
      else if (c == 'd') ++d;
      else if (c != '%') s = 99;
      // Steps over the second character, so that the s in "%%s" is taken as plain text.
      ++i;
    }
  if (s != 2 || d != 1) format = "%s at %d%%%s";
  // The first call only measures. The text gets one byte more for the terminator, which is cut off
  // again; a failed measure gives an empty title.
  const int n = std::snprintf(nullptr, 0, format.c_str(), graph.name.c_str(), graph.zoom, graph.modified ? " *" : "");
  std::string text(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
  std::snprintf(text.data(), text.size(), format.c_str(), graph.name.c_str(), graph.zoom, graph.modified ? " *" : "");
  text.resize(text.size() - 1);
  return text;
}

void graph_drag_claim(WindowHandle window, DragProc proc, bool* claimed) {
  Graph* g = graph_of_window(window);
  *claimed = g != nullptr;
  // The graph goes in as the drag's owner, the pointer that drag_context later checks and casts
  // back.
  if (g) drag_claim_set(&part().drag, window, g, proc);
}

bool graph_drag_held() { return drag_claim_held(&part().drag); }

Err graph_drag_event(WimpEvent* event, int* claimed) { return drag_claim_event(event, &part().drag, claimed); }

}  // namespace qb::graphs
