// The label column: bands from the top by size and scale, Select and
// Adjust, following the owner's scroll with a block copy of all but the
// uncovered strip, and a label without a band.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/core/window_object.h"
#include "desktop/widgets/label_column.h"
#include "render/fonts/fonts.h"
#include "widget_support.h"

namespace QB_FILE_NS {

// Puts a column of labelled bands in icon 8 of a window and checks where the bands lie, what the
// owner is told and what is redrawn. A click or a drag does not change a band: the column tells
// its owner the state wanted, and record just notes it, so the bands stay as they were for the
// next step. Positions are written as -380, the column's top in the window, less the distance
// down. The first fixture gathers these reports in told_, while the second has no callback and
// reads the rectangle a fake host window was last asked to redraw.
struct Told {
  const void* label;
  int32_t selected, size, reason;
};

class LabelColumnTest : public testsupport::WidgetTest {
 protected:
  // The bands from the top are "Header" at 0 to 100, "Page header" at 100 to 150 and "Body",
  // selected, at 150 to 350. A null second argument adds at the end, and a label there puts the
  // new band before it. The labels are just addresses that tell the bands apart.
  void SetUp() override {
    WidgetTest::SetUp();
    w_ = make_open("widgets");
    ASSERT_TRUE(font_create("Homerton.Medium", 192, 192, 0, 0, &font_).ok());
    ASSERT_FALSE(
        vlab_create(&column_, w_, 8, wimp::icon(template_find_block("Sliders"), 33), record, this, font_, 0, 1.0));
    ASSERT_FALSE(vlab_add(&column_, nullptr, &a_, "Header", 0, 100));
    ASSERT_FALSE(vlab_add(&column_, nullptr, &b_, "Body", 1, 200));
    ASSERT_FALSE(vlab_add(&column_, &b_, &c_, "Page header", 0, 50));  // between the two
  }
  // The column goes before the font it was given to draw with.
  void TearDown() override {
    vlab_delete(&column_, Err()).ignore();
    font_delete(font_).ignore();
    WidgetTest::TearDown();
  }
  static Err record(void* handle, const void* label, int32_t selected, int32_t size, int32_t reason) {
    static_cast<LabelColumnTest*>(handle)->told_.push_back({label, selected, size, reason});
    return Err();
  }
  WindowHandle w_ = 0;
  FontHandle font_ = 0;
  LabelColumn column_;
  int a_ = 0, b_ = 0, c_ = 0;
  std::vector<Told> told_;
};

TEST_F(LabelColumnTest, BandsStackFromTheTopInTheirOrder) {
  EXPECT_EQ(vlab_item_at(&column_, -380 - 10)->label, &a_);
  EXPECT_EQ(vlab_item_at(&column_, -380 - 120)->label, &c_) << "inserted before the body";
  EXPECT_EQ(vlab_item_at(&column_, -380 - 200)->label, &b_);
  EXPECT_EQ(vlab_item_at(&column_, -380 - 400), nullptr) << "below the last band";
  int32_t y = 0;
  // 140 down is 10 from the boundary at 150 and 40 from the one at 100, so the nearest is the
  // lower edge of "Page header".
  EXPECT_EQ(vlab_nearest_boundary(&column_, -380 - 140, &y)->label, &c_);
  EXPECT_EQ(y, -380 - 150);
  ASSERT_FALSE(vlab_set_view(&column_, font_, 0, 0.5));
  // The distance from the top is scaled, not the top itself: -380 - 100 * 0.5 = -430.
  EXPECT_EQ(vlab_y(&column_, -100), -430) << "half scale";
}

TEST_F(LabelColumnTest, SelectChoosesOneBandAndAdjustTogglesIt) {
  process(click(w_, 8, 50, -380 - 10, 4));
  ASSERT_EQ(told_.size(), 2u);
  EXPECT_EQ(told_[0].label, &b_) << "the other selected band is cleared first";
  EXPECT_EQ(told_[0].selected, 0);
  EXPECT_EQ(told_[1].label, &a_);
  EXPECT_EQ(told_[1].selected, 1);
  EXPECT_EQ(vlab_get_selected(&column_, &a_), 0) << "the owner decides";
  told_.clear();
  // "Body" is still selected, although the first click asked for it to be cleared, because record
  // did not act on that.
  process(click(w_, 8, 50, -380 - 200, 4));
  EXPECT_TRUE(told_.empty()) << "Select on a selected band sends nothing";
  process(click(w_, 8, 50, -380 - 200, 1));
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0].selected, 0);
  EXPECT_EQ(told_[0].reason, 1);
}

TEST_F(LabelColumnTest, SettingABandTellsTheOwnerUnlessTheReasonIsMinusOne) {
  ASSERT_FALSE(vlab_set(&column_, &a_, 1, -1, 7));
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0].size, 100) << "a negative size keeps the size";
  ASSERT_FALSE(vlab_set(&column_, &a_, 1, 100, 7));
  EXPECT_EQ(told_.size(), 1u) << "no change";
  ASSERT_FALSE(vlab_set(&column_, nullptr, 0, -1, -1));
  EXPECT_EQ(told_.size(), 1u);
  int stranger = 0;
  Err e = vlab_set(&column_, &stranger, 1, 0, 0);
  // The message goes on with the address of stranger, which differs from run to run, so just its
  // beginning is compared.
  EXPECT_EQ(std::string(e.text()).rfind("Internal error: label object &", 0), 0u) << e.text();
  ASSERT_FALSE(vlab_remove(&column_, &c_));
  // With "Page header" gone, "Body" moves up to start at 100, and 120 down falls in it.
  EXPECT_EQ(vlab_item_at(&column_, -380 - 120)->label, &b_);
}

