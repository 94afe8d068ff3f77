// Drawing the layout grid: dots and crosses inverted, so drawing twice
// leaves the picture as it was; rows whose step is under a pixel are left
// out (a grid of 10 millipoints in 999 divisions draws nothing and ends at
// once); a grid not shown draws nothing.
#include <gtest/gtest.h>

#include "frame_support.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/model/layout_object.h"
#include "sample_layout.h"

namespace QB_FILE_NS {

constexpr double k100 = 0.0025;

class GridDraw : public frametest::FrameTest {};

int changed_pixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
  return n;
}

TEST_F(GridDraw, StepsUnderAPixelAreLeftOutAndTwiceLeavesNoTrace) {
  sample::Screen s(240, 160);
  WindowRecord r;
  const std::vector<uint32_t> blank = s.pixels();
  struct Case {
    const char* what;
    int32_t spacing, divisions;
    bool shown;
  };
  const Case cases[] = {
      {"1 cm in 4", 28346, 4, true},       // dots every 17.7 OS units and crosses
      {"1 cm in 999", 28346, 999, true},   // dots under a pixel: crosses only
      {"10 mp in 999", 10, 999, true},     // everything under a pixel: nothing
      {"not shown", 28346, 4, false},
  };
  int drawn[4] = {};
  int i = 0;
  for (const Case& c : cases) {
    const int32_t stored[kGridWords] = {c.shown ? 1 : 0, 0, c.spacing, c.spacing, c.divisions, c.divisions, 0, 0, 0, 8};
    int32_t g[kGridWords];
    grid_init(g, stored);
    ASSERT_GE(g[kGridStepX], 1) << c.what;
    ASSERT_TRUE(grid_draw(g, &r, k100, s.block).ok()) << c.what;
    drawn[i++] = changed_pixels(blank, s.pixels());
    ASSERT_TRUE(grid_draw(g, &r, k100, s.block).ok()) << c.what;
    EXPECT_EQ(s.pixels(), blank) << c.what;
  }
  EXPECT_GT(drawn[0], drawn[1]);
  EXPECT_GT(drawn[1], 0);
  EXPECT_EQ(drawn[2], 0);
  EXPECT_EQ(drawn[3], 0);
}

}  // namespace QB_FILE_NS
