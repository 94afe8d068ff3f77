#include "render/drawfiles/chart_bars.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "render/drawfiles/draw_shapes.h"
#include "render/graphics/palette.h"

namespace {

GraphBarColoursHook g_bar_colours = nullptr;

uint32_t desktop_graph_colour(int32_t number) {
  return desktop_palette()[static_cast<uint32_t>(number) & 15] & 0xFFFFFF00u;
}

void default_bar_colours(int32_t style, int32_t colour, uint32_t* fill, uint32_t* outline) {
  const uint32_t c = desktop_graph_colour(colour);
  if (style == kBarsOutline) {
    *fill = kDrawNoColour;
    *outline = c;
    return;
  }
  *fill = c;
  *outline = style == kBars3d ? kDrawNoColour : desktop_graph_colour(7);
}

bool three_d(int32_t style) { return style == kBars3d || style == kBars3dEdged; }

// A length or position in Draw units from a value worked out in doubles:
// truncated, saturated to 32 bits, NaN 0.  Sums of them are kept in 64 bits
// and saturate when they are written.
int64_t units(double v) { return draw_trunc_i32(v); }

// The scale from data values to Draw units, worked out once per chart.
struct Scale {
  double width;   // W: the plot area's width
  double height;  // H: its height times the height factor
  double range;   // R: scale_max - scale_min
};

bool scale_of(const ChartGeometry& g, Scale* s) {
  for (double v : {g.left, g.bottom, g.right, g.top, g.axis, g.zero, g.scale_min, g.scale_max, g.slots,
                   g.height_numerator, g.height_denominator})
    if (!std::isfinite(v)) return false;
  s->width = g.right - g.left;
  s->height = (g.top - g.bottom) * g.height_numerator / g.height_denominator;
  s->range = g.scale_max - g.scale_min;
  return g.slots != 0 && g.height_denominator != 0 && s->range != 0 && std::isfinite(s->width) &&
         std::isfinite(s->height) && std::isfinite(s->range);
}

// Reads the record at `offset` of the chart's block: false when the offset
// is 0 (the end of a list) or the record does not lie inside the block.
template <class Record>
bool read_record(const ChartBarData& data, uint32_t offset, Record* out) {
  const long size = flex_size(data.block);
  if (offset == 0 || size <= 0 || uint64_t{offset} + sizeof(Record) > static_cast<uint64_t>(size)) return false;
  std::memcpy(out, data.block->bytes() + offset, sizeof(Record));
  return true;
}

// The most records of a kind that a list can visit: as many as fit.
template <class Record>
uint64_t most_records(const ChartBarData& data) {
  const long size = flex_size(data.block);
  return size > 0 ? static_cast<uint64_t>(size) / sizeof(Record) : 0;
}

// The item steps one chart may take in all.  Each item of a sound block
// belongs to one group and is visited at most twice (a stack piles the
// values below zero, then those above), so a chart never needs more than
// twice the items that fit; groups whose lists share items or loop would
// otherwise take steps as the square of the block's size.
struct StepBudget {
  uint64_t left = 0;
};

// Calls `visit` for each item of the group in list order, while the
// chart's steps last.
template <class Visit>
Err for_each_item(const ChartBarData& data, const ChartBarGroup& group, StepBudget* budget, Visit&& visit) {
  ChartBarItem item;
  uint32_t at = group.first_item;
  for (uint64_t i = 0, most = most_records<ChartBarItem>(data);
       i < most && budget->left > 0 && read_record(data, at, &item); ++i) {
    --budget->left;
    QB_TRY(visit(item, i));
    at = item.next;
  }
  return Err();
}

int32_t colour_number(const ChartBarData& data, const ChartBarItem& item) {
  int32_t colour = 0;
  if (item.data_set != 0 && uint64_t{item.data_set} + data.colour_at <= 0xFFFFFFFFu)
    read_record(data, item.data_set + data.colour_at, &colour);
  return colour;
}

Err bar(DrawBuffer* b, const ChartBarData& data, const ChartGeometry& g, const ChartBarItem& item, int64_t x0,
        int64_t y0, int64_t x1, int64_t y1, int32_t style) {
  uint32_t fill, outline;
  graph_bar_colours(style, colour_number(data, item), &fill, &outline);
  return chart_draw_bar(b, g, static_cast<double>(x0), static_cast<double>(y0), static_cast<double>(x1),
                        static_cast<double>(y1), style, fill, outline);
}

Err cluster(DrawBuffer* b, const ChartBarData& data, const ChartGeometry& g, const Scale& s, const ChartBarGroup& group,
            uint64_t index, int32_t style, StepBudget* budget) {
  return for_each_item(data, group, budget, [&](const ChartBarItem& item, uint64_t i) -> Err {
    if (!std::isfinite(item.value)) return Err();
    const double slot = (static_cast<double>(data.per_group) + 1) * static_cast<double>(index) + static_cast<double>(i);
    const int64_t x0 = units(slot * s.width / g.slots + g.left);
    const int64_t x1 = x0 + units(s.width / g.slots);
    return bar(b, data, g, item, x0, g.base_y, x1, g.base_y + units((item.value - g.axis) / s.range * s.height), style);
  });
}

Err stack(DrawBuffer* b, const ChartBarData& data, const ChartGeometry& g, const Scale& s, const ChartBarGroup& group,
          uint64_t index, int32_t style, StepBudget* budget) {
  if (!std::isfinite(group.high) || !std::isfinite(group.low)) return Err();
  const double gi = static_cast<double>(index);
  const double p = three_d(style) ? gi + (gi + 0.5) * 0.2 : gi;
  const int64_t x0 = units(p / g.slots * s.width + g.left);
  const int64_t x1 = x0 + units(1.0 / g.slots * s.width);
  // Piles the pieces of the values on one side of `zero` from y upwards.
  int64_t y = g.base_y;
  auto pile = [&](bool below) {
    return for_each_item(data, group, budget, [&](const ChartBarItem& item, uint64_t) -> Err {
      if (!std::isfinite(item.value) || (item.value < g.zero) != below) return Err();
      const int64_t top = y + units((below ? g.zero - item.value : item.value - g.zero) * s.height / s.range);
      QB_TRY(bar(b, data, g, item, x0, y, x1, top, style));
      y = top;
      return Err();
    });
  };
  const bool below_first = !(g.axis <= group.low);
  if (below_first) {
    y = g.base_y - units((g.axis - group.low) / s.range * s.height);
    QB_TRY(pile(true));
    if (g.axis >= group.high) return Err();
  }
  return pile(false);
}

}  // namespace