TEST_F(LabelColumnTest, ADraggedBoundaryResizesItsBandThroughTheOwner) {
  WindowState s;
  ASSERT_FALSE(wimp_get_window_state(w_, &s));
  // The top of the visible area less the scroll offset is the screen position of the window's y =
  // 0, and the column starts 380 below that.
  const int32_t top = s.visible[3] - s.scroll_y - 380;  // the column's top on the screen
  // Sets the drag up by hand in place of a click on the boundary.
  column_.drag_item = vlab_item_at(&column_, -380 - 120);  // "Page header", from 100 to 150 down
  column_.drag_offset = 0;
  // The band starts at 100 down and the pointer is at 180, which makes a size of 80. The 64 is a
  // held button, so the drag goes on.
  ASSERT_FALSE(vlab_drag_to(&column_, top - 180, 64));
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0].label, &c_);
  EXPECT_EQ(told_[0].size, 80);
  EXPECT_NE(column_.drag_item, nullptr);
  // 20 down would give 20 - 100 = -80, which is held at 0. The band still starts at 100, since
  // record did not resize anything.
  ASSERT_FALSE(vlab_drag_to(&column_, top - 20, 0));  // above the band's top: size 0
  ASSERT_EQ(told_.size(), 2u);
  EXPECT_EQ(told_[1].size, 0);
  EXPECT_EQ(column_.drag_item, nullptr) << "reason 0 ends the drag";
}

TEST_F(LabelColumnTest, TextIsInkedInsideItsBandAndTheSelectedBandSwapsItsColours) {
  const QImage image = picture(w_, shots() + "/label_column.png");
  ASSERT_FALSE(image.isNull());
  // Ink: pixels of neither band colour between the header band's boundaries.
  auto ink_rows = [&](int32_t top, int32_t bottom, uint32_t paper) {
    int rows = 0;
    // Steps of 2 units visit each pixel row once, and the margin of 4 at both ends keeps the
    // boundary lines out of the count.
    for (int32_t y = top - 4; y > bottom + 4; y -= 2) {
      bool ink = false;
      for (int32_t x = 22; x < 98; x += 2)
        if (rgb(image, x, y) != paper) ink = true;
      // A row counts once however many of its pixels differ from the paper.
      rows += ink;
    }
    return rows;
  };
  EXPECT_GT(ink_rows(-380, -480, desktop(1)), 10) << "\"Header\" reads upwards in its band";
  EXPECT_GT(ink_rows(-530, -730, desktop(7)), 5) << "\"Body\" on the swapped colours";
  EXPECT_EQ(rgb(image, 30, -600), desktop(7)) << "the selected band is filled in the foreground colour";
}

// With windows that only record what they are asked: the strip a scroll uncovers.
class LabelColumnScrollTest : public testsupport::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // Has to come before make_open, so that the window is made with a fake host.
    set_host_window_factory(testsupport::fake_factory);
    w_ = make_open("widgets");
    ASSERT_FALSE(vlab_create(&column_, w_, 8, wimp::icon(template_find_block("Sliders"), 33), nullptr, nullptr, 0, 0,
                             1.0));
    ASSERT_FALSE(vlab_add(&column_, nullptr, &a_, "Header", 0, 1000));
  }
  void TearDown() override {
    vlab_delete(&column_, Err()).ignore();
    WidgetTest::TearDown();
  }
  // The cast holds because the window came from fake_factory.
  testsupport::FakeHostWindow* fake() {
    return static_cast<testsupport::FakeHostWindow*>(window_host(w_));
  }
  WindowHandle w_ = 0;
  LabelColumn column_;
  int a_ = 0;
};

TEST_F(LabelColumnScrollTest, ASmallScrollRedrawsOnlyTheUncoveredStripAndALargeOneEverything) {
  fake()->invalidated = PixelRect{};
  ASSERT_FALSE(vlab_set_view(&column_, 0, 20, 1.0));  // the drawing moves down by 20 units
  EXPECT_EQ(fake()->invalidated.height(), 10) << "20 units at the top";
  // Two units make a pixel, so the column's top, 380 units down, is pixel row 190.
  EXPECT_EQ(fake()->invalidated.top, 190);
  ASSERT_FALSE(vlab_set_view(&column_, 0, 0, 1.0));  // and back up
  EXPECT_EQ(fake()->invalidated.height(), 10);
  // The column is 200 pixels high, from 190 to 390, so scrolling back uncovers rows 380 to 390 at
  // its foot.
  EXPECT_EQ(fake()->invalidated.bottom, 390);
  ASSERT_FALSE(vlab_set_view(&column_, 0, 5000, 1.0));
  EXPECT_EQ(fake()->invalidated.height(), 200) << "more than the column: all of it";
}

}  // namespace
