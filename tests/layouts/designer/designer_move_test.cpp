// Moving and resizing: the key step table, whole lines for text frames,
// edges pulled past each other, keeping boxes in their section, snapping to
// frame edges and the grid, the grid's rounding and repair, and key moves
// of the selection.
#include <gtest/gtest.h>

#include "frame_support.h"
#include "layout_tree.h"
#include "layouts/designer/designer_keys.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_select.h"
#include "layouts/designer/layout_grid.h"

#include "layouts/designer/box_drag.h"
#include "platform/clock.h"

namespace QB_FILE_NS {

// Drives the designer's key, move, resize, snap and grid routines on a small layout and checks
// exact coordinates. The fixture holds one section with two frames, a selected and b not, so b
// shows what must stay put. Boxes are x0, y0, x1, y1 with y growing upwards, which makes the
// frames' y values negative below the section's top at 0. Key and move calls change the stored
// boxes, while the resize and drag-offset calls only compute an answer. The grid lookup and the
// clock are shared, so tests that set them also put them back.
constexpr double k100 = 0.0025;

TEST(DesignerKeys, StepTableIsBoundedAndExact) {
  struct Case {
    int key;
    int32_t dx, dy;
  } cases[] = {{396, -800, 0}, {397, 800, 0}, {398, 0, -800}, {415, 0, 3200}, {428, -12800, 0}, {431, 0, 12800}};
  for (const Case& c : cases) {
    // They start at 1 so that an expected 0 must have been written by the call.
    int32_t dx = 1, dy = 1;
    ASSERT_TRUE(layout_key_step(c.key, &dx, &dy)) << c.key;
    EXPECT_EQ(dx, c.dx);
    EXPECT_EQ(dy, c.dy);
  }
  int32_t dx = 0, dy = 0;
  // These lie beside the accepted keys or far from them. Used unchecked as an index, -1 would read
  // before the start of a table.
  for (int key : {0, 395, 400, 411, 427, 432, 0x202, -1}) EXPECT_FALSE(layout_key_step(key, &dx, &dy)) << key;
}

class DesignerMove : public frametest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    top = t.chain(1);
    const int32_t section[4] = {0, -400000, 600000, 0};
    std::copy(section, section + 4, top->box);
    a = t.add(top, "a", {10000, -100000, 110000, -50000});
    b = t.add(top, "b", {200000, -100000, 300000, -50000});
    // Key moves act on the selection; only a is in it.
    a->flags |= uint32_t(kObjSelected) | kObjResizable;
  }
  LayoutTree t;
  WindowRecord* top = nullptr;
  LayoutObject *a = nullptr, *b = nullptr;
};

TEST_F(DesignerMove, KeysMoveTheSelectionExactlyAndNotInDataEntry) {
  struct Case {
    int key;
    int32_t dx, dy;
  } cases[] = {{398, 0, -800}, {415, 0, 3200}, {429, 12800, 0}};
  for (const Case& c : cases) {
    // Copied for each case because the moves add up: the second starts where the first ended.
    const int32_t before[4] = {a->box[0], a->box[1], a->box[2], a->box[3]};
    int claimed = 0;
    ASSERT_TRUE(layout_designer_key(top, 0xFFFFFFFFu, c.key, false, &claimed).ok());
    EXPECT_EQ(claimed, 1);
    EXPECT_EQ(a->box[0], before[0] + c.dx);
    EXPECT_EQ(a->box[1], before[1] + c.dy);
    // An unchanged width shows that the frame was moved, not stretched.
    EXPECT_EQ(a->box[2] - a->box[0], before[2] - before[0]);
  }
  EXPECT_EQ(b->box[0], 200000);  // not selected
  top->flags |= 0x4;              // data entry
  const int32_t x0 = a->box[0];
  int claimed = 0;
  ASSERT_TRUE(layout_designer_key(top, 0xFFFFFFFFu, 397, false, &claimed).ok());
  // In data entry the key is not claimed, and the frame stays where it is.
  EXPECT_EQ(claimed, 0);
  EXPECT_EQ(a->box[0], x0);
  top->flags &= ~0x4u;
  // Unlisted keys are left alone.
  ASSERT_TRUE(layout_designer_key(top, 0xFFFFFFFFu, 'q', false, &claimed).ok());
  EXPECT_EQ(claimed, 0);
}

