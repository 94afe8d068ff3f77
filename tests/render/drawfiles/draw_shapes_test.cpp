/*
 * Calls the drawpath functions on a Draw file in memory and compares the path elements they leave
 * with numbers worked out by hand. only_path and paths_of read the finished paths back, and
 * arc_elements wraps an arc in a line path so that its steps can be looked at alone. shapes()
 * lists the shapes that need no open path, and the tests for numbers that are not finite, for lost
 * memory and for the checker run through it. An open path has a fixed order of calls:
 * drawpath_line starts it, arcs and segments add to it, and drawpath_end_line ends it.
 */
#include "render/drawfiles/draw_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/text/messages.h"
#include "shape_test_support.h"

namespace QB_FILE_NS {

constexpr uint32_t kBlue = 0xFF000000, kRed = 0x0000FF00, kBlack = 0;
constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Element bezier(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  return {draw::kTagBezier, {x1, y1, x2, y2, x3, y3}};
}

// The one path a call wrote.
Path only_path(const TestBuffer& b) {
  const std::vector<Path> paths = paths_of(b);
  EXPECT_EQ(paths.size(), 1u);
  // An empty Path lets the test report the wrong count above instead of reading the first entry of
  // an empty list.
  return paths.empty() ? Path{} : paths[0];
}

// The elements an arc adds about the origin, read from a path that starts
// with a move to its start.
std::vector<Element> arc_elements(int direction, double start, double end, double rx, double ry) {
  TestBuffer b;
  uint32_t path;
  // An arc adds just Beziers and lines, so it needs a path that already has a move. This one goes
  // from the origin to the origin, and those two elements are cut off again below.
  EXPECT_FALSE(drawpath_line(b, &path, 0, 0, 0, 0, kBlack));
  EXPECT_FALSE(drawpath_arc(b, 0, 0, direction, start, end, rx, ry));
  EXPECT_FALSE(drawpath_end_line(b, path));
  std::vector<Element> elements = only_path(b).elements;
  // Drop the move and line the path was started with, and the end.
  return {elements.begin() + 2, elements.end() - 1};
}

TEST(DrawShapes, AFullCircleIsAMoveAndFourQuarterBeziers) {
  TestBuffer b;
  // A control point lies 10000 * 0.55228 = 5522.8 from the axis point and is kept as 5522;
  // rounding would give 5523.
  ASSERT_FALSE(drawpath_circle(b, 0, 0, 10000, kRed, kBlack));
  const Path p = only_path(b);
  EXPECT_EQ(p.fill, kRed);
  EXPECT_EQ(p.outline, kBlack);
  EXPECT_EQ(p.width, 0);
  EXPECT_EQ(p.style, 40u);
  // Control points at 0.5523 of the radius (4/3 tan(pi/8)), truncated toward
  // zero, where the angles a little off the axes leave 9999.
  const std::vector<Element> want = {
      move_to(10000, 0),
      bezier(10000, 5522, 5522, 9999, 0, 10000),
      bezier(-5522, 10000, -9999, 5522, -10000, 0),
      bezier(-10000, -5522, -5522, -9999, 0, -10000),
      bezier(5522, -10000, 10000, -5522, 10000, 0),
      kClose,
      kEnd,
  };
  EXPECT_EQ(p.elements, want);
}

// A step is a quarter turn of 1.5708, or what is left before 0, -pi or the end. From -2 the first
// ends at -2 + 1.5708 = -0.4292, the next is cut short at 0 and the last ends at 1. A rest of less
// than pi/400, about 0.00785, joins the step before it: 1.5758 is 0.005 past the quarter, so one
// Bezier goes the whole way. A step that short on its own becomes a line.
TEST(DrawShapes, ArcsStepAQuarterTurnAtMostSplitAtZeroAndMinusPiAndDrawShortStepsAsLines) {
  const uint32_t B = draw::kTagBezier, L = draw::kTagLine;
  struct Case {
    const char* what;
    int direction;
    // At 1e17 neighbouring doubles are 16 apart, so adding 1.5708 gives the same number back. A
    // loop that waited for the angle to reach the end would never finish, which is why that case
    // has to draw nothing.
    double start, end;
    std::vector<uint32_t> tags;
    std::vector<std::vector<int32_t>> ends;  // each element's end point, radius 10000
  } cases[] = {
      {"0 to 0.3: one Bezier", 1, 0, 0.3, {B}, {{9553, 2955}}},
      {"0.005 rad: one line", 1, 0, 0.005, {L}, {{9999, 49}}},
      {"-2 to 1: ends at -0.4292, 0 and 1", 1, -2, 1, {B, B, B}, {{9092, -4161}, {10000, 0}, {5403, 8414}}},
      {"1 to -2 clockwise: ends at 0, -pi/2 and -2", -1, 1, -2, {B, B, B}, {{10000, 0}, {0, -10000}, {-4161, -9092}}},
      {"-4 to -2: split at -pi", 1, -4, -2, {B, B}, {{-10000, 0}, {-4161, -9092}}},
      {"an end within pi/400 of a quarter turn is one step", 1, 0, 1.5758, {B}, {{-50, 9999}}},
      {"a step of less than pi/400 before 0 is a line", 1, -0.005, 0.3, {L, B}, {{10000, 0}, {9553, 2955}}},
      {"more than a full turn is one turn",
       1,
       0,
       100,
       {B, B, B, B},
       {{0, 10000}, {-10000, 0}, {0, -10000}, {10000, 0}}},
      {"an end behind the start draws nothing", 1, 1, 0, {}, {}},
      {"a clockwise end ahead of the start draws nothing", -1, 0, 1, {}, {}},
      {"a quarter turn lost in rounding draws nothing", 1, 1e17, 1e17 + 100, {}, {}},
      {"a start that is not a number draws nothing", 1, kNaN, 1, {}, {}},
      {"an infinite end draws nothing", 1, 0, kInf, {}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<Element> got = arc_elements(c.direction, c.start, c.end, 10000, 10000);
    std::vector<uint32_t> tags;
    std::vector<std::vector<int32_t>> ends;
    for (const Element& e : got) {
      tags.push_back(e.tag);
      // The end point is the last pair in either kind of element: a line holds one pair, a Bezier
      // three.
      ends.push_back({e.xy[e.xy.size() - 2], e.xy.back()});
    }
    EXPECT_EQ(tags, c.tags) << c.what;
    EXPECT_EQ(ends, c.ends) << c.what;
  }
}

TEST(DrawShapes, ElliptcalArcsScaleEachAxisAndAddTheCentre) {
  TestBuffer b;
  uint32_t path;
  ASSERT_FALSE(drawpath_line(b, &path, 1000, 500, 1000 + 4000, 500, kBlack));
  ASSERT_FALSE(drawpath_arc(b, 1000, 500, 1, 0, 1.570796325, 4000, 2000));
  ASSERT_FALSE(drawpath_end_line(b, path));
  const Path p = only_path(b);
  ASSERT_EQ(p.elements.size(), 4u);
  // About the centre (1000, 500) the control points use 0.5523 of each radius: 2000 gives 1104
  // upward and 4000 gives 2209 across. Element 2 is the first one after the move and the line.
  EXPECT_EQ(p.elements[2], bezier(5000, 500 + 1104, 1000 + 2209, 2499, 1000, 2500));
}

TEST(DrawShapes, MarkersHaveTheAreaOfTheirCircle) {
  TestBuffer b;
  ASSERT_FALSE(drawpath_marker_square(b, 100, 200, 10, kRed, kBlack));
  // An equilateral triangle of area 314.159 has a half side of 13.47, a circumradius of 15.55 and
  // an inradius of 7.78. The two radii are truncated before the centre is added, so the base lies
  // at 200 - 7 = 193 and not at 192. The half side is truncated after, so the left corner is 100 -
  // 13.47 = 86.53, kept as 86.
  ASSERT_FALSE(drawpath_marker_triangle(b, 100, 200, 10, kRed, kBlack));
  ASSERT_FALSE(drawpath_marker_plus(b, 100, 200, 10, kRed, kBlack));
  const std::vector<Path> paths = paths_of(b);
  ASSERT_EQ(paths.size(), 3u);
  // Half side trunc(sqrt(314.159265) / 2) = trunc(8.86) = 8.
  EXPECT_EQ(paths[0].elements, (std::vector<Element>{move_to(92, 192), line_to(108, 192), line_to(108, 208),
                                                     line_to(92, 208), kClose, kEnd}));
  EXPECT_EQ(paths[0].fill, kRed);
  // Half side 13.47; circumradius 15 and inradius 7, truncated.
  EXPECT_EQ(paths[1].elements,
            (std::vector<Element>{move_to(100, 215), line_to(86, 193), line_to(113, 193), kClose, kEnd}));
  // Two strokes of half length 8 through the centre; never filled.
  EXPECT_EQ(paths[2].elements, (std::vector<Element>{move_to(100, 192), line_to(100, 208), move_to(92, 200),
                                                     line_to(108, 200), kClose, kEnd}));
  // The plus was given red and ignores it, since two strokes enclose no area.
  EXPECT_EQ(paths[2].fill, kDrawNoColour);
  EXPECT_EQ(paths[2].outline, kBlack);
}

TEST(DrawShapes, RectanglesParallelogramsAndLinesAreTheirCornersInOrder) {
  TestBuffer b;
  ASSERT_FALSE(drawpath_rect(b, 10, 20, 30, 40, kRed, kBlue));
  // The sides are the vectors (100, 10) and (5, 50) from the corner (0, 0), so the far corner is
  // their sum, (105, 60).
  ASSERT_FALSE(drawpath_parallelogram(b, 0, 0, 100, 10, 5, 50, kBlue, kDrawNoColour));
  uint32_t path;
  ASSERT_FALSE(drawpath_line(b, &path, 1.9, -1.9, 7, 8, kRed));
  // A segment brings its own move, so it stands apart from the line before it in the same path.
  ASSERT_FALSE(drawpath_segment(b, 70, 80, 90, 100));
  ASSERT_FALSE(drawpath_end_line(b, path));
  const std::vector<Path> paths = paths_of(b);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0].elements,
            (std::vector<Element>{move_to(10, 20), line_to(30, 20), line_to(30, 40), line_to(10, 40), kClose, kEnd}));
  EXPECT_EQ(paths[1].elements,
            (std::vector<Element>{move_to(0, 0), line_to(100, 10), line_to(105, 60), line_to(5, 50), kClose, kEnd}));
  // Coordinates are truncated toward zero; a line path is not filled.
  EXPECT_EQ(paths[2].elements,
            (std::vector<Element>{move_to(1, -1), line_to(7, 8), move_to(70, 80), line_to(90, 100), kEnd}));
  EXPECT_EQ(paths[2].fill, kDrawNoColour);
  for (const Path& p : paths) EXPECT_EQ(p.style, 40u);
}

