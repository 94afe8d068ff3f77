/*
 * Draws charts into a Draw file in memory, reads the paths back and compares them with bars worked
 * out by hand. ChartData lays the groups of values out as linked records in one flex block,
 * chart_draw_bars turns them into paths under a ChartGeometry, and bars_of folds the paths back
 * into Bar values. Expected positions start from geometry(), where a slot is 200 Draw units wide
 * and a value 100 high, with a field or two changed per case. Some tests overwrite links inside
 * the block or make memory run out, to pin how the walk ends and what stays in the buffer.
 */
#include "render/drawfiles/chart_bars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "render/drawfiles/chart_data_writer.h"
#include "render/drawfiles/draw_shapes.h"
#include "shape_test_support.h"

namespace QB_FILE_NS {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Colour words hold blue, green and red from the top byte down and 0 in the low byte, so
// 0x0000DD00 is a red of DD.
constexpr uint32_t kRed = 0x0000DD00, kBlack = 0x00000000, kWhite = 0xFFFFFF00;

// A bar read back: its front face as written, its depth, its colours.
struct Bar {
  // (x0, y0) is the corner the path starts at and (x1, y1) the one opposite. They are not sorted,
  // so a bar that hangs below the axis has y1 less than y0.
  int32_t x0, y0, x1, y1;
  int32_t dx = 0, dy = 0;
  friend bool operator==(const Bar&, const Bar&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Bar& b) {
    return os << "{" << b.x0 << ", " << b.y0 << ", " << b.x1 << ", " << b.y1 << " d " << b.dx << ", " << b.dy << "}";
  }
};

// The bars of a chart written from offset 40: flat bars are one rectangle
// each, three-dimensional ones three faces each (top, side, front).
std::vector<Bar> bars_of(const TestBuffer& b, bool three_d, std::vector<Path>* faces_out = nullptr) {
  const std::vector<Path> paths = paths_of(b);
  std::vector<Bar> bars;
  const size_t faces = three_d ? 3 : 1;
  // A count that is not a whole number of bars fails here, and the loop below stops before an
  // incomplete one.
  EXPECT_EQ(paths.size() % faces, 0u);
  for (size_t i = 0; i + faces <= paths.size(); i += faces) {
    // The front is the last of a bar's faces, which for a flat bar is its one path. Elements 0 and
    // 2 are the move and the second line, two opposite corners.
    const std::vector<Element>& front = paths[i + faces - 1].elements;
    Bar bar{front[0].xy[0], front[0].xy[1], front[2].xy[0], front[2].xy[1]};
    if (three_d) {
      const std::vector<Element>& top = paths[i].elements;
      // The top's edge from its second point to its third runs along the depth: from (300, 250) to
      // (320, 260) gives dx 20 and dy 10.
      bar.dx = top[2].xy[0] - top[1].xy[0];
      bar.dy = top[2].xy[1] - top[1].xy[1];
    }
    bars.push_back(bar);
  }
  if (faces_out) *faces_out = paths;
  return bars;
}

// A plot area 1600 wide and 1000 high with a value range of 10 (-5 to 5),
// the axis at 0 drawn at y 500: one value is 100 Draw units.
ChartGeometry geometry() {
  ChartGeometry g;
  g.left = 0, g.right = 1600, g.bottom = 0, g.top = 1000;
  g.scale_min = -5, g.scale_max = 5;
  g.axis = g.zero = 0;
  g.slots = 8;
  g.base_y = 500;
  g.depth[0] = 30, g.depth[1] = 20;
  g.depth_y_index = 1;
  return g;
}

using Groups = std::vector<ChartGroupValues>;

// A chart's data in its own block, freed when it goes.
struct ChartData {
  explicit ChartData(const Groups& groups, const std::vector<int32_t>& colours = {11, 11, 11}) {
    // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed write is recorded
    // and the test goes on.
    EXPECT_FALSE(chart_data_write(&block, groups, colours, &data));
  }
  ~ChartData() { flex_free(&block).ignore(); }
  FlexAnchor block;
  // Its links are byte offsets from the start of the block, not pointers, so they mean nothing
  // once the block is freed.
  ChartBarData data;
};

ChartGroupValues stack_of(std::vector<double> values) { return chart_stacked_group(std::move(values), 0); }

// Two groups of three leave slot 3 empty, so the second starts at 4 * 200 = 800, and its -1 runs
// from 500 down to 400. With 4 slots a stack is 400 wide; in three dimensions the first starts a
// tenth in, at 40, and the next at 40 + 400 + 80 = 520.
TEST(ChartBars, LayoutsPlaceEachValueInItsSlotOrStack) {
  struct Case {
    const char* what;
    int32_t layout, style;
    std::vector<ChartGroupValues> groups;
    // In the stack 3, -2, 4, -1 the values below zero add up to -3, so drawing starts at 500 - 300
    // = 200: -2 fills 200 to 400, -1 fills 400 to 500, then 3 and 4 reach 800 and 1200. The last
    // passes the plot's top of 1000 and is not cut off there.
    std::vector<Bar> bars;
    void (*adjust)(ChartGeometry*);
  } cases[] = {
      {"clustered: two groups of three use slots 0-2 and 4-6; a value below the axis hangs down",
       0,
       kBarsFlat,
       {{{1, 2, 3}}, {{4, -1, 5}}},
       {{0, 500, 200, 600},
        {200, 500, 400, 700},
        {400, 500, 600, 800},
        {800, 500, 1000, 900},
        {1000, 500, 1200, 400},
        {1200, 500, 1400, 1000}},
       nullptr},
      {"stacked flat: stacks edge to edge, one pass up from the axis",
       2,
       kBarsFlat,
       {stack_of({1, 2}), stack_of({3, 1})},
       {{0, 500, 400, 600}, {0, 600, 400, 800}, {400, 500, 800, 800}, {400, 800, 800, 900}},
       [](ChartGeometry* g) { g->slots = 4; }},
      {"stacked three-dimensional: a tenth of a slot in, a fifth between stacks",
       5,
       kBars3d,
       {stack_of({1}), stack_of({2})},
       {{40, 500, 440, 600, 30, 20}, {520, 500, 920, 700, 30, 20}},
       [](ChartGeometry* g) { g->slots = 4; }},
      {"stacked: the values below zero first, from the stack's bottom, then those above",
       2,
       kBarsFlat,
       {stack_of({3, -2, 4, -1})},
       {{0, 200, 400, 400}, {0, 400, 400, 500}, {0, 500, 400, 800}, {0, 800, 400, 1200}},
       [](ChartGeometry* g) { g->slots = 4; }},
      {"stacked: a stack wholly below a raised axis has no piece above it",
       2,
       kBarsFlat,
       {stack_of({1, 1})},
       {},
       [](ChartGeometry* g) { g->slots = 4, g->axis = 3; }},
      {"stacked: with the axis at or below the stack's bottom only the second pass runs",
       2,
       kBarsFlat,
       {stack_of({2, -1})},
       {{0, 500, 400, 700}},
       [](ChartGeometry* g) { g->slots = 4, g->axis = -2; }},
      {"horizontal: the same bars with x and y exchanged",
       0,
       kBarsFlat,
       {{{1, 2}}},
       {{500, 0, 600, 200}, {500, 200, 700, 400}},
       [](ChartGeometry* g) { g->orientation = 1; }},
      {"horizontal three-dimensional: the other depth word across",
       0,
       kBars3dEdged,
       {{{1}}},
       {{500, 0, 600, 200, 20, 30}},
       [](ChartGeometry* g) { g->orientation = 1, g->depth_y_index = 0; }},
      {"three-dimensional upright: depth word 0 across, the indexed one up",
       0,
       kBars3dEdged,
       {{{1}}},
       {{0, 500, 200, 600, 30, 20}},
       nullptr},
  };
  for (const Case& c : cases) {
    ChartGeometry g = geometry();
    // A null adjust keeps geometry() as it is.
    if (c.adjust) c.adjust(&g);
    ChartData data(c.groups);
    TestBuffer b;
    ASSERT_FALSE(chart_draw_bars(b, data.data, g, c.layout, c.style)) << c.what;
    const bool three_d = c.style == kBars3d || c.style == kBars3dEdged;
    EXPECT_EQ(bars_of(b, three_d), c.bars) << c.what;
    EXPECT_TRUE(passes_checker_silently(b)) << c.what;
  }
}

TEST(ChartBars, StylesColourTheBarsFromTheirDataSets) {
  struct Case {
    int32_t style;
    uint32_t front_fill, outline;
  } cases[] = {
      {kBarsFlat, kRed, kBlack},
      {kBars3d, kRed, kDrawNoColour},
      {kBars3dEdged, kRed, kBlack},
      {kBarsOutline, kDrawNoColour, kRed},
      {7, kRed, kBlack},  // any other style is flat and filled
  };
  for (const Case& c : cases) {
    ChartData data(Groups{{{1}}});  // colour number 11: red
    TestBuffer b;
    ASSERT_FALSE(chart_draw_bars(b, data.data, geometry(), 0, c.style));
    const std::vector<Path> faces = paths_of(b);
    ASSERT_FALSE(faces.empty());
    // The front is the last face. The top and the side are filled in other shades, so only the
    // front's fill is compared, while the outline must match on each face.
    EXPECT_EQ(faces.back().fill, c.front_fill) << c.style;
    for (const Path& f : faces) EXPECT_EQ(f.outline, c.outline) << c.style;
  }
}

// Negative numbers wrap as well: -5 and 27 both give 11, red, where the % of C++ would leave -5 as
// it is.
TEST(ChartBars, TheDefaultGraphColourIsTheDesktopColourOfTheNumberModSixteen) {
  struct Case {
    int32_t number;
    uint32_t colour;
  } cases[] = {{7, kBlack}, {11, kRed}, {27, kRed}, {0, kWhite}, {-5, kRed}};
  for (const Case& c : cases) {
    uint32_t fill, outline;
    graph_bar_colours(kBarsFlat, c.number, &fill, &outline);
    EXPECT_EQ(fill, c.colour) << c.number;
    EXPECT_EQ(outline, kBlack) << c.number;
  }
}

TEST(ChartBars, AnInstalledColourRuleColoursTheBars) {
  // This rule stores the colour number and the style one byte up, so the words read back show what
  // it was handed: 0x1234 becomes 0x123400 and style 9 becomes 0x900.
  const GraphBarColoursHook old =
      graph_set_bar_colours_hook([](int32_t style, int32_t colour, uint32_t* fill, uint32_t* outline) {
        *fill = static_cast<uint32_t>(colour) << 8;
        *outline = static_cast<uint32_t>(style) << 8;
      });
  ChartData data(Groups{{{1, 2}}}, {0x1234, 0x5678});
  TestBuffer b;
  Err e = chart_draw_bars(b, data.data, geometry(), 0, 9);
  // The hook outlives the test, so the old one goes back before the first assertion that can leave
  // early; otherwise later tests would draw with this rule.
  graph_set_bar_colours_hook(old);
  ASSERT_FALSE(e);
  const std::vector<Path> bars = paths_of(b);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].fill, 0x123400u);
  EXPECT_EQ(bars[1].fill, 0x567800u);
  EXPECT_EQ(bars[1].outline, 0x900u);
}