TEST_F(DesignerMove, KeysSelectAllNoneAndReorder) {
  int claimed = 0;
  ASSERT_TRUE(layout_designer_key(top, 0xFFFFFFFFu, kKeyCtrlA, true, &claimed).ok());
  // a was selected from the start, so b is the one that joins.
  EXPECT_EQ(layout_count_selected(top), 2);
  ASSERT_TRUE(layout_designer_key(top, 0xFFFFFFFFu, kKeyCtrlZ, true, &claimed).ok());
  EXPECT_EQ(layout_count_selected(top), 0);
  a->flags |= kObjSelected;
  ASSERT_TRUE(layout_designer_key(top, 0xFFFFFFFFu, kKeyToFront, false, &claimed).ok());
  // The front is the end of the list: after the key, b comes first and a follows it.
  EXPECT_EQ(top->objects, b);
  EXPECT_EQ(b->next, a);
}

TEST_F(DesignerMove, KeysStayInsideTheSectionOnTheLeft) {
  // A step of 800 to the left would put x0 at -600. The move is cut to 200 for both edges, so the
  // width stays 100000.
  a->box[0] = 200;
  a->box[2] = 100200;
  int claimed = 0;
  ASSERT_TRUE(layout_designer_key(top, 0xFFFFFFFFu, 396, false, &claimed).ok());
  EXPECT_EQ(a->box[0], 0);
  EXPECT_EQ(a->box[2], 100000);
}

TEST_F(DesignerMove, LockedLayoutRefusesAMove) {
  top->flags |= kWinLocked;
  // The handle is a set of edges: 1 is the left, 2 the bottom, 8 the top, and 15 moves the whole
  // box.
  const Err e = layout_move_objects(top, 0xFFFFFFFFu, 15, false, 800, 0);
  ASSERT_TRUE(e.is_error());
  EXPECT_NE(std::string(e.text()).find("not allowed to modify"), std::string::npos);
  EXPECT_EQ(a->box[0], 10000);
}

TEST_F(DesignerMove, BottomHandleGivesWholeLinesAndHalfALineKeepsTheEdge) {
  const TextStyle& s = a->frame->style;
  const int32_t sp = s.line_spacing;
  ASSERT_GT(sp, 0);
  // A box of exactly two lines.
  const int32_t top_y = -50000;
  // The height is two line spacings plus what line_box[1] and line_box[3] add, so the rounding
  // below starts with no part of a line left over.
  const int32_t two[4] = {10000, top_y - (-s.line_box[1]) - 2 * sp - s.line_box[3], 110000, top_y};
  ASSERT_TRUE(layout_object_store_box(a, two, false).ok());
  int32_t out[4];
  // The answer goes to out and the frame keeps its box, so each call starts from two lines again.
  // The 10 on either side of half keeps clear of rounding in sp / 2: with a spacing of 12000, a
  // drag of 5990 changes nothing and one of 6010 adds a full line.
  layout_resize_box(a, 2, 0, -(sp / 2 - 10), out);  // under half a line down
  EXPECT_EQ(out[1], two[1]);
  layout_resize_box(a, 2, 0, -(sp / 2 + 10), out);  // over half: three lines
  EXPECT_EQ(out[1], two[1] - sp);
  layout_resize_box(a, 2, 0, sp / 2 - 10, out);  // up by under half
  EXPECT_EQ(out[1], two[1]);
  // Portals (kind 5) take whole lines too; pictures keep the box dragged.
  a->frame->style.kind = kKindPortal;
  layout_resize_box(a, 2, 0, -(sp / 2 - 10), out);
  EXPECT_EQ(out[1], two[1]);
  layout_resize_box(a, 8, 0, sp / 2 + 10, out);  // the top edge: up a line
  EXPECT_EQ(out[3], two[3] + sp);
  a->frame->style.kind = kKindPicture;
  layout_resize_box(a, 2, 0, -(sp / 2 - 10), out);
  EXPECT_EQ(out[1], two[1] - (sp / 2 - 10));
  a->frame->style.kind = kKindText;
}

