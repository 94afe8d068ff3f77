// Placing: feedback boxes by placing mode, the feedback following the
// snapped pointer, Draw-unit conversions both ways, text and picture frames
// added at Draw-unit boxes, and a picture of the designer's marks (grid,
// selection, handles, outlines, guides, placing feedback).
#include <gtest/gtest.h>

#include <string>

#include "frame_support.h"
#include "layout_tree.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_place.h"
#include "layouts/designer/designer_select.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/drawing/layout_redraw.h"
#include "render/graphics/borders.h"
#include "sample_layout.h"

namespace QB_FILE_NS {

// At this scale one OS unit covers 1 / 0.0025 = 400 millipoints, which is where the 800 per
// two-unit pixel further down comes from.
constexpr double k100 = 0.0025;

class DesignerPlace : public frametest::FrameTest {
 protected:
  // Starts from a single section 600000 wide whose y runs from -400000 up to 0, so points inside
  // it have negative y. The styles are filled from a null source because the feedback boxes
  // measure their height from them.
  void SetUp() override {
    FrameTest::SetUp();
    top = t.chain(1);
    const int32_t section[4] = {0, -400000, 600000, 0};
    std::copy(section, section + 4, top->box);
    for (TextStyle& s : top->styles) ASSERT_TRUE(textstyle_copy(&s, nullptr).ok());
  }
  // Gives back the styles that SetUp filled while the record and the base fixture are still there.
  void TearDown() override {
    for (TextStyle& s : top->styles) textstyle_release(&s).ignore();
    FrameTest::TearDown();
  }
  LayoutTree t;
  WindowRecord* top = nullptr;
};

TEST_F(DesignerPlace, FeedbackBoxesByMode) {
  int32_t b[4];
  // The mode word carries the kind of placing in its flag bits and the field type from bit 24 up;
  // here that is type 1.
  ASSERT_TRUE(layout_placing_feedback_box(top, kPlaceField | (1u << 24), b).ok());
  int32_t line[4];
  textstyle_line_box(line, &top->styles[2], 0, 0);
  const int32_t h = line[3] - line[1];
  // Type 1 gives a box seven line heights wide, measured from slot 2 of the styles. It reaches
  // left and up from the pointer, which is therefore the box's bottom-right corner.
  EXPECT_EQ(b[0], -7 * h);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[3], h);
  // Types 0 and 5 have no feedback: the call still succeeds and writes four zeros.
  for (uint32_t type : {0u, 5u}) {
    ASSERT_TRUE(layout_placing_feedback_box(top, kPlaceField | (type << 24), b).ok());
    EXPECT_EQ(std::vector<int32_t>(b, b + 4), std::vector<int32_t>(4, 0)) << type;
  }
  // The portal bit wins over the field bit, so type 1 no longer gives its line-high box.
  ASSERT_TRUE(layout_placing_feedback_box(top, kPlacePortal | kPlaceField | (1u << 24), b).ok());
  EXPECT_EQ(std::vector<int32_t>(b, b + 4), std::vector<int32_t>(4, 0));
  ASSERT_TRUE(layout_placing_feedback_box(top, kPlaceLabel, b).ok());
  EXPECT_EQ(std::vector<int32_t>(b, b + 4), (std::vector<int32_t>{0, 0, 10000, 0}));
  // "bool_maybe27": 27 pixels of 2 OS units, 400 millipoints each.
  ASSERT_TRUE(layout_placing_feedback_box(top, kPlaceField | (2u << 24), b).ok());
  EXPECT_EQ(b[0], -27 * 800);
  EXPECT_EQ(b[3], 27 * 800);
  // A dragged box is used for its size and centred on the pointer: 10000 by 4000 becomes -5000 to
  // 5000 across and -2000 to 2000 up.
  const int32_t dragged[4] = {0, 0, 10000, 4000};
  ASSERT_TRUE(layout_placing_feedback_box(top, kPlaceDragged, b, dragged).ok());
  EXPECT_EQ(std::vector<int32_t>(b, b + 4), (std::vector<int32_t>{-5000, -2000, 5000, 2000}));
}