TEST(DrawShapes, CoordinatesSaturateToThirtyTwoBits) {
  TestBuffer b;
  // 2147483648.0 is one more than an int32_t can hold. Converting such a double directly is
  // undefined in C++, so the limit has to be applied before the conversion.
  ASSERT_FALSE(drawpath_rect(b, -1e12, -3e9, 1e300, 2147483648.0, kRed, kBlack));
  EXPECT_EQ(only_path(b).elements, (std::vector<Element>{move_to(kMin, kMin), line_to(kMax, kMin), line_to(kMax, kMax),
                                                         line_to(kMin, kMax), kClose, kEnd}));
  TestBuffer c;
  ASSERT_FALSE(drawpath_circle(c, 0, 0, 1e300, kRed, kBlack));  // control points beyond the range too
  for (const Element& e : only_path(c).elements)
    for (int32_t v : e.xy) EXPECT_TRUE(v == kMax || v == kMin || v == 0) << v;
}

// Each colour byte is multiplied by 1.2 or 0.8 and truncated: 0x80 is 128, giving 153 (0x99) and
// 102 (0x66). 0xF0 made lighter would be 288 and stops at 255. kDrawNoColour comes back as it is,
// since scaling its bytes would turn no colour into a real one.
TEST(DrawShapes, ShadesScaleEachColourAndStopAtFullStrength) {
  struct Case {
    uint32_t colour, lighter, darker;
  } cases[] = {
      {0x80604000, 0x99734C00, 0x664C3300},
      {0xF0FFD500, 0xFFFFFF00, 0xC0CCAA00},
      {0x000000FF, 0x00000000, 0x00000000},  // the low byte is 0
      {kDrawNoColour, kDrawNoColour, kDrawNoColour},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drawpath_lighter(c.colour), c.lighter) << std::hex << c.colour;
    EXPECT_EQ(drawpath_darker(c.colour), c.darker) << std::hex << c.colour;
  }
}