TEST_F(DesignerMove, LeftHandlePastTheRightSwaps) {
  int32_t out[4];
  // The edges trade places, so x0 stays below x1: the old right edge becomes the left one.
  layout_resize_box(a, 1, 150000, 0, out);  // x0 10000 -> 160000, past x1 110000
  EXPECT_EQ(out[0], 110000);
  EXPECT_EQ(out[2], 160000);
  ASSERT_TRUE(layout_move_objects(top, 0xFFFFFFFFu, 1, false, 150000, 0).ok());
  EXPECT_LT(a->box[0], a->box[2]);
}

TEST_F(DesignerMove, SnapToEdgesFirstInWalkOrderThenGrid) {
  int32_t grid[kGridWords];
  grid_init(grid, nullptr);
  grid[kGridLock] = 1;
  // The lookup is a lambda without captures and cannot see the local grid; a static pointer can be
  // used without capturing it.
  static int32_t* the_grid = nullptr;
  the_grid = grid;
  layout_set_grid_lookup([](WindowRecord*) { return the_grid; });
  top->flags |= kWinSnapFrames;
  // Tolerance 16 OS units = 6400 mp at 100 %.  a's x1 is 110000; b's x0 is
  // 200000.  A point at 113000 snaps x to 110000; y to the grid.
  int32_t x = 113000, y = -30000;
  layout_snap_point(top, 0, 0, k100, &x, &y);
  EXPECT_EQ(x, 110000);
  // The nearest horizontal frame edge, at -50000, is 20000 away and out of reach, so the grid
  // decides: -30000 is nearest to -4 steps of 7086, which is -28344.
  EXPECT_EQ(y, grid_round(-30000, 7086));
  // Two edges at the same distance: the first found in walk order wins.
  LayoutObject* c = t.add(top, "c", {116000, -300000, 120000, -290000});
  (void)c;
  x = 113000;
  y = -200000;
  layout_snap_point(top, 0, 0, k100, &x, &y);
  // c starts at 116000, and both edges are 3000 from the point. a comes earlier in the walk, so
  // its edge at 110000 is kept.
  EXPECT_EQ(x, 110000);
  // Without frame snapping only the grid acts.
  top->flags &= ~uint32_t(kWinSnapFrames);
  x = 113000;
  layout_snap_point(top, 0, 0, k100, &x, &y);
  // 16 steps of 7086 are 113376; the frame edge at 110000 no longer counts.
  EXPECT_EQ(x, grid_round(113000, 7086));
  // The grid is a local array, so a lookup left installed would return a dead address to later
  // tests.
  layout_set_grid_lookup(nullptr);
}

