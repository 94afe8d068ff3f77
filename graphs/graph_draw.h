// Drawing one graph onto a page as a Draw file: the title line, the chart
// (bars, points, lines or pies) in its plot box with axes, ticks, labels,
// grid and axis titles, and the key beside or below it.
//
// The page is 269429 x 190494 Draw units (graph units).  Plot and key
// boxes by key mode:
//   0 none        plot 34560, 23040, 230400, 161280
//   1 vertical    plot 34560, 23040, 217498, 161280; key 220723, 23040, 227174, 161280
//   2 horizontal  plot 34560, 35942, 230400, 161280; key 34560, 23040, 230400, 29491
// A graph with no records draws its axes and title; numbers that overflow
// give "ArithD" and no picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphs/graph_gather.h"
#include "graphs/graph_palette.h"
#include "graphs/graph_record.h"
#include "graphs/graph_scale.h"
#include "host/base/error.h"
#include "render/drawfiles/drawfile_buffer.h"
#include "graphs/layer.h"

namespace qb::graphs {

constexpr int32_t kGraphPageWidth = 269429, kGraphPageHeight = 190494;

struct GraphLayout {
  double plot[4];
  double key[4];
  bool has_key;
};
GraphLayout graph_layout(int32_t key_mode);

// The style bits the chosen fields allow: all shadings, plus each kind with
// its allowed sub-types (none when Y is text or neither X nor Y is chosen).
uint32_t graph_allowed_styles(int32_t x_kind, int32_t y_kind, int32_t z_kind);

// Draws the graph into a created Draw buffer (header written), fonts in its
// export list; the font table is appended at the end.
Err graph_draw(const GraphRecord& graph, const GraphPalettes& palettes, DrawBuffer* buffer);

// One upright text of a drawn page: its text style item, string, where its
// baseline starts (Draw units, already aligned), its measured width, the
// size it was drawn at (sixteenths of a point; pie and key texts are
// scaled) and how it was aligned on its anchor (0 left, 1 centre, 2 right).
struct GraphLabel {
  int item = 0;
  std::string text;
  double x = 0, y = 0, width = 0;
  int32_t x_size = 0, y_size = 0;
  int halign = 0;
};
// A page drawn in parts for the graph's layout: the chart's diagram and the
// key's (each a Draw file with its box; an empty key when none shows) and
// the upright texts, which become text frames.  Turned texts stay in the
// chart.  The page's white ground is left out.
struct GraphParts {
  std::vector<uint8_t> chart, key;
  int32_t chart_box[4] = {}, key_box[4] = {};
  std::vector<GraphLabel> labels;
};
Err graph_draw_parts(const GraphRecord& graph, const GraphPalettes& palettes, GraphParts* out);

// The same into a new Draw file's bytes, boxes computed.
Err graph_draw_file(const GraphRecord& graph, const GraphPalettes& palettes, std::vector<uint8_t>* file);

// Pie grid for n pies: columns ceil(sqrt(n)), rows to hold them (1 x 1 below 2).
void graph_pie_grid(int32_t n, int32_t* columns, int32_t* rows);
// Percentage text of a slice: floor((value x 100 + total / 2) / total).
double graph_pie_percent(double value, double total);
// Least-squares line through the points; false when every x is equal.
bool graph_regression(const std::vector<double>& x, const std::vector<double>& y, double* slope, double* intercept);

}  // namespace qb::graphs
