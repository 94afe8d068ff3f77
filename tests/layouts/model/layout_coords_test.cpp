/*
 * Checks conversion between layout units and window or screen units, both ways, and the scale
 * behind it. A record's origin holds the layout shift in words 0 and 1 and the window offset in
 * words 2 and 3. The window hooks and scale override are global, so a test that sets them must
 * undo them.
 */
#include <gtest/gtest.h>

#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/layout_window_hooks.h"

namespace QB_FILE_NS {

TEST(LayoutCoords, UnscaleTruncatesTowardZeroAndSaturates) {
  struct Case {
    int32_t w;
    double scale;
    int32_t want;
  } cases[] = {
      {10, 0.0025, 4000},
      {-3, 0.007, -428},               // -428.57 toward zero
      {3, 0.007, 428},
      {INT32_MAX, 0.0025, 2000000000},  // 8.6e11 saturates
      {INT32_MIN, 0.0025, -2000000000},
      {5000001, 0.0025, 2000000000},    // just past 2e9
      {-5000001, 0.0025, -2000000000},
  };
  for (const Case& c : cases) EXPECT_EQ(layout_unscale(c.w, c.scale), c.want) << c.w << " at " << c.scale;
}

TEST(LayoutCoords, BoxesToTheWindowThroughTheViewState) {
  WindowRecord r;
  r.origin[0] = 1000;
  r.origin[1] = -2000;
  r.origin[2] = 5;
  r.origin[3] = -7;
  const int32_t box[4] = {-999, -1, 399, 400};
  int32_t out[4];
  // The origin is added before scaling and the offset comes off after: for the low y, (-1 - 2000)
  // * 0.0025 = -5.0025, cut to -5, and less -7 that is 2.
  layout_box_to_window(&r, box, 0.0025, out);
  // trunc((x + origin) * scale) - offset, truncating toward zero.
  EXPECT_EQ(out[0], 0 - 5);
  EXPECT_EQ(out[1], -5 + 7);
  EXPECT_EQ(out[2], 3 - 5);
  EXPECT_EQ(out[3], -4 + 7);
  // With no record the shift is zero: -999 * 0.0025 = -2.4975 is cut to -2 before the low edge
  // moves out by 22.
  layout_box_to_window_grown(nullptr, box, 0.0025, out, 22);
  EXPECT_EQ(out[0], -2 - 22);
  EXPECT_EQ(out[3], 1 + 22);
}

TEST(LayoutCoords, ANullRecordUsesZeros) {
  int32_t* state = layout_view_state(nullptr);
  EXPECT_EQ(state[0] | state[1] | state[2] | state[3], 0);
  const int32_t words[4] = {1, 2, 3, 4};
  layout_object_set_box(nullptr, words);  // ignored
  EXPECT_EQ(layout_view_state(nullptr)[0], 0);
}

TEST(LayoutCoords, ScreenPointsBackToTheLayout) {
  WindowRecord r;
  r.origin[0] = 400;
  LayoutWindowPlace place;
  place.visible[0] = 100;
  place.visible[3] = 900;
  place.scroll_x = 20;
  place.scroll_y = -40;
  int32_t x = 0, y = 0;
  // Work area: (130 - 80, 850 - 940) = (50, -90) OS units.
  layout_point_from_place(&r, place, 0.0025, 130, 850, &x, &y);
  // 50 / 0.0025 = 20000, and the origin comes off last, undoing the addition made on the way to
  // the window.
  EXPECT_EQ(x, 20000 - 400);
  EXPECT_EQ(y, -36000);
}

TEST(LayoutCoords, TheOverrideNestsAndTheWindowsAnswerOtherwise) {
  WindowRecord r;
  EXPECT_DOUBLE_EQ(layout_scale(&r), 0.0025);
  LayoutWindowHooks hooks;
  hooks.enumerate = [](WindowRecord* head, LayoutWindowVisit visit, void* context) {
    visit(head, 3, 0.005, context);
    visit(head, 5, 0.00125, context);  // the last report wins
  };
  layout_set_window_hooks(hooks);
  EXPECT_DOUBLE_EQ(layout_scale(&r), 0.00125);
  EXPECT_DOUBLE_EQ(layout_scale(nullptr), 0.0025);
  // One pop leaves the newest value, 0.02, not 0.01; the hooks count again only after the second.
  layout_push_scale(0.01);
  layout_push_scale(0.02);
  layout_pop_scale();
  EXPECT_DOUBLE_EQ(layout_scale(&r), 0.02);  // still overridden
  layout_pop_scale();
  EXPECT_DOUBLE_EQ(layout_scale(&r), 0.00125);
  layout_set_window_hooks(LayoutWindowHooks());
}

}  // namespace