TEST(LayoutGrid, RoundingDefaultsAndRepair) {
  int32_t g[kGridWords];
  grid_init(g, nullptr);
  // The default spacing of 28346 over 4 divisions is 7086.5, and the half is cut off.
  EXPECT_EQ(g[kGridStepX], 7086);
  EXPECT_EQ(g[kGridColour], 8);
  EXPECT_EQ(g[kGridShow], 0);
  g[kGridLock] = 1;
  // Half a step is 3543 and rounds away from zero on both sides, so 3543 goes to 7086 and -3543 to
  // -7086.
  struct Case {
    int32_t in, out;
  } cases[] = {{3542, 0}, {3543, 7086}, {-3542, 0}, {-3543, -7086}, {0, 0}};
  for (const Case& c : cases) {
    int32_t x = c.in, y = c.in;
    grid_snap(g, &x, &y);
    EXPECT_EQ(x, c.out) << c.in;
    EXPECT_EQ(y, c.out) << c.in;
  }
  g[kGridLock] = 0;
  int32_t x = 3543;
  grid_snap(g, &x, nullptr);
  EXPECT_EQ(x, 3543);
  const int32_t three[kGridWords] = {0, 1, 10000, 10000, 3, 3, 0, 0, 0, 8};
  grid_init(g, three);
  EXPECT_EQ(g[kGridStepX], 3333);
  x = 5000;
  grid_snap(g, &x, nullptr);
  // 10000 / 3 is cut to 3333. 5000 is 1667 past one step and 1666 short of two, so it goes up to
  // 6666.
  EXPECT_EQ(x, 6666);
  // A damaged record: zero divisions on x, negative spacing on y.
  const int32_t bad[kGridWords] = {1, 1, 10000, -5, 0, 2, 0, 0, 0, 8};
  grid_init(g, bad);
  // One bad number resets both numbers of its axis: the x spacing of 10000 was usable, but it goes
  // back to the default with the zero divisions.
  EXPECT_EQ(g[kGridSpacingX], 28346);
  EXPECT_EQ(g[kGridDivisionsX], 4);
  EXPECT_EQ(g[kGridSpacingY], 28346);
  EXPECT_GE(g[kGridStepY], 1);
  // 10 over 999 divisions: a step of 1, never 0.
  const int32_t fine[kGridWords] = {1, 1, 10, 10, 999, 999, 0, 0, 0, 8};
  grid_init(g, fine);
  EXPECT_EQ(g[kGridStepX], 1);
}

TEST(LayoutGrid, DialogueValuesBelowOneKeepTheOldOnes) {
  int32_t old[kGridWords], g[kGridWords];
  grid_init(old, nullptr);
  // Each value is judged alone here, unlike in a damaged record: the x spacing of 0 keeps the old
  // 28346 while the 5 divisions are accepted. The step is then worked out again as 28346 / 5 =
  // 5669.
  grid_from_dialogue(old, true, false, 0, 5, -3, 0, g);
  EXPECT_EQ(g[kGridShow], 1);
  EXPECT_EQ(g[kGridSpacingX], 28346);
  EXPECT_EQ(g[kGridDivisionsX], 5);
  EXPECT_EQ(g[kGridStepX], 28346 / 5);
  EXPECT_EQ(g[kGridSpacingY], 28346);
  EXPECT_EQ(g[kGridDivisionsY], 4);
}

TEST(LayoutGrid, OnlyVisibleChangesRedraw) {
  int32_t a[kGridWords], b[kGridWords];
  grid_init(a, nullptr);
  std::copy(a, a + kGridWords, b);
  b[kGridLock] = 1;
  b[kGridCaptionGap] = 500;
  // The lock and the caption gap differ, but neither alters what is drawn while the grid stays
  // hidden.
  EXPECT_FALSE(grid_change_shows(a, b));
  b[kGridShow] = 1;
  EXPECT_TRUE(grid_change_shows(a, b));
}

}  // namespace