TEST(ChartBars, TheBarsAreOneGroupThatVanishesEmptyAndStandsAloneForOneBar) {
  ChartData three(Groups{{{1, 2, 3}}}), one(Groups{{{1}}}), none(Groups{});
  TestBuffer b3, b1, b0;
  ASSERT_FALSE(chart_draw_bars(b3, three.data, geometry(), 0, kBarsFlat));
  ASSERT_FALSE(chart_draw_bars(b1, one.data, geometry(), 0, kBarsFlat));
  ASSERT_FALSE(chart_draw_bars(b0, none.data, geometry(), 0, kBarsFlat));
  EXPECT_EQ(objects_of(b3.data(), b3->used).size(), 1u);
  EXPECT_EQ(objects_of(b3.data(), b3->used)[0].type, draw::kGroup);
  EXPECT_EQ(objects_of(b1.data(), b1->used)[0].type, draw::kPath);
  // 40 bytes is the file header alone, so the empty group has left nothing behind.
  EXPECT_EQ(b0->used, 40u);
}

TEST(ChartBars, AGeometryThatCannotScaleGivesNoBars) {
  // Each entry spoils the scale in its own way. In the last, both edges are finite but the width
  // of 2e308 is above the largest double, about 1.8e308, so testing the fields one by one would
  // not catch it.
  void (*faults[])(ChartGeometry*) = {
      [](ChartGeometry* g) { g->scale_max = g->scale_min; },
      [](ChartGeometry* g) { g->slots = 0; },
      [](ChartGeometry* g) { g->height_denominator = 0; },
      [](ChartGeometry* g) { g->slots = kNaN; },
      [](ChartGeometry* g) { g->scale_max = kInf; },
      [](ChartGeometry* g) { g->left = -kInf; },
      [](ChartGeometry* g) { g->top = kNaN; },
      [](ChartGeometry* g) { g->axis = kNaN; },
      [](ChartGeometry* g) { g->zero = kInf; },
      [](ChartGeometry* g) { g->height_numerator = kInf; },
      [](ChartGeometry* g) { g->right = 1e308, g->left = -1e308; },  // the width overflows
  };
  ChartData data(Groups{stack_of({1, -2, 3})});
  for (size_t i = 0; i < std::size(faults); ++i) {
    ChartGeometry g = geometry();
    faults[i](&g);
    for (int32_t layout : {0, 2}) {
      TestBuffer b;
      ASSERT_FALSE(chart_draw_bars(b, data.data, g, layout, kBarsFlat)) << i;
      EXPECT_EQ(b->used, 40u) << "fault " << i << " layout " << layout;
    }
  }
}

