/*
 * Opens a menu of fields for one graph axis and acts on the item chosen. An opening keeps the
 * graph, the axis and the menu count in one static record and registers a selection handler. That
 * handler, or a direct call, passes the item to graph_axis_menu_choose, which empties the record
 * before it changes the graph. The menu object is created once and refilled at each opening.
 */
#include "graphs/graph_axis_menu.h"

#include "desktop/core/dynamic_menu.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/pointer.h"
#include "graphs/graph_fields.h"
#include "graphs/graph_frames.h"
#include "graphs/graph_toolbox.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {

// The one field menu open: a menu is a single thing on the screen.
struct OpenMenu {
  Graph* graph = nullptr;
  int32_t axis = -1;
  DynamicMenu* menu = nullptr;
  uint32_t opened = 0;  // the menu count when ours opened
  bool handler = false;
};
OpenMenu& open_menu() {
  static OpenMenu m;
  return m;
}

Err selection(WimpEvent* e, void*, int* claimed);

void release() {
  OpenMenu& m = open_menu();
  if (m.handler) wind_deregister_event_handler(0, selection, nullptr).ignore();
  m.handler = false;
  m.graph = nullptr;
  m.axis = -1;
}

Err selection(WimpEvent* e, void*, int* claimed) {
  if (e->word[0] != wimp::kMenuSelection) return Err();
  OpenMenu& m = open_menu();
  // Another menu opened since ours: the selection is that menu's.
  if (wimp_menus_opened() != m.opened) {
    release();
    return Err();
  }
  *claimed = 1;
  return graph_axis_menu_choose(e->word[1]);
}

}  // namespace

Err graph_axis_menu_open(Graph* g, int32_t axis, int32_t x, int32_t y) {
  if (axis < 0 || axis > 2) return Err();
  OpenMenu& m = open_menu();
  if (!m.menu) QB_TRY(menu_new(&m.menu));
  QB_TRY(graph_axis_menu(g->record, axis, m.menu));
  // Drops the last opening's handler and graph first, so that a failure below leaves no old graph
  // to act on.
  release();
  QB_TRY(wimp_create_menu(menu_block_word(m.menu), x, y));
  // Read after our own menu opens, so that selection() does not take that opening for another
  // menu's.
  m.opened = wimp_menus_opened();
  m.graph = g;
  m.axis = axis;
  QB_TRY(wind_register_event_handler(0, nullptr, nullptr, selection, nullptr));
  m.handler = true;
  return Err();
}

Err graph_axis_menu_choose(int32_t item) {
  OpenMenu& m = open_menu();
  Graph* g = m.graph;
  const int32_t axis = m.axis;
  // The graph and axis are copied out above because this clears them; one opening serves one
  // choice.
  release();
  if (!g || !graph_is_graph(g) || item < 0) return Err();
  QB_TRY(graph_axis_choose(&g->record, axis, item));
  QB_TRY(toolbox_refresh(g));
  return graph_set_modified(g, nullptr, true);
}

void graph_axis_menu_forget(const Graph* g) {
  if (open_menu().graph == g) release();
}

void graph_axis_menu_install() {
  toolbox_set_menu_opener([](Graph* g, int32_t axis) {
    if (axis < 0) return graph_frame_calls().open_menu ? graph_frame_calls().open_menu(g, "ViewerMenu") : Err();
    const PointerState& p = pointer_state();
    return graph_axis_menu_open(g, axis, p.x - 64, p.y);
  });
}

}  // namespace qb::graphs
