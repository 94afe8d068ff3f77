// The graph windows' menus on the program's menu driver: the tree
// "ViewerMenu" (File, Type, Style, Options) opened for a graph, its ticks
// and shades from graph_menu_mark before it opens, its choices acted on by
// graph_menu_select, saving and printing.
#pragma once

#include <cstdint>

#include "graphs/graph_list.h"
#include "host/error.h"

// Opens `root` for the graph at the pointer.
Err graph_menu_open(Graph* graph, const char* root);
// The update pass alone: every graph entry's tick and shade for the graph.
void graph_menu_update_flags(const Graph& graph);
// A choice of the entry (by its command name) for the graph.
Err graph_menu_choose(Graph* graph, const char* name);
