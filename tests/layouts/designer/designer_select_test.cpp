// The designer's selection: decoration masks, selecting and toggling,
// rubber bands both ways, the information line, the resize handle under
// the pointer, front/back order, outlines clamped at the window's edge, and
// decorations drawn twice leaving the picture as it was.
#include <gtest/gtest.h>

#include <string>

#include "frame_support.h"
#include "layout_tree.h"
#include "layouts/designer/designer_select.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/drawing/layout_redraw.h"
#include "render/graphics/borders.h"
#include "sample_layout.h"

namespace QB_FILE_NS {

// 400 millipoints to one OS unit, so the 8 units used in the handle test are 3200 millipoints.
constexpr double k100 = 0.0025;

// The mask is worked out from four inputs, and each row differs in what should switch a mark on or
// off.
TEST(DesignerDecorations, MaskFollowsWindowObjectAndChoice) {
  LayoutTree t;
  WindowRecord* r = t.chain(1);
  LayoutObject* o = t.add(r, "a", {0, 0, 1000, 1000});
  o->frame->style.kind = kKindText;
  // An outline needs window bit 0x1, the object's outlined bit and the setting together. Selection
  // replaces the outline but leaves the guides of an outlined text frame. Handles need a resizable
  // object, and are withheld from a live one in a 0x401 window. A hidden object gets nothing, even
  // when selected.
  struct Case {
    uint32_t window, flags, kind;
    bool show;
    uint32_t want;
  } cases[] = {
      {0x1, kObjOutlined, kKindText, true, kDecoOutline | kDecoGuides},
      {0x0, kObjOutlined, kKindText, true, 0},
      {0x1, kObjOutlined, kKindText, false, 0},
      {0x1, kObjOutlined, kKindPicture, true, kDecoOutline | kDecoCross},  // empty picture
      {0x1, kObjOutlined, kKindBoolean, true, 0},
      {0x1, uint32_t(kObjOutlined) | kObjSelected, kKindText, true, kDecoSelection | kDecoGuides},
      {0x1, uint32_t(kObjSelected) | kObjResizable, kKindText, true, kDecoSelection | kDecoHandles},
      {0x401, uint32_t(kObjSelected) | kObjResizable | kObjLive, kKindText, true, kDecoSelection},
      {0x1, uint32_t(kObjSelected) | kObjHidden | kObjResizable, kKindText, true, 0},
  };
  for (const Case& c : cases) {
    o->flags = c.flags;
    o->frame->style.kind = c.kind;
    // A picture counts as empty, and gets its cross, when its frame has no contents, so the
    // picture row is cleared and the others hold a letter.
    if (c.kind == kKindPicture) o->frame->text.clear();
    else o->frame->text = "a";
    designer_settings().show_frame_outlines = c.show;
    EXPECT_EQ(layout_object_decorations(c.window, o), c.want) << std::hex << c.window << " " << c.flags;
  }
  // The setting is shared by the whole program, so it goes back on for the tests that follow.
  designer_settings().show_frame_outlines = true;
}

// Frames a and b lie side by side in the first section and c in the section after it, so a test
// can tell work on one section from work along the chain. Only a is live.
class DesignerSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    top = t.chain(2);
    a = t.add(top, "a", {0, 0, 1000, 1000}, kObjLive);
    b = t.add(top, "b", {2000, 0, 3000, 1000});
    c = t.add(top->next, "c", {0, 2000, 1000, 3000});
  }
  LayoutTree t;
  WindowRecord* top = nullptr;
  LayoutObject *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(DesignerSelection, SelectToggleAndCount) {
  ASSERT_TRUE(layout_select_frame(top, a).ok());
  EXPECT_EQ(layout_count_selected(top), 1);
  // Selecting a frame replaces the selection, so a drops out; toggling below adds to it instead.
  ASSERT_TRUE(layout_select_frame(top, b).ok());
  EXPECT_FALSE(a->flags & kObjSelected);
  ASSERT_TRUE(layout_toggle_object(top, c).ok());
  uint32_t all = 0;
  // Counting from the first section includes c, which belongs to the next one.
  EXPECT_EQ(layout_count_selected(top, &all), 2);
  EXPECT_TRUE(b->flags & kObjSelected);
  ASSERT_TRUE(layout_toggle_object(top, c).ok());
  EXPECT_EQ(layout_count_selected(top), 1);
  // The two numbers are the new value and the mask of bits it replaces: (1, 1) selects everything
  // along the chain and (0, 1) clears it.
  ASSERT_TRUE(layout_set_selection(top, 1, 1).ok());
  EXPECT_EQ(layout_count_selected(top), 3);
  // The saved selection must survive the clearing that follows, and bring back all three objects.
  layout_save_selection(top);
  ASSERT_TRUE(layout_set_selection(top, 0, 1).ok());
  EXPECT_EQ(layout_count_selected(top), 0);
  ASSERT_TRUE(layout_reselect_saved(top).ok());
  EXPECT_EQ(layout_count_selected(top), 3);
}

