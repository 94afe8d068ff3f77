// The graph windows' menus on the program's menu driver: the tree
// "ViewerMenu" (File, Edit, Type, Style, Options, Text) opened for a graph,
// "EffectMenu" on its page's texts, their ticks and shades from
// graph_menu_mark and graph_effect_mark before they open, the choices acted
// on by graph_menu_select, saving and printing.  While a graph's frame is
// the active one, the main frame's bar (1190) shows the same menus and its
// commands act on that graph.
#pragma once

#include <cstdint>

#include "graphs/graph_list.h"
#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

// Opens `root` for the graph at the pointer.
Err graph_menu_open(Graph* graph, const char* root);
// The update pass alone: every graph entry's tick and shade for the graph.
void graph_menu_update_flags(const Graph& graph);
// The same with the effects' marks from the page's selection and the line
// spacing shown.
void graph_menu_update_all(Graph& graph);
// A choice of the entry (by its command name) for the graph.
Err graph_menu_choose(Graph* graph, const char* name);
// The same with the rest of the selection path (indices ended by a
// negative value): a font from the font list under "GRTextFont".
Err graph_menu_choose_path(Graph* graph, const char* name, const int32_t* path);
// The graph part's icon-bar menu "IconBar" at the pointer (Info, Quit).
Err graph_iconbar_menu_open();
// The font list last made under "Font" (the map's fonts by family, the
// selection's ticked; a whole font chosen sets it, a family alone keeps
// the selection's look); 0 before any.
uint32_t graph_font_menu_block();

}  // namespace qb::shell