TEST(ChartBars, ValuesThatAreNotFiniteDrawNoBarAndLeaveTheirSlotEmpty) {
  ChartData clustered(Groups{{{1, kNaN, 3, kInf}}});
  TestBuffer b;
  ASSERT_FALSE(chart_draw_bars(b, clustered.data, geometry(), 0, kBarsFlat));
  EXPECT_EQ(bars_of(b, false), (std::vector<Bar>{{0, 500, 200, 600}, {400, 500, 600, 800}}));

  ChartGroupValues bad_high = stack_of({1});
  // A stack whose total is not finite loses its bars but keeps its place, so the third stack
  // starts at 2 * 400 = 800.
  bad_high.high = kNaN;
  ChartData stacked(Groups{{{1, -kInf, 2, kNaN}, 3, 0}, bad_high, stack_of({1})});
  ChartGeometry g = geometry();
  g.slots = 4;
  TestBuffer s;
  ASSERT_FALSE(chart_draw_bars(s, stacked.data, g, 2, kBarsFlat));
  EXPECT_EQ(bars_of(s, false), (std::vector<Bar>{{0, 500, 400, 600}, {0, 600, 400, 800}, {800, 500, 1200, 600}}));
}

TEST(ChartBars, CoordinatesSaturateToThirtyTwoBits) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  ChartData data(Groups{{{1e300, -1e300}}});
  ChartGeometry g = geometry();
  g.slots = 1e-300;  // every slot far beyond the right edge
  TestBuffer b;
  ASSERT_FALSE(chart_draw_bars(b, data.data, g, 0, kBarsFlat));
  // The height is limited before the base is added: -1e300 becomes kMin, and 500 + kMin still
  // fits. Going up, 500 + kMax does not fit and is limited again to kMax.
  EXPECT_EQ(bars_of(b, false), (std::vector<Bar>{{0, 500, kMax, kMax}, {kMax, 500, kMax, 500 + kMin}}));
  EXPECT_TRUE(passes_checker_silently(b));
}