TEST_F(DesignerSelection, PartnersFollow) {
  // The link is set both ways, so either frame leads to the other.
  a->partner = b;
  b->partner = a;
  ASSERT_TRUE(layout_select_frame(top, a).ok());
  EXPECT_TRUE(b->flags & kObjSelected);
  // Toggling a takes b out along with it; a partner left behind would make the count 1.
  ASSERT_TRUE(layout_toggle_object(top, a).ok());
  EXPECT_EQ(layout_count_selected(top), 0);
}

TEST_F(DesignerSelection, RubberBandEitherWayStrictOverlap) {
  // The band covers a whole and b from 2000 to 2500, so a partial overlap is enough. It stops at y
  // 500, well below c, which starts at 2000.
  const int32_t forward[4] = {-10, -10, 2500, 500};
  // The same two corners in the other order, as when dragging up and left is reversed; the corners
  // have to be sorted before they are compared.
  const int32_t backward[4] = {2500, 500, -10, -10};
  ASSERT_TRUE(layout_rubber_select(top, forward, 1, 1).ok());
  const bool fa = a->flags & 1, fb = b->flags & 1, fc = c->flags & 1;
  EXPECT_TRUE(fa && fb && !fc);
  // Cleared first, or the second band would pass on what the first one had selected.
  ASSERT_TRUE(layout_set_selection(top, 0, 1).ok());
  ASSERT_TRUE(layout_rubber_select(top, backward, 1, 1).ok());
  EXPECT_EQ(bool(a->flags & 1), fa);
  EXPECT_EQ(bool(b->flags & 1), fb);
  EXPECT_EQ(bool(c->flags & 1), fc);
  ASSERT_TRUE(layout_set_selection(top, 0, 1).ok());
  // Touching along an edge only.
  const int32_t edge[4] = {1000, 0, 2000, 1000};
  ASSERT_TRUE(layout_rubber_select(top, edge, 1, 1).ok());
  EXPECT_EQ(layout_count_selected(top), 0);
  // A window in mode 0x400 selects only live objects.
  top->flags |= kWinLiveOnly;
  // Large enough to cover all three frames, so the live bit alone decides between a and b.
  const int32_t all[4] = {-5000, -5000, 5000, 5000};
  ASSERT_TRUE(layout_rubber_select(top, all, 1, 1).ok());
  EXPECT_TRUE(a->flags & 1);
  EXPECT_FALSE(b->flags & 1);
  EXPECT_TRUE(c->flags & 1);  // another section, not in mode 0x400
}

TEST_F(DesignerSelection, InformationLine) {
  // With nothing selected, the last argument chooses between naming the background and saying that
  // there is no selection.
  EXPECT_EQ(layout_selection_info(top, true, false, true), "layout background");
  EXPECT_EQ(layout_selection_info(top, true, false, false), "<no selection>");
  ASSERT_TRUE(layout_select_frame(top, a).ok());
  // A single frame is described by its contents; with the third argument set, its field name is
  // shown in quotes instead.
  EXPECT_EQ(layout_selection_info(top, true, false, false), "a");
  a->field_name = "Name";
  EXPECT_EQ(layout_selection_info(top, true, true, false), "'Name'");
  // With neither contents nor a field name there is nothing to show, so a fixed phrase stands in.
  a->frame->text.clear();
  a->field_name.clear();
  EXPECT_EQ(layout_selection_info(top, true, false, false), "<untitled frame>");
  // Now a and b are both selected, and the line no longer describes one frame.
  ASSERT_TRUE(layout_toggle_object(top, b).ok());
  EXPECT_EQ(layout_selection_info(top, true, false, false), "selection");
}

// A handle is named by the sides it moves: 1 left, 2 bottom, 4 right, 8 top. Bottom right is 2 + 4
// = 6, top right 4 + 8 = 12, and 15, all four sides, means the object as a whole.
TEST_F(DesignerSelection, HitHandleLastHitWinsAndNoneIsWhole) {
  b->flags |= uint32_t(kObjSelected) | kObjResizable;
  LayoutObject* hit = nullptr;
  // The middle of b: no handle.
  EXPECT_EQ(layout_hit_handle(top, k100, 2500, 500, &hit), 15u);
  EXPECT_EQ(hit, nullptr);
  // Bottom-right corner of b, pushed out by 8 OS units (3200 mp).
  EXPECT_EQ(layout_hit_handle(top, k100, 3000 + 3200, -3200, &hit), 6u);
  EXPECT_EQ(hit, b);
  // b is only 2.5 OS units wide, so its top and top-right handles overlap:
  // a point in both answers the later one, a point in the top one alone it.
  EXPECT_EQ(layout_hit_handle(top, k100, 3000, 1000 + 3200, &hit), 12u);
  // Handles are 16 OS units, or 6400 millipoints, wide. The top one is centred on 2500 and runs
  // from about -700 to 5700, while the top-right one starts at 3000; x 2000 is therefore inside
  // the first and outside the second.
  EXPECT_EQ(layout_hit_handle(top, k100, 2000, 1000 + 3200, &hit), 8u);
  EXPECT_EQ(layout_hit_handle(top, k100, 2500, 500, &hit, nullptr), 15u);
}

