#include "render/drawfiles/chart_sheet.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/drawfiles/chart_bars.h"
#include "render/drawfiles/chart_data_writer.h"
#include "render/drawfiles/draw_shapes.h"

namespace {

constexpr double kPt = 640;  // Draw units in a point
constexpr double kPi = 3.14159265;

// Palette words of desktop colours, as the graph part's default colours are.
constexpr uint32_t kBlack = 0x00000000, kGrey = 0x99999900, kDarkBlue = 0x99440000, kYellow = 0x00EEEE00,
                   kGreen = 0x00CC0000, kRed = 0x0000DD00, kCream = 0xB1FFFF00, kOrange = 0x00BBFF00,
                   kLightBlue = 0xFFBB0000;

Err shapes(DrawBuffer* b, double y) {
  QB_TRY(drawpath_rect(b, 20 * kPt, y, 80 * kPt, y + 50 * kPt, kRed, kBlack));
  uint32_t path;
  QB_TRY(drawpath_line(b, &path, 95 * kPt, y, 110 * kPt, y + 50 * kPt, kDarkBlue));
  QB_TRY(drawpath_segment(b, 115 * kPt, y, 130 * kPt, y + 50 * kPt));
  QB_TRY(drawpath_segment(b, 135 * kPt, y, 150 * kPt, y + 50 * kPt));
  QB_TRY(drawpath_end_line(b, path));
  // An open elliptical arc from -2 to 1, from its centre.
  const double cx = 195 * kPt, cy = y + 25 * kPt;
  QB_TRY(drawpath_line(b, &path, cx, cy, cx + 35 * kPt * -0.4161468, cy + 25 * kPt * -0.9092974, kGreen));
  QB_TRY(drawpath_arc(b, cx, cy, 1, -2, 1, 35 * kPt, 25 * kPt));
  QB_TRY(drawpath_end_line(b, path));
  QB_TRY(drawpath_circle(b, 270 * kPt, y + 25 * kPt, 25 * kPt, kYellow, kBlack));
  QB_TRY(drawpath_marker_square(b, 320 * kPt, y + 25 * kPt, 10 * kPt, kLightBlue, kBlack));
  QB_TRY(drawpath_marker_triangle(b, 350 * kPt, y + 25 * kPt, 10 * kPt, kGreen, kBlack));
  QB_TRY(drawpath_marker_plus(b, 380 * kPt, y + 25 * kPt, 10 * kPt, kGreen, kBlack));
  QB_TRY(drawpath_pie(b, 405 * kPt, y, 50 * kPt, 0.3, 1.4, kOrange, kBlack));
  QB_TRY(drawpath_parallelogram(b, 460 * kPt, y, 510 * kPt, y, 20 * kPt, 50 * kPt, kCream, kBlack));
  return drawpath_bar3d(b, 580 * kPt, y + 45 * kPt, 550 * kPt, y, 12 * kPt, 9 * kPt, kRed, kBlack);
}

// Pies of five slices from the top, going round anticlockwise.
Err pies(DrawBuffer* b, double y) {
  const double shares[] = {0.3, 0.25, 0.2, 0.15, 0.1};
  const uint32_t colours[] = {kDarkBlue, kYellow, kGreen, kRed, kOrange};
  struct Slice {
    double start, end;
    uint32_t colour;
  };
  std::vector<Slice> slices;
  double start = kPi / 2;
  for (int i = 0; i < 5; ++i) {
    const double end = start + shares[i] * 2 * kPi;
    QB_TRY(drawpath_pie(b, 80 * kPt, y + 60 * kPt, 55 * kPt, start, end, colours[i], kBlack));
    // The three-dimensional pie's angles are kept within -pi .. pi, where
    // its front band is worked out.
    const double s3 = start > kPi ? start - 2 * kPi : start, e3 = end > kPi ? end - 2 * kPi : end;
    slices.push_back({s3 < e3 ? s3 : s3 - 2 * kPi, e3, colours[i]});
    start = end;
  }
  // The slices at the back first, so that those in front cover their sides.
  std::sort(slices.begin(), slices.end(), [](const Slice& a, const Slice& c) {
    return std::sin((a.start + a.end) / 2) > std::sin((c.start + c.end) / 2);
  });
  for (const Slice& s : slices)
    QB_TRY(drawpath_pie3d(b, 290 * kPt, y + 50 * kPt, 90 * kPt, 45 * kPt, 18 * kPt, s.start, s.end, s.colour, kBlack));
  // A slice wholly in the far half has no front band.
  return drawpath_pie3d(b, 500 * kPt, y + 40 * kPt, 80 * kPt, 40 * kPt, 18 * kPt, 0.4, 2.6, kLightBlue, kBlack);
}

struct ChartKind {
  int32_t layout;
  int32_t style;
  bool along_x;
};

// One chart in the box (x, y, w, h): frame, bars, axis.
Err chart(DrawBuffer* b, const ChartBarData& data, const ChartKind& kind, double x, double y, double w, double h) {
  QB_TRY(drawpath_rect(b, x, y, x + w, y + h, kDrawNoColour, kGrey));
  const bool stacked = chart_layout_stacked(kind.layout);
  const bool three_d = kind.style == kBars3d || kind.style == kBars3dEdged;
  ChartGeometry g;
  const double inset = 10 * kPt;
  // Bars stand on the category axis: x for upright charts, y for lying ones.
  const double c0 = kind.along_x ? y + inset : x + inset, c1 = kind.along_x ? y + h - inset : x + w - inset;
  const double v0 = kind.along_x ? x + inset : y + inset, v1 = kind.along_x ? x + w - inset : y + h - inset;
  g.left = c0, g.right = c1, g.bottom = v0, g.top = v1;
  g.scale_min = -5;
  g.scale_max = stacked ? 15 : 10;
  g.axis = g.zero = 0;
  const double groups = 4;
  g.slots = stacked ? (three_d ? 1.2 * groups : groups) : groups * (data.per_group + 1);
  g.base_y = static_cast<int32_t>(v0 + (g.axis - g.scale_min) / (g.scale_max - g.scale_min) * (v1 - v0));
  g.depth[0] = static_cast<int32_t>(8 * kPt);
  g.depth[1] = static_cast<int32_t>(6 * kPt);
  g.orientation = kind.along_x ? 1 : 0;
  g.depth_y_index = kind.along_x ? 0 : 1;
  QB_TRY(chart_draw_bars(b, data, g, kind.layout, kind.style));
  uint32_t axis;
  if (kind.along_x)
    QB_TRY(drawpath_line(b, &axis, g.base_y, c0, g.base_y, c1, kBlack));
  else
    QB_TRY(drawpath_line(b, &axis, c0, g.base_y, c1, g.base_y, kBlack));
  return drawpath_end_line(b, axis);
}

Err charts(DrawBuffer* b, FlexAnchor* block) {
  const std::vector<std::vector<double>> values = {{5, 3, -2}, {7, -4, 2}, {3, 6, 4}, {-3, 2, 5}};
  std::vector<ChartGroupValues> groups;
  for (const auto& v : values) groups.push_back(chart_stacked_group(v, 0));
  ChartBarData data;
  QB_TRY(chart_data_write(block, groups, {8, 11, 10}, &data));  // dark blue, red, green
  const ChartKind kinds[] = {
      {0, kBarsFlat, false}, {0, kBars3dEdged, false}, {2, kBarsFlat, false},
      {5, kBars3d, false},   {0, kBarsOutline, true},  {2, kBars3dEdged, true},
  };
  for (int i = 0; i < 6; ++i)
    QB_TRY(chart(b, data, kinds[i], (10 + (i % 2) * 305) * kPt, (10 + (2 - i / 2) * 165) * kPt, 295 * kPt, 155 * kPt));
  return Err();
}

}  // namespace

Err chart_sheet_draw(DrawBuffer* buffer) {
  QB_TRY(shapes(buffer, 640 * kPt));
  QB_TRY(pies(buffer, 510 * kPt));
  FlexAnchor block;
  return flex_free_pass(&block, charts(buffer, &block));
}