TEST(DrawShapes, AThreeDimensionalBarIsAGroupOfTopSideAndFrontWhicheverWayItsCornersCome) {
  TestBuffer b, swapped;
  ASSERT_FALSE(drawpath_bar3d(b, 100, 50, 300, 250, 20, 10, 0x80604000, kBlack));
  ASSERT_FALSE(drawpath_bar3d(swapped, 300, 250, 100, 50, 20, 10, 0x80604000, kBlack));
  // The corners are put in order before the faces are made, so the depth goes up and to the right
  // from the same front either way.
  EXPECT_EQ(b.bytes(), swapped.bytes());
  int groups = 0;
  std::vector<Path> faces;
  collect_paths(b.data(), 40, b->used, &faces, &groups);
  EXPECT_EQ(groups, 1);
  ASSERT_EQ(faces.size(), 3u);
  EXPECT_EQ(faces[0].elements, (std::vector<Element>{move_to(100, 250), line_to(300, 250), line_to(320, 260),
                                                     line_to(120, 260), kClose, kEnd}));
  EXPECT_EQ(faces[0].fill, 0x99734C00u);
  EXPECT_EQ(faces[1].elements, (std::vector<Element>{move_to(300, 250), line_to(300, 50), line_to(320, 60),
                                                     line_to(320, 260), kClose, kEnd}));
  EXPECT_EQ(faces[1].fill, 0x664C3300u);
  // The front comes last, so it paints over the edges it shares with the top and the side.
  EXPECT_EQ(faces[2].elements, (std::vector<Element>{move_to(100, 50), line_to(300, 50), line_to(300, 250),
                                                     line_to(100, 250), kClose, kEnd}));
  EXPECT_EQ(faces[2].fill, 0x80604000u);
  for (const Path& f : faces) EXPECT_EQ(f.outline, kBlack);
}