TEST_F(DesignerSelection, BitsForTheWholeSelectionAndPortals) {
  a->flags |= uint32_t(kObjSelected) | kObjResizable;
  b->flags |= kObjSelected;
  EXPECT_EQ(layout_count_selected_b(top), 2);
  // The bits go to the selected objects and leave c alone, since it was not selected.
  ASSERT_TRUE(layout_selection_set_bits(top, kObjResizable).ok());
  EXPECT_TRUE(b->flags & kObjResizable);
  EXPECT_FALSE(c->flags & kObjResizable);
  // Both selected frames are plain text without a subview, so the answer is null although there is
  // a selection.
  EXPECT_EQ(layout_first_selected_subview(top), nullptr);
  LayoutObject* portal = nullptr;
  WindowRecord* child = t.portal(top, "p", 1, &portal);
  portal->flags |= kObjSelected;
  // The plain frames a and b are still selected and are passed over on the way to the portal.
  EXPECT_EQ(layout_first_selected_subview(top), portal->frame->subview);
  EXPECT_EQ(layout_selected_record(top), child);
  EXPECT_EQ(layout_object_of_subview(top, portal->frame->subview), portal);
  // A null subview finds no object, even with frames in the list that have none.
  EXPECT_EQ(layout_object_of_subview(top, nullptr), nullptr);
}

TEST(DesignerHandles, BoxesStayInsideTheVisibleArea) {
  const int32_t obj[4] = {100, 100, 300, 200};
  const int32_t vis[4] = {0, 0, 1000, 1000};
  int32_t h[4];
  // The bottom-left handle sits outside the corner at (100, 100): 16 units square, from 84 to 100
  // both ways.
  layout_handle_box(obj, vis, 3, h);
  EXPECT_EQ(h[0], 84);
  EXPECT_EQ(h[1], 84);
  EXPECT_EQ(h[2], 100);
  // The bottom handle is centred between the sides: (100 + 300) / 2 = 200, less half its width of
  // 16, gives 192.
  layout_handle_box(obj, vis, 2, h);
  EXPECT_EQ(h[0], 192);
  // Unclamped, this handle would run from -66 to -50. Its centre is held at least 8 inside the
  // visible area, so it starts at 0.
  const int32_t corner[4] = {-50, -50, 10, 10};
  layout_handle_box(corner, vis, 3, h);
  EXPECT_EQ(h[0], 0);  // kept 8 inside
  EXPECT_EQ(h[1], 0);
}

TEST_F(DesignerSelection, FrontAndBackKeepRelativeOrder) {
  LayoutObject* d = t.add(top, "d", {4000, 0, 5000, 1000});
  a->flags |= kObjSelected;
  b->flags |= kObjSelected;
  // The list is drawn from its head, so the front is the end of the list. a and b move behind d
  // there, with a still ahead of b.
  ASSERT_TRUE(layout_order_selection(top, true).ok());
  EXPECT_EQ(top->objects, d);
  EXPECT_EQ(d->next, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, nullptr);
  ASSERT_TRUE(layout_order_selection(top, false).ok());
  EXPECT_EQ(top->objects, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, d);
}

TEST(DesignerOutline, CornersBelowMinusOneHundredAreRaised) {
  int32_t b[4];
  // The arguments are a corner and a size. The right edge is -250 + 400 = 150, and stays there
  // when the left is raised to -100; the stored edge is one past it, 151.
  ASSERT_TRUE(layout_rect_outline_box(-250, 50, 400, 100, b));
  EXPECT_EQ(b[0], -100);
  EXPECT_EQ(b[2], -100 + 250 + 1);
  EXPECT_EQ(b[1], 50);
  // Sizes are limited to 32000, and the exclusive edge adds one.
  ASSERT_TRUE(layout_rect_outline_box(0, 0, 50000, 40000, b));
  EXPECT_EQ(b[2], 32001);
  EXPECT_EQ(b[3], 32001);
  // This one ends at -300 + 100 = -200, left of the limit at -100, so nothing remains to outline.
  EXPECT_FALSE(layout_rect_outline_box(-300, 0, 100, 10, b));
}