TEST_F(DesignerPlace, TextFeedbackSitsWithItsBottomRightAtTheSnappedPointer) {
  int32_t grid[kGridWords];
  grid_init(grid, nullptr);
  grid[kGridLock] = 1;
  // A lambda without captures is needed for the lookup, so the grid reaches it through a static
  // pointer, set again on each run to that run's array.
  static int32_t* the_grid = nullptr;
  the_grid = grid;
  layout_set_grid_lookup([](WindowRecord*) { return the_grid; });
  // The four type bits are cleared first; or-ing type 1 over an older type would give a mixture of
  // both.
  top->flags = (top->flags & ~0xF000000u) | kPlaceField | (1u << 24);
  ASSERT_TRUE(layout_placing_feedback_start(top).ok());
  // The relative box starts at the pointer, so its top edge is the line height h that the
  // expectations below use.
  const int32_t* rel = placing_feedback().relative;
  const int32_t h = rel[3];
  ASSERT_TRUE(layout_placing_feedback_move(top, 0, 300000, -200000, k100).ok());
  const int32_t* shown = placing_feedback().shown;
  // The top-left corner (pointer + offset) is what snaps.
  EXPECT_EQ(shown[0], grid_round(300000 - 7 * h, 7086));
  EXPECT_EQ(shown[3], grid_round(-200000 + h, 7086));
  // Snapping shifts the box as a whole and keeps its size, so the right and bottom edges need not
  // lie on grid lines themselves.
  EXPECT_EQ(shown[2] - shown[0], 7 * h);
  EXPECT_EQ(shown[3] - shown[1], h);
  // Copied because shown points into the live feedback state, which the next move may overwrite.
  const std::vector<int32_t> first(shown, shown + 4);
  // A move within the same grid cell leaves it where it was.
  ASSERT_TRUE(layout_placing_feedback_move(top, 0, 300500, -200500, k100).ok());
  EXPECT_EQ(std::vector<int32_t>(shown, shown + 4), first);
  ASSERT_TRUE(layout_placing_feedback_end(0, k100).ok());
  // Ending the feedback marks the shown box as absent, seen here through the same pointer.
  EXPECT_EQ(shown[0], kNoBox);
  // The static pointer would otherwise lead later callers to a grid array that has gone out of
  // scope.
  layout_set_grid_lookup(nullptr);
}

TEST_F(DesignerPlace, DrawUnitsBothWays) {
  // Draw units count from the section's bottom-left corner; moving it off zero shows that the
  // origin is taken off one way and added the other way.
  top->box[0] = 5000;
  top->box[1] = -400000;
  struct Case {
    // A millipoint is 0.64 Draw units, rounded to the nearest: 12 gives 7.68 and so 8, and 25
    // gives exactly 16.
    int32_t mp, draw;
  } cases[] = {{1000, 640}, {12, 8}, {-12, -8}, {0, 0}, {25, 16}};
  for (const Case& c : cases) {
    int32_t b[4] = {5000 + c.mp, -400000 + c.mp, 5000, -400000};
    layout_box_to_draw_units(top, b);
    EXPECT_EQ(b[0], c.draw) << c.mp;
    EXPECT_EQ(b[1], c.draw) << c.mp;
  }
  int32_t d[4] = {640, -640, 8, -8};
  // The way back multiplies by 25 and divides by 16, so 640 gives 16000 / 16 = 1000.
  layout_box_from_draw_units(top, d);
  EXPECT_EQ(d[0], 5000 + 1000);
  // Below the origin the shift rounds towards minus infinity after taking
  // half a unit off: -640 Draw units land one millipoint further down.
  EXPECT_EQ(d[1], -400000 - 1001);
  EXPECT_EQ(d[2], 5000 + 13);  // 200 / 16 = 12.5, halves away from zero
  // -8 * 25 = -200; taking 8 off gives -208, and shifting down by four bits gives exactly -13.
  EXPECT_EQ(d[3], -400000 - 13);
}

