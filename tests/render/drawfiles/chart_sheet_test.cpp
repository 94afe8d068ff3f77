// The sheet of every chart shape and bar chart kind: it passes the checker
// and is written to <build>/pictures/shapes.aff for people to look at
// (qbrender draws Draw files into PNG images).
#include "render/drawfiles/chart_sheet.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "shape_test_support.h"

namespace QB_FILE_NS {

TEST(ChartSheet, EveryShapeAndBarChartPassesTheCheckerAndIsWrittenOut) {
  TestBuffer b;
  ASSERT_FALSE(chart_sheet_draw(b));
  int groups = 0;
  std::vector<Path> paths;
  collect_paths(b.data(), 40, b->used, &paths, &groups);
  EXPECT_GT(paths.size(), 150u);
  EXPECT_GT(groups, 30);
  EXPECT_TRUE(passes_checker_silently(b));
  // The header's box, set by the box pass, is the sheet's size.
  const DrawBox box = draw_get_box(b.data() + draw::kHeaderBox);
  EXPECT_LT(box.x1 - box.x0, 640 * kPt);
  EXPECT_LT(box.y1 - box.y0, 720 * kPt);

  std::ofstream out(std::string(QB_PICTURES_OUT) + "/shapes.aff", std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), b->used);
  EXPECT_TRUE(out.good());
}

}  // namespace