TEST(DrawShapes, APieSliceRunsFromTheCentreRoundItsArcAndBack) {
  TestBuffer b;
  ASSERT_FALSE(drawpath_pie(b, 0, 0, 10000, 0, 0.3, kRed, kBlack));
  const Path p = only_path(b);
  // After the arc a line leads back to the centre, so the close that follows has no length.
  EXPECT_EQ(tags_of(p), (std::vector<uint32_t>{draw::kTagMove, draw::kTagLine, draw::kTagBezier, draw::kTagLine,
                                               draw::kTagCloseLine, draw::kTagEnd}));
  EXPECT_EQ(p.elements[0], move_to(0, 0));
  EXPECT_EQ(p.elements[1], line_to(10000, 0));
  EXPECT_EQ(p.elements[3], line_to(0, 0));
}

// Angles from -pi to 0 lie on the lower half of the ellipse, where the outer wall can be seen. The
// band is the slice cut down to that half: from -1 to 1 it ends at 0, the point (10000, 0), and
// from -4 it starts at -pi, the point (-10000, 0). A slice wholly in the upper half gets no band
// and so has two faces.
TEST(DrawShapes, AThreeDimensionalPieSliceHasAFrontBandOnlyBetweenMinusPiAndZero) {
  struct Case {
    const char* what;
    double start, end;
    size_t faces;
    std::vector<int32_t> band;  // where the band starts and ends, on the base
  } cases[] = {
      {"wholly between 0 and pi", 0.3, 2.5, 2, {}},
      {"wholly between -pi and 0", -2.5, -0.5, 3, {-8011, -2992, 8775, -2397}},
      {"across 0: the band ends at 0", -1, 1, 3, {5403, -4207, 10000, 0}},
      {"from beyond -pi: the band starts at -pi", -4, -2, 3, {-10000, 0, -4161, -4546}},
  };
  for (const Case& c : cases) {
    TestBuffer b;
    ASSERT_FALSE(drawpath_pie3d(b, 0, 0, 10000, 5000, 1000, c.start, c.end, 0x80604000, kBlack));
    int groups = 0;
    std::vector<Path> faces;
    collect_paths(b.data(), 40, b->used, &faces, &groups);
    EXPECT_EQ(groups, 1) << c.what;
    ASSERT_EQ(faces.size(), c.faces) << c.what;
    EXPECT_EQ(faces[0].fill, 0x664C3300u) << c.what;      // the radial side, darker
    EXPECT_EQ(faces.back().fill, 0x80604000u) << c.what;  // the top in the colour
    EXPECT_EQ(faces.back().elements[0], move_to(0, 1000)) << c.what;
    if (c.faces == 3) {
      // The search below takes the first line after the rising edge as the way down. A short arc
      // step would be a line too, so a new case must keep each step of its band at pi/400 or
      // longer.
      const std::vector<Element>& band = faces[1].elements;
      EXPECT_EQ(faces[1].fill, 0x664C3300u);
      EXPECT_EQ(band[0], move_to(c.band[0], c.band[1])) << c.what;
      EXPECT_EQ(band[1], line_to(c.band[0], c.band[1] + 1000)) << c.what;
      // After the raised arc, down to the band's end on the base.
      const auto down =
          std::find_if(band.begin() + 2, band.end(), [](const Element& e) { return e.tag == draw::kTagLine; });
      ASSERT_NE(down, band.end());
      EXPECT_EQ(*down, line_to(c.band[2], c.band[3])) << c.what;
    }
  }
}

