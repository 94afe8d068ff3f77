// The bars of a bar chart, laid out into a Draw builder: one rectangle or
// three-dimensional bar per data value, side by side in clusters or piled
// into stacks, scaled from data values to Draw units through the geometry
// that the graph part has worked out.  The graph part draws the axes, grid
// and key before and after; the shapes are render/drawfiles/draw_shapes.h's.
//
// The graph part fills the records below; this layer never sees its own
// types.  Its data lives in one anchored block, linked by byte offsets from
// the block's start (0 ends a list); offsets are resolved at each read, and
// a record that does not lie wholly inside the block ends its list (a data
// set outside it colours its bar with colour number 0).  A list is followed
// at most as many steps as records of its kind fit in the block, so a list
// that loops still ends, and a whole chart takes at most twice as many item
// steps as item records fit (each item of a sound block is visited at
// most twice), so that groups sharing looping lists still end quickly.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "host/base/flex.h"
#include "render/drawfiles/drawfile_buffer.h"

// A group: one stack of a stacked chart, one cluster of a clustered one.
struct ChartBarGroup {
  uint32_t next = 0;        // offset of the next group
  uint32_t first_item = 0;  // offset of its first item
  double high = 0;          // the top of the group's stack, in data values
  double low = 0;           // the bottom of the group's stack
};

// An item: one value.
struct ChartBarItem {
  uint32_t next = 0;      // offset of the next item of the group
  uint32_t data_set = 0;  // offset of its data-set record
  double value = 0;
};

// The chart's data.  A data-set record is the graph part's own; the bar's
// colour number is the 32-bit word `colour_at` bytes into it.
struct ChartBarData {
  const FlexAnchor* block = nullptr;
  uint32_t first_group = 0;
  uint32_t per_group = 0;  // items per group: a cluster takes per_group + 1 slots
  uint32_t colour_at = 0;
};

// The chart's geometry: plot area and the scale from values to Draw units.
struct ChartGeometry {
  double left = 0, bottom = 0, right = 0, top = 0;  // plot area, Draw units
  double axis = 0;                                  // value where clustered bars start, drawn at base_y
  double zero = 0;                                  // value from which stacked pieces are measured
  double scale_min = 0, scale_max = 0;
  double slots = 0;  // bar widths across the plot area
  double height_numerator = 1, height_denominator = 1;
  int32_t base_y = 0;         // the y of `axis`
  int32_t depth[2] = {0, 0};  // three-dimensional offsets
  int32_t orientation = 0;    // 1: the bars lie along the x axis
  int32_t depth_y_index = 0;  // which depth word is a 3-D bar's y offset
};

// Bar styles and layouts, from the graph's options.
enum ChartBarStyle : int32_t {
  kBarsFlat = 0,     // any other value too: filled, with an outline
  kBars3d = 1,       // three-dimensional, no outline
  kBars3dEdged = 2,  // three-dimensional, outlined
  kBarsOutline = 3,  // outlines only
};
// Layouts 2 and 5 are stacked; every other value is clustered.
inline bool chart_layout_stacked(int32_t layout) { return layout == 2 || layout == 5; }

// The colours of a bar of data set colour `colour` in `style`.  Style 3: no
// fill, outline the graph colour; others: fill the graph colour, outline
// none for style 1, else graph colour 7.  The graph part installs its
// palette's rule once at start-up; until then a graph colour is the desktop
// colour of the number mod 16.
void graph_bar_colours(int32_t style, int32_t colour, uint32_t* fill, uint32_t* outline);
using GraphBarColoursHook = void (*)(int32_t style, int32_t colour, uint32_t* fill, uint32_t* outline);
// Installs `hook` (null: the default again); returns the one it replaces.
GraphBarColoursHook graph_set_bar_colours_hook(GraphBarColoursHook hook);
bool graph_set_bar_colours_hook_installed();  // something is installed (the start-up check)

// Writes every bar of the chart inside one group (which vanishes when no
// bar is written).  With W, H and R the plot width, the plot height times
// the height factor, and the value range:
//   clustered: item i of group g takes slot n = (per_group + 1) g + i,
//     x0 = trunc(n W / slots + left), x1 = x0 + trunc(W / slots), from
//     base_y to base_y + trunc((value - axis) / R H);
//   stacked: group g stands at p = g (flat) or 1.2 g + 0.1 (three-
//     dimensional styles, a fifth of a slot between stacks), one slot wide.
//     When `axis` is above `low`, the stack starts below base_y at
//     base_y - trunc((axis - low) / R H) and first piles the values below
//     `zero` (each trunc((zero - value) H / R) high); then, unless that
//     pass ran and `axis` is at least `high`, the values at or above `zero`
//     (trunc((value - zero) H / R) each), from where the first pass ended.
// Faults give no bars rather than wrong ones: a geometry with R, slots or
// the height denominator 0 or not finite, or any other value of it not
// finite, draws nothing; a group whose high or low is not finite, and an
// item whose value is not finite, draw nothing (the item's slot stays
// empty).  Coordinates saturate to 32 bits.  On failure (memory) the buffer
// goes back to where it was, so it stays a valid Draw file.
Err chart_draw_bars(DrawBuffer* buffer, const ChartBarData& data, const ChartGeometry& geometry, int32_t layout,
                    int32_t style);

// One bar, its corners swapped (x0 with y0, x1 with y1) for orientation 1.
// Styles 1 and 2: a three-dimensional bar pushed back by the depth word
// that the orientation indexes (dx) and the one depth_y_index names (dy);
// other styles a rectangle.
Err chart_draw_bar(DrawBuffer* buffer, const ChartGeometry& geometry, double x0, double y0, double x1, double y1,
                   int32_t style, uint32_t fill, uint32_t outline);
