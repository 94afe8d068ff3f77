// The graph window's menu entries: the update pass (ticks and shades from
// the style words and the graph's settings) and the selection of entries,
// by the entries' names.
//
// Style entries:
//   style_menu_a-d   2D, 3D, 3D edged, 2D outlines (0x40000 .. 0x200000)
//   type_menu_a-d    Pie, Bar, Scatter, Line (bits 0, 1, 2, 3)
//   gtype_a-c        pie AllIn, OneOut, AllOut (0x10, 0x20, 0x40)
//   gtype_d-f        bar normal, clustered, stacked (0x80, 0x100, 0x200, or
//                    0x400, 0x800, 0x1000 for horizontal bars)
//   gtype_g-h        Scatter, ScatterRegres (0x2000, 0x4000)
//   gtype_i-k        Line, LineMarkers, LineJustMarkers (0x8000 .. 0x20000)
//   gtype_zv, _zh    Vertical, Horizontal bars
// A tick means the drawing style has the bit (a sub-type only when it
// belongs to the kind the style selects); a shade that the allowed styles
// lack it.
#pragma once

#include <cstdint>

#include "graphs/graph_list.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

struct GraphMenuMark {
  bool tick = false, shade = false;
};
// The marks of an entry; false for an entry the pass leaves alone.
bool graph_menu_mark(const GraphRecord& graph, const char* entry, GraphMenuMark* mark);

// A type or style entry applied to a style word; false for other entries.
// Horizontal and Vertical move the bar sub-type between 0x380 and 0x1C00
// (a style already that way keeps its sub-type); "Bar normal, clustered,
// stacked" keep the bars' direction (horizontal when the style has no
// vertical bar bit).  Both leave bar as the only kind.
bool graph_select_style(uint32_t* style, const char* entry);

// The line spacing typed into "GRLineSpcW" (points, read as a decimal
// number): not a number gives the default spacing (mode 0, 120); above
// 1200 points is 1200; else thousandths of a point in mode 1.  False when
// the result is below 1 (ignored).
bool graph_line_spacing(const char* text, int32_t* mode, int32_t* value);

// Selects an entry of the graph window's menus: style entries, grid, key,
// pie labels, Y treatment (each copied to the defaults for new graphs),
// the groupings, the limits ("Scale": automatic ones become fixed in the
// "Scaling" box, fixed ones automatic), "DataBox" (data treatment) and
// "FInfo" (file information), the page's Edit entries and the effects on
// its selected texts (graphs/graph_effects.h; `text` is what was typed into
// "GRLineSpcW").  An entry this does not know changes nothing and sets
// `handled` false.
Err graph_menu_select(Graph* graph, const char* entry, bool* handled, const char* text = nullptr);

}  // namespace qb::graphs