class DesignerPaint : public frametest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    sample::build(layout_);
  }
  void TearDown() override { border_list_reset(); }
  sample::Layout layout_;
};

TEST_F(DesignerPaint, DecorationsTwiceLeaveNoTraceAndAPictureIsWritten) {
  sample::Screen s(800, 860);
  layout_.head->flags |= kWinShowOutlines;
  for (LayoutObject* o : layout_.objects) o->flags = (o->flags & ~kObjSelected) | kObjOutlined;
  layout_.objects[1]->flags |= uint32_t(kObjSelected) | kObjResizable;
  layout_.objects[3]->flags |= uint32_t(kObjSelected) | kObjResizable;
  ASSERT_TRUE(layout_redraw(layout_.head, 0, k100, nullptr, s.block).ok());
  const std::vector<uint32_t> painted = s.pixels();
  const std::string out = std::string(QB_PICTURES_OUT) + "/designer_marks.png";
  EXPECT_TRUE(s.image->save_png(out.c_str()));
  // The mask is worked out again from flags that do not change, so both passes draw the same
  // marks. The first must alter the picture and the second must undo that exactly. Flags come from
  // the object's own section, not from the head.
  for (LayoutObject* o : layout_.objects) {
    const uint32_t m = layout_object_decorations(o->owner->flags, o);
    ASSERT_TRUE(layout_draw_decorations(o->owner, o, m, k100, s.block).ok());
  }
  EXPECT_NE(s.pixels(), painted);
  for (LayoutObject* o : layout_.objects) {
    const uint32_t m = layout_object_decorations(o->owner->flags, o);
    ASSERT_TRUE(layout_draw_decorations(o->owner, o, m, k100, s.block).ok());
  }
  EXPECT_EQ(s.pixels(), painted);
}


// Two selected frames side by side, so close that their handles overlap:
// every handle of both shows in the mark colour, and painting the marks
// again leaves the picture as it is.
TEST_F(DesignerPaint, OverlappingHandlesOfTwoFramesBothShow) {
  sample::Screen s(800, 860);
  LayoutObject* a = layout_.objects[1];
  LayoutObject* b = layout_.objects[3];
  // Only a and b may show handles, or the count of marks could be met by another object.
  for (LayoutObject* o : layout_.objects) o->flags &= ~kObjSelected;
  a->flags |= uint32_t(kObjSelected) | kObjResizable;
  b->flags |= uint32_t(kObjSelected) | kObjResizable;
  // b stands right of a, 2000 millipoints (5 OS units) away, as tall.
  const int32_t width = b->box[2] - b->box[0];
  const int32_t moved[4] = {a->box[2] + 2000, a->box[1], a->box[2] + 2000 + width, a->box[3]};
  std::copy(moved, moved + 4, b->box);
  // The box was changed directly, so the extent derived from it has to be brought up to date
  // before the redraw.
  layout_object_compute_extent(b);
  // b was placed using a's coordinates, which are meaningful for b only within the same section.
  ASSERT_EQ(b->owner, a->owner);
  ASSERT_TRUE(layout_redraw(layout_.head, 0, k100, nullptr, s.block).ok());
  const std::vector<uint32_t> painted = s.pixels();
  EXPECT_TRUE(s.image->save_png((std::string(QB_PICTURES_OUT) + "/designer_handles.png").c_str()));
  int hidden = 0, shown = 0;
  for (LayoutObject* o : {a, b}) {
    int32_t sb[4];
    frame_layout_to_screen(o->owner, k100, s.block, o->box, sb);
    // A pixel is two OS units across, so edges are brought down to an even unit before the handle
    // boxes are worked out.
    for (int32_t& v : sb) v &= ~1;
    for (uint32_t m : kHandleMasks) {
      int32_t h[4];
      layout_handle_box(sb, s.block.box, m, h);
      // Takes the pixel at the handle's centre. The average of two edges is halved for OS units to
      // pixels, hence the 4, and y is turned over because image rows count downwards. A handle
      // from 84 to 100 both ways has its centre at 92, giving px 46 and py (1718 - 92) / 2 = 813.
      const int px = (h[0] + h[2]) / 4, py = (2 * 860 - 2 - (h[1] + h[3]) / 2) / 2;
      const uint32_t p = s.image->pixel(px, py) & 0xFFFFFF;
      // The surface keeps pixels as 0xBBGGRR: the dark blue of the marks.
      (p == 0x994400 ? shown : hidden) += 1;
    }
  }
  EXPECT_EQ(hidden, 0);
  // Eight handles on each of two frames.
  EXPECT_EQ(shown, 16);
  for (LayoutObject* o : {a, b})
    ASSERT_TRUE(layout_draw_decorations(o->owner, o, kDecoMarks, k100, s.block).ok());
  EXPECT_EQ(s.pixels(), painted) << "marks painted again look the same";
}

}  // namespace