TEST_F(DesignerPlace, TextFramesAtDrawBoxes) {
  LayoutObject* o = nullptr;
  // The top edge holds kGrowUp instead of a coordinate: the bottom is fixed and the text decides
  // the height.
  const int32_t box[4] = {0, 6400, 64000, kGrowUp};
  // Empty text is not an error, but no object is made and the list stays empty.
  ASSERT_TRUE(layout_add_text_frame(top, 0, "", box, &o).ok());
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(top->objects, nullptr);
  // The section's bottom is the origin of Draw units, so it must not move while a frame is added
  // or the expected edge below would be worked out from another place.
  const int32_t saved_y0 = top->box[1];
  ASSERT_TRUE(layout_add_text_frame(top, 0, "A label\nof two lines", box, &o).ok());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(top->box[1], saved_y0);
  // 6400 Draw units are 10000 millipoints, which puts the frame's bottom at -390000. The other
  // three values are not compared.
  int32_t want[4] = {0, 6400, 0, 0};
  layout_box_from_draw_units(top, want);
  EXPECT_EQ(o->box[1], want[1]);  // the bottom stays
  EXPECT_GT(o->box[3], o->box[1]);
  EXPECT_EQ(top->objects, o);
  const uint8_t draw[8] = {'D', 'r', 'a', 'w', 0, 0, 0, 0};
  LayoutObject* p = nullptr;
  const int32_t pbox[4] = {0, 0, 64000, 64000};
  // The result is dropped because the test looks at the object that arrives, not at how its eight
  // bytes are received.
  layout_add_picture_frame(top, 1, draw, 8, pbox, &p).ignore();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(top->objects, p);  // drawn first
  EXPECT_TRUE(p->flags & kObjLive);
}

TEST_F(DesignerPlace, DropsOnALockedLayoutAreRefused) {
  bool ok = false;
  ASSERT_TRUE(layout_drop_accept(top, kLayoutDragType, &ok).ok());
  EXPECT_TRUE(ok);
  // Another drag type is a plain refusal: the call succeeds and answers false. A locked layout is
  // an error with a message, even for the type accepted above.
  ASSERT_TRUE(layout_drop_accept(top, 0xFFF, &ok).ok());
  EXPECT_FALSE(ok);
  top->flags |= kWinLocked;
  const Err e = layout_drop_accept(top, kLayoutDragType, &ok);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "Sorry, you are not allowed to modify this layout");
  EXPECT_FALSE(ok);
}

class DesignerPicture : public frametest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    sample::build(layout_);
  }
  // Runs before the sample layout is destroyed, since members outlive TearDown.
  void TearDown() override { border_list_reset(); }
  sample::Layout layout_;
};

TEST_F(DesignerPicture, GridSelectionHandlesOutlinesAndFeedback) {
  sample::Screen s(800, 860);
  int32_t grid[kGridWords];
  grid_init(grid, nullptr);
  grid[kGridShow] = 1;
  static int32_t* the_grid = nullptr;
  the_grid = grid;
  layout_set_grid_lookup([](WindowRecord*) { return the_grid; });
  layout_.head->flags |= kWinShowOutlines;
  // Starts all objects from the same state, outlined and unselected, so that the marks of a
  // selection come from the two objects picked next.
  for (LayoutObject* o : layout_.objects) o->flags = (o->flags & ~kObjSelected) | kObjOutlined;
  layout_.objects[2]->flags |= uint32_t(kObjSelected) | kObjResizable;
  layout_.objects[5]->flags |= uint32_t(kObjSelected) | kObjResizable;
  ASSERT_TRUE(layout_redraw(layout_.head, 0, k100, nullptr, s.block).ok());
  const std::vector<uint32_t> painted = s.pixels();
  // A Text field's placing feedback at a point, and a dragged layout's.
  WindowRecord* r = layout_.head;
  const uint32_t old_flags = r->flags;
  r->flags |= kPlaceField | (1u << 24);
  // The text feedback takes its height from this style, so it has to be filled before the box is
  // asked for.
  ASSERT_TRUE(textstyle_copy(&r->styles[2], nullptr).ok());
  int32_t fb[4];
  ASSERT_TRUE(layout_placing_feedback_box(r, r->flags, fb).ok());
  // Moves the pointer-relative box to the point (620000, -470000).
  const int32_t at[4] = {fb[0] + 620000, fb[1] - 470000, fb[2] + 620000, fb[3] - 470000};
  ASSERT_TRUE(layout_placing_feedback_plot(r, at, k100, s.block).ok());
  // Saved between the two plots, while the feedback is still on the surface.
  const std::string out = std::string(QB_PICTURES_OUT) + "/designer_feedback.png";
  EXPECT_TRUE(s.image->save_png(out.c_str()));
  // Plotting the same box again has to take it off, leaving the pixels as the redraw made them;
  // this is how feedback can follow a pointer without a repaint.
  ASSERT_TRUE(layout_placing_feedback_plot(r, at, k100, s.block).ok());
  EXPECT_EQ(s.pixels(), painted);
  r->flags = old_flags;
  layout_set_grid_lookup(nullptr);
}

}  // namespace
