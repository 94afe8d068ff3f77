// Stand-in for the graph part's list of open graphs until graphs are built: there are none (tests may pretend some are unsaved).
#pragma once

#include "host/error.h"

// The number of graphs that the stand-in reports as unsaved (tests set it).
inline int& graph_standin_unsaved() {
  static int count = 0;
  return count;
}
inline int graph_count_modified() { return graph_standin_unsaved(); }
// Closes every graph without asking.
inline Err graph_close_all() {
  graph_standin_unsaved() = 0;
  return Err();
}
// Whether the pointer is one of the open graphs.
inline bool graph_is_graph(const void*) { return false; }
// The graph part's start-up.
inline Err graph_start() { return Err(); }