TEST(ChartBars, RecordsOutsideTheBlockEndTheirListAndLoopsStillEnd) {
  ChartData data(Groups{{{1, 2}}, {{3}}});
  TestBuffer b;
  ChartBarData beyond = data.data;
  beyond.first_group = static_cast<uint32_t>(flex_size(&data.block)) - 8;  // a group that runs past the end
  ASSERT_FALSE(chart_draw_bars(b, beyond, geometry(), 0, kBarsFlat));
  EXPECT_EQ(b->used, 40u);

  // The first group's next link points back at itself.
  ChartBarGroup group;
  std::memcpy(&group, data.block.bytes() + data.data.first_group, sizeof group);
  group.next = data.data.first_group;
  std::memcpy(data.block.bytes() + data.data.first_group, &group, sizeof group);
  ASSERT_FALSE(chart_draw_bars(b, data.data, geometry(), 2, kBarsFlat));
  // The walk takes as many group steps as records of that size would fit in the block, however the
  // links run. The group has two values, so each step gives two bars.
  const size_t most = static_cast<size_t>(flex_size(&data.block)) / sizeof(ChartBarGroup);
  EXPECT_EQ(bars_of(b, false).size(), 2 * most);
  EXPECT_TRUE(passes_checker_silently(b));

  // A data set outside the block colours its bar with colour 0.
  ChartBarItem item;
  std::memcpy(&item, data.block.bytes() + group.first_item, sizeof item);
  item.data_set = 0xFFFFFFF0;
  // A link of 0 ends a list, so this and group.next below undo the loop and leave a single bar to
  // check.
  item.next = 0;
  std::memcpy(data.block.bytes() + group.first_item, &item, sizeof item);
  group.next = 0;
  std::memcpy(data.block.bytes() + data.data.first_group, &group, sizeof group);
  TestBuffer c;
  ASSERT_FALSE(chart_draw_bars(c, data.data, geometry(), 0, kBarsFlat));
  ASSERT_EQ(paths_of(c).size(), 1u);
  EXPECT_EQ(paths_of(c)[0].fill, kWhite);
}

