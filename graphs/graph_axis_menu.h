// The field menus of a graph's axes, opened from its toolbox: "<None>" and
// one entry per field; choosing one sets the axis's field (Y toggles it in
// its set), recomputes the drawing style and marks the graph modified.  One
// field menu is open at a time.
#pragma once

#include <cstdint>

#include "graphs/graph_list.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

// Opens axis 0 (X), 1 (Y) or 2 (Z)'s menu for the graph at x, y; other axes
// open nothing.
Err graph_axis_menu_open(Graph* graph, int32_t axis, int32_t x, int32_t y);
// The menu's item chosen (0 "<None>", n the n-th field), as its selection
// does; for the one open menu.
Err graph_axis_menu_choose(int32_t item);
// Closes the open field menu, if any (a graph closing).
void graph_axis_menu_forget(const Graph* graph);
// Installs the opener as the toolbox's field menu hook.
void graph_axis_menu_install();

}  // namespace qb::graphs