namespace QB_FILE_NS {

TEST(BoxDrag, ScrollsAtMostEveryHalfSecondByThePointersDistance) {
  // A fixed clock moves only when told to, so the half second can be tested to the millisecond
  // without waiting.
  clock_set_fixed_tick(100000);
  BoxDragState d;
  boxdrag_begin(&d, kBoxDragScrollX | kBoxDragScrollY);
  const int32_t visible[4] = {0, 0, 1000, 800};
  int32_t dx = 0, dy = 0;
  EXPECT_FALSE(boxdrag_scroll_step(&d, -40, 400, visible, &dx, &dy));  // not 500 ms yet
  clock_advance_ms(499);
  EXPECT_FALSE(boxdrag_scroll_step(&d, -40, 400, visible, &dx, &dy));
  clock_advance_ms(1);
  EXPECT_TRUE(boxdrag_scroll_step(&d, -40, 400, visible, &dx, &dy));
  // The amount is the distance outside the visible area: 40 left of 0. The y of 400 lies within 0
  // to 800 and gives none.
  EXPECT_EQ(dx, -40);
  EXPECT_EQ(dy, 0);
  clock_advance_ms(100);
  EXPECT_FALSE(boxdrag_scroll_step(&d, -40, 900, visible, &dx, &dy));
  clock_advance_ms(400);
  // 100 + 400 ms have passed since the last scroll, not since the drag began. The pointer is 1100
  // - 1000 and 900 - 800 outside, 100 on each axis.
  EXPECT_TRUE(boxdrag_scroll_step(&d, 1100, 900, visible, &dx, &dy));
  EXPECT_EQ(dx, 100);
  EXPECT_EQ(dy, 100);
  // Only the asked axis scrolls.
  BoxDragState x;
  boxdrag_begin(&x, kBoxDragScrollX);
  clock_advance_ms(500);
  EXPECT_FALSE(boxdrag_scroll_step(&x, 500, 900, visible, &dx, &dy));
  clock_use_host();
}

TEST(BoxDrag, RubberBoxEitherWayOtherGroupsUntouched) {
  const uint32_t flags = kBoxDragRubber | kBoxDragSelects | (3u << 16);
  const int32_t icon[4] = {100, 100, 200, 200};
  // The same square dragged from opposite corners. The corners have to be put in order before they
  // are compared with the icon.
  const int32_t forward[4] = {50, 50, 150, 150}, backward[4] = {150, 150, 50, 50};
  EXPECT_TRUE(boxdrag_icon_hit(flags, 3u << 16, icon, forward));
  EXPECT_TRUE(boxdrag_icon_hit(flags, 3u << 16, icon, backward));
  EXPECT_FALSE(boxdrag_icon_hit(flags, 4u << 16, icon, forward));  // another group
  const int32_t edge[4] = {200, 100, 300, 200};
  // This box starts at x 200, where the icon ends. Sharing an edge is not a hit.
  EXPECT_FALSE(boxdrag_icon_hit(flags, 3u << 16, icon, edge));
}

}  // namespace

namespace QB_FILE_NS {

TEST_F(DesignerMove, DragOffsetsSnapTheReferencePoint) {
  int32_t grid[kGridWords];
  grid_init(grid, nullptr);
  grid[kGridLock] = 1;
  static int32_t* the_grid = nullptr;
  the_grid = grid;
  layout_set_grid_lookup([](WindowRecord*) { return the_grid; });
  top->flags &= ~uint32_t(kWinSnapFrames);  // the grid alone
  const int32_t box[4] = {10000, -100000, 110000, -50000};
  int32_t dx = 0, dy = 0;
  // A whole-box move snaps the top-left corner to the grid.
  layout_drag_offset(top, k100, 15, box, 0, 5000, -3000, &dx, &dy);
  // The corner would land at 15000, and the nearest line is 2 * 7086 = 14172, so dx is 4172 and
  // not the 5000 dragged.
  EXPECT_EQ(10000 + dx, grid_round(15000, 7086));
  // -53000 is nearest to -7 steps, -49602, so dy is 398: the frame goes up slightly although the
  // pointer went down.
  EXPECT_EQ(-50000 + dy, grid_round(-53000, 7086));
  // Right-aligned: the right edge snaps.
  layout_drag_offset(top, k100, 15, box, 2, 5000, 0, &dx, &dy);
  EXPECT_EQ(110000 + dx, grid_round(115000, 7086));
  // The bottom handle moves nothing across.
  layout_drag_offset(top, k100, 2, box, 0, 5000, -3000, &dx, &dy);
  EXPECT_EQ(dx, 0);
  // The bottom edge is the reference now: -103000 rounds to -15 steps, -106290, which gives a dy
  // of -6290.
  EXPECT_EQ(-100000 + dy, grid_round(-103000, 7086));
  layout_set_grid_lookup(nullptr);
}

}  // namespace