// Groups that loop onto themselves, each reaching an item list that loops
// too: every group's walk would take as many steps as items fit, so the
// chart grew as the square of its block.  A chart takes at most twice as
// many item steps as items fit in all.
TEST(ChartBars, LoopingGroupsOfLoopingItemsTakeStepsInProportionToTheBlock) {
  ChartData data(Groups{{{1}}});
  ChartBarGroup group;
  std::memcpy(&group, data.block.bytes() + data.data.first_group, sizeof group);
  // The one group follows itself, and so does its one item below, so neither list ends by its
  // links.
  group.next = data.data.first_group;
  std::memcpy(data.block.bytes() + data.data.first_group, &group, sizeof group);
  ChartBarItem item;
  std::memcpy(&item, data.block.bytes() + group.first_item, sizeof item);
  item.next = group.first_item;
  std::memcpy(data.block.bytes() + group.first_item, &item, sizeof item);
  const size_t items = static_cast<size_t>(flex_size(&data.block)) / sizeof(ChartBarItem);
  for (int32_t layout : {0, 2}) {
    TestBuffer b;
    ASSERT_FALSE(chart_draw_bars(b, data.data, geometry(), layout, kBarsFlat));
    // Each step draws one bar, so counting bars counts steps. The limit covers the whole chart: a
    // fresh one for each group would give groups times items instead.
    EXPECT_EQ(bars_of(b, false).size(), 2 * items) << "layout " << layout;
    EXPECT_TRUE(passes_checker_silently(b));
  }
}

TEST(ChartBars, RunningOutOfMemoryAnywhereLeavesTheBufferAsItWas) {
  ChartData data(Groups{stack_of({3, -2, 4}), stack_of({1, 2, -1})});
  for (int32_t style : {kBarsFlat, kBars3dEdged}) {
    const int failures = fail_at_every_growth(
        [&](DrawBuffer* b) { return chart_draw_bars(b, data.data, geometry(), 2, style); },
        "style " + std::to_string(style));
    EXPECT_GT(failures, 6) << style;
  }
}

TEST(ChartBars, OneBarTurnsWithTheOrientation) {
  ChartGeometry g = geometry();
  TestBuffer upright, lying;
  ASSERT_FALSE(chart_draw_bar(upright, g, 10, 20, 30, 40, kBarsFlat, kRed, kBlack));
  g.orientation = 1;
  ASSERT_FALSE(chart_draw_bar(lying, g, 10, 20, 30, 40, kBarsFlat, kRed, kBlack));
  EXPECT_EQ(bars_of(upright, false), (std::vector<Bar>{{10, 20, 30, 40}}));
  // Orientation 1 swaps x and y in both corners: (10, 20) becomes (20, 10) and (30, 40) becomes
  // (40, 30).
  EXPECT_EQ(bars_of(lying, false), (std::vector<Bar>{{20, 10, 40, 30}}));
}

}  // namespace