void graph_bar_colours(int32_t style, int32_t colour, uint32_t* fill, uint32_t* outline) {
  (g_bar_colours ? g_bar_colours : default_bar_colours)(style, colour, fill, outline);
}

GraphBarColoursHook graph_set_bar_colours_hook(GraphBarColoursHook hook) { return std::exchange(g_bar_colours, hook); }
bool graph_set_bar_colours_hook_installed() { return g_bar_colours != nullptr; }

Err chart_draw_bars(DrawBuffer* buffer, const ChartBarData& data, const ChartGeometry& geometry, int32_t layout,
                    int32_t style) {
  Scale scale;
  if (!scale_of(geometry, &scale)) return Err();
  const bool stacked = chart_layout_stacked(layout);
  const uint32_t used = buffer->used;
  uint32_t chart;
  Err e = drawfile_start_group(buffer, &chart);
  ChartBarGroup group;
  StepBudget budget{2 * most_records<ChartBarItem>(data)};
  uint32_t at = data.first_group;
  for (uint64_t g = 0, most = most_records<ChartBarGroup>(data); !e && g < most && read_record(data, at, &group);
       ++g, at = group.next)
    e = stacked ? stack(buffer, data, geometry, scale, group, g, style, &budget)
                : cluster(buffer, data, geometry, scale, group, g, style, &budget);
  if (!e) e = drawfile_end_object(buffer, chart);
  if (e) buffer->used = used;  // no half-written chart: the buffer stays a Draw file
  return e;
}

Err chart_draw_bar(DrawBuffer* buffer, const ChartGeometry& geometry, double x0, double y0, double x1, double y1,
                   int32_t style, uint32_t fill, uint32_t outline) {
  const bool along_x = geometry.orientation == 1;
  if (along_x) {
    std::swap(x0, y0);
    std::swap(x1, y1);
  }
  if (three_d(style))
    return drawpath_bar3d(buffer, x0, y0, x1, y1, geometry.depth[along_x ? 1 : 0],
                          geometry.depth[geometry.depth_y_index == 1 ? 1 : 0], fill, outline);
  return drawpath_rect(buffer, x0, y0, x1, y1, fill, outline);
}