// From -1 to 1 the end is higher, so the side runs from the centre to the start at (5403, -4207).
// From 2 to 4 the end is lower, and the side runs from it, at (-6536, -3784), to the centre. The
// other two corners are the same points raised by the thickness of 1000.
TEST(DrawShapes, TheRadialSideIsTheOneThatFacesTheViewer) {
  TestBuffer rising, falling;
  // The end point higher than the start: the side from the centre to the start.
  ASSERT_FALSE(drawpath_pie3d(rising, 0, 0, 10000, 5000, 1000, -1, 1, 0x80604000, kBlack));
  EXPECT_EQ(paths_of(rising)[0].elements, (std::vector<Element>{move_to(0, 0), line_to(5403, -4207),
                                                                line_to(5403, -3207), line_to(0, 1000), kClose, kEnd}));
  // Otherwise from the end point to the centre.
  ASSERT_FALSE(drawpath_pie3d(falling, 0, 0, 10000, 5000, 1000, 2, 4, 0x80604000, kBlack));
  EXPECT_EQ(paths_of(falling)[0].elements, (std::vector<Element>{move_to(-6536, -3784), line_to(0, 0), line_to(0, 1000),
                                                                 line_to(-6536, -2784), kClose, kEnd}));
}

// Every shape that stands alone, with arguments that make it draw.
struct Shape {
  const char* name;
  // Holds one number for each argument in the order of the call. The lambda reads them by index,
  // so the list must be as long as the highest index needs.
  std::vector<double> good;
  std::function<Err(DrawBuffer*, const double*)> draw;
};
const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"rect",
       {1000, 2000, 3000, 1500},
       [](DrawBuffer* b, const double* a) { return drawpath_rect(b, a[0], a[1], a[2], a[3], kRed, 0); }},
      {"circle",
       {1000, 2000, 3000},
       [](DrawBuffer* b, const double* a) { return drawpath_circle(b, a[0], a[1], a[2], kRed, 0); }},
      {"square",
       {1000, 2000, 300},
       [](DrawBuffer* b, const double* a) { return drawpath_marker_square(b, a[0], a[1], a[2], kRed, 0); }},
      {"triangle",
       {1000, 2000, 300},
       [](DrawBuffer* b, const double* a) { return drawpath_marker_triangle(b, a[0], a[1], a[2], kRed, 0); }},
      {"plus",
       {1000, 2000, 300},
       [](DrawBuffer* b, const double* a) { return drawpath_marker_plus(b, a[0], a[1], a[2], kRed, 0); }},
      {"pie",
       {1000, 2000, 3000, -2.5, 3},
       [](DrawBuffer* b, const double* a) { return drawpath_pie(b, a[0], a[1], a[2], a[3], a[4], kRed, 0); }},
      {"parallelogram",
       {0, 0, 3000, 100, 400, 2000},
       [](DrawBuffer* b, const double* a) {
         return drawpath_parallelogram(b, a[0], a[1], a[2], a[3], a[4], a[5], kRed, 0);
       }},
      {"bar3d",
       {0, 0, 300, 2000, 150, 100},
       [](DrawBuffer* b, const double* a) { return drawpath_bar3d(b, a[0], a[1], a[2], a[3], a[4], a[5], kRed, 0); }},
      {"pie3d",
       {1000, 2000, 3000, 1500, 300, -2.5, 1},
       [](DrawBuffer* b, const double* a) {
         return drawpath_pie3d(b, a[0], a[1], a[2], a[3], a[4], a[5], a[6], kRed, 0);
       }},
  };
  return all;
}

TEST(DrawShapes, AnArgumentThatIsNotFiniteGivesNoShape) {
  for (const Shape& s : shapes()) {
    for (size_t i = 0; i < s.good.size(); ++i) {
      for (double bad : {kNaN, kInf, -kInf}) {
        TestBuffer b;
        std::vector<double> a = s.good;
        a[i] = bad;
        // Bad numbers are no error: the call succeeds and writes nothing after the 40-byte file
        // header.
        EXPECT_FALSE(s.draw(b, a.data())) << s.name;
        EXPECT_EQ(b->used, 40u) << s.name << " argument " << i << " " << bad;
      }
    }
  }
  // Open paths: nothing added to them; a line path left with no element goes.
  TestBuffer b;
  uint32_t path;
  ASSERT_FALSE(drawpath_line(b, &path, kNaN, 0, 1, 1, kBlack));
  // The path is opened even so, as a 40-byte header with no elements, so path stays usable in the
  // calls that follow.
  EXPECT_EQ(b->used, 40u + 40u);
  ASSERT_FALSE(drawpath_segment(b, 0, kInf, 1, 1));
  ASSERT_FALSE(drawpath_arc(b, 0, 0, 1, 0, 1, kNaN, 1));
  EXPECT_EQ(b->used, 40u + 40u);
  ASSERT_FALSE(drawpath_end_line(b, path));
  EXPECT_EQ(b->used, 40u);
  // A line with no finite point continued by an arc would start without a
  // move: it goes whole, and the file stays one the checker passes.
  ASSERT_FALSE(drawpath_line(b, &path, kNaN, 0, 1, 1, kBlack));
  ASSERT_FALSE(drawpath_arc(b, 0, 0, 1, 0, 1, 100, 100));
  // The arc did add elements, so ending the path cannot go by its length alone to tell that it
  // must be removed.
  EXPECT_GT(b->used, 40u + 40u);
  ASSERT_FALSE(drawpath_end_line(b, path));
  EXPECT_EQ(b->used, 40u);
  EXPECT_TRUE(passes_checker_silently(b));
  // A quad that is no shape takes the path it was to end with it.
  ASSERT_FALSE(drawfile_start_path(b, &path, kRed, kBlack, 0, 40));
  // drawpath_quad ends the path it is given, so on a bad number it removes the whole object,
  // header included.
  ASSERT_FALSE(drawpath_quad(b, path, 0, 0, 1, 1, kNaN));
  EXPECT_EQ(b->used, 40u);
}

TEST(DrawShapes, RunningOutOfMemoryAnywhereInAShapeLeavesTheBufferAsItWas) {
  for (const Shape& s : shapes())
    EXPECT_GT(fail_at_every_growth([&](DrawBuffer* b) { return s.draw(b, s.good.data()); }, s.name), 0) << s.name;
}

TEST(DrawShapes, RunningOutOfMemoryInAnOpenPathLeavesThePathAsItWas) {
  // The clockwise arc from 3 to -3 takes four Beziers, ending at 1.4292, 0, -1.5708 and -3. At 28
  // bytes each that is 112, so memory can run out with part of the arc already written.
  const std::function<Err(DrawBuffer*, uint32_t)> steps[] = {
      [](DrawBuffer* b, uint32_t) { return drawpath_segment(b, 1, 2, 3, 4); },
      [](DrawBuffer* b, uint32_t) { return drawpath_arc(b, 0, 0, -1, 3, -3, 500, 400); },
      [](DrawBuffer* b, uint32_t path) { return drawpath_quad(b, path, 0, 0, 10, 10, 5); },
      [](DrawBuffer* b, uint32_t path) { return drawpath_end_line(b, path); },
  };
  for (const auto& step : steps) {
    int failures = 0;
    // The line takes 64 bytes of the room, so the step finds 4 to 192 left. Going up one word at a
    // time puts the failing growth at different places within the step.
    for (uint32_t free = 68; free <= 256; free += 4) {
      TestBuffer b;
      leave_room(b, free);
      uint32_t path;
      ASSERT_FALSE(drawpath_line(b, &path, 0, 0, 5, 5, kBlack));  // 64 bytes
      const uint32_t used = b->used;
      Err e;
      {
        FlexFailNext fail(1);
        e = step(b, path);
      }
      // With enough room nothing has to grow and the step succeeds; the count checked after the
      // loop makes sure that some sizes did fail.
      if (e) {
        ++failures;
        EXPECT_EQ(b->used, used);
      }
    }
    EXPECT_GT(failures, 0);
  }
}

TEST(DrawShapes, EveryShapeInOneFilePassesTheCheckerSilently) {
  TestBuffer b;
  for (const Shape& s : shapes()) ASSERT_FALSE(s.draw(b, s.good.data())) << s.name;
  uint32_t path;
  ASSERT_FALSE(drawpath_line(b, &path, 0, 0, 100, 100, kBlack));
  ASSERT_FALSE(drawpath_arc(b, 0, 0, -1, 1, -5, 300, 200));
  ASSERT_FALSE(drawpath_segment(b, 5, 5, 50, 5));
  ASSERT_FALSE(drawpath_end_line(b, path));
  ASSERT_FALSE(drawfile_start_path(b, &path, kRed, kBlack, 0, kDrawShapeStyle));
  // No drawpath_end_line follows, since drawpath_quad ends the path itself.
  ASSERT_FALSE(drawpath_quad(b, path, 0, 0, 100, 50, 30));
  ASSERT_FALSE(drawpath_rect(b, 1e300, -1e300, 0, 0, kRed, kBlack));  // saturated
  EXPECT_TRUE(passes_checker_silently(b));
}

}  // namespace
