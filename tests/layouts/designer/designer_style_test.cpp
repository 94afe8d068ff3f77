// Styles of the selection: the shared style, attributes applied keeping
// each frame's text area, the default style when nothing is selected, the
// picture format model and text sizes typed in points.
#include <gtest/gtest.h>

#include "frame_support.h"
#include "layout_tree.h"
#include "layouts/designer/designer_keys.h"
#include "layouts/designer/designer_select.h"
#include "layouts/designer/designer_style.h"

namespace QB_FILE_NS {

// Both frames start out selected and with different paper colours, so a test can see a shared
// value being merged and then replaced in both.
class DesignerStyle : public frametest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    top = t.chain(1);
    const int32_t section[4] = {0, -400000, 600000, 0};
    std::copy(section, section + 4, top->box);
    for (TextStyle& s : top->styles) ASSERT_TRUE(textstyle_copy(&s, nullptr).ok());
    a = t.add(top, "alpha", {10000, -100000, 110000, -50000});
    b = t.add(top, "beta", {200000, -100000, 300000, -50000});
    for (LayoutObject* o : {a, b}) {
      // Takes the object's box from its frame so that the two agree before any style is applied.
      std::copy(o->frame->box, o->frame->box + 4, o->box);
      o->flags |= kObjSelected;
    }
    a->frame->style.paper_colour = 0xFF000000;
    b->frame->style.paper_colour = 0x00FF0000;
  }
  LayoutTree t;
  WindowRecord* top = nullptr;
  LayoutObject *a = nullptr, *b = nullptr;
};

TEST_F(DesignerStyle, SharedStyleMergesAndAColourGoesToBoth) {
  TextStyle s;
  ASSERT_TRUE(layout_get_selection_style(top, 3, &s).ok());
  // Builds the expected style separately by merging b into a copy of a, so the test does not
  // depend on how two unlike colours are merged.
  TextStyle expect;
  ASSERT_TRUE(textstyle_copy(&expect, &a->frame->style).ok());
  ASSERT_TRUE(textstyle_merge(&expect, &b->frame->style).ok());
  EXPECT_EQ(s.paper_colour, expect.paper_colour);
  textstyle_release(&expect).ignore();
  s.paper_colour = 0x0000FF00;
  // The attribute mask limits what is taken from s; its other members do not reach the frames.
  ASSERT_TRUE(layout_set_selection_style(top, 3, kAttrPaperColour, &s).ok());
  textstyle_release(&s).ignore();
  EXPECT_EQ(a->frame->style.paper_colour, 0x0000FF00u);
  EXPECT_EQ(b->frame->style.paper_colour, 0x0000FF00u);
}

TEST_F(DesignerStyle, MarginsChangeTextAreasStay) {
  // The line box holds signed distances from the text area out to the frame's edges, negative at
  // the left and bottom. Subtracting them from the frame's box gives the text area.
  const int32_t area[4] = {a->box[0] - a->frame->style.line_box[0], a->box[1] - a->frame->style.line_box[1],
                           a->box[2] - a->frame->style.line_box[2], a->box[3] - a->frame->style.line_box[3]};
  TextStyle s;
  ASSERT_TRUE(textstyle_copy(&s, nullptr).ok());
  const int32_t margins[4] = {-8000, -6000, 8000, 6000};
  std::copy(margins, margins + 4, s.line_box);
  // Mask 15 applies all four margins at once.
  ASSERT_TRUE(layout_set_selection_style(top, 3, 15, &s).ok());
  textstyle_release(&s).ignore();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a->frame->style.line_box[i], margins[i]);
    // The text area must come out the same, so the frame itself has to grow or shrink: its left
    // edge ends 8000 left of the area.
    EXPECT_EQ(a->box[i] - margins[i], area[i]) << i;
  }
  EXPECT_EQ(a->box[0], area[0] - 8000);
}

TEST_F(DesignerStyle, NothingSelectedChangesTheDefaultStyle) {
  // With no selection, a style change goes to one of the window's own slots, and the frames keep
  // theirs.
  ASSERT_TRUE(layout_set_selection(top, 0, kObjSelected).ok());
  TextStyle s;
  ASSERT_TRUE(textstyle_copy(&s, nullptr).ok());
  s.text_colour = 0x0000FF00;
  top->flags &= ~0x10u;  // not placing a field frame: slot 0
  ASSERT_TRUE(layout_set_selection_style(top, 3, kAttrTextColour, &s).ok());
  textstyle_release(&s).ignore();
  EXPECT_EQ(top->styles[0].text_colour, 0x0000FF00u);
  EXPECT_NE(a->frame->style.text_colour, 0x0000FF00u);
  // A slot other than 3 is returned as given. With 3 the window's flags choose: 0 normally, 1 when
  // placing a field frame.
  EXPECT_EQ(layout_style_slot(top, 2), 2);
  top->flags |= 0x10;
  EXPECT_EQ(layout_style_slot(top, 3), 1);
  // Field type 1 moves the choice on by one slot, to 2.
  top->flags |= 0x1000000;
  EXPECT_EQ(layout_style_slot(top, 3), 2);
  // This bit takes precedence over the field type set just before and gives slot 4.
  top->flags |= 0x20000000;
  EXPECT_EQ(layout_style_slot(top, 3), 4);
}

TEST_F(DesignerStyle, AlignKeysAndTextColour) {
  int claimed = 0;
  // The key sets alignment 2 on both selected frames and reports itself as claimed.
  ASSERT_TRUE(layout_designer_key(top, 0xFFFFFFFFu, 423, false, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(a->frame->style.align, 2);
  EXPECT_EQ(b->frame->style.align, 2);
  ASSERT_TRUE(layout_set_text_colour(top, 0x11223300).ok());
  EXPECT_EQ(layout_selection_style_word(top), 0x11223300u);
}

TEST(PictureFormat, FitLockAndChangedParts) {
  PicFormat p;
  p.ext_flags = kPicXOffset | kPicYOffset;
  p.ext_a = 5000;
  p.ext_b = 7000;
  EXPECT_FALSE(picformat_icon_shaded(p, 5));
  EXPECT_TRUE(picformat_icon_shaded(p, 25));
  // Fitting resets what it makes meaningless: both offsets become zero, the picture is tied to the
  // left and bottom, and scale and aspect are shaded.
  picformat_choose(&p, kPicFit);
  EXPECT_EQ(p.ext_a, 0);
  EXPECT_EQ(p.ext_b, 0);
  EXPECT_TRUE(p.ext_flags & kPicLeft);
  EXPECT_TRUE(p.ext_flags & kPicBottom);
  EXPECT_TRUE(picformat_icon_shaded(p, 18));  // scale
  EXPECT_TRUE(picformat_icon_shaded(p, 22));  // aspect
  EXPECT_FALSE(picformat_icon_shaded(p, 25));
  EXPECT_TRUE(picformat_icon_selected(p, 21));
  // Locking the aspect makes icon 22 available again, and its changed bit is added to the one for
  // fitting.
  picformat_choose(&p, kPicLockAspect);
  EXPECT_FALSE(picformat_icon_shaded(p, 22));
  EXPECT_EQ(p.changed, kPicChangedFit | kPicChangedLock);
  PicFormat q;
  q.ext_flags = kPicRight | kPicTop;
  // Horizontal placing lives in the low four bits and vertical in the next four. Centring replaces
  // right and leaves top alone, so just the X part is marked as changed.
  picformat_choose(&q, kPicCentre);
  EXPECT_EQ(q.ext_flags & 0xF, kPicCentre);
  EXPECT_EQ(q.ext_flags & 0xF0, kPicTop);
  EXPECT_EQ(q.changed, kPicChangedX);
}

TEST_F(DesignerStyle, ApplyingOnlyTheScaleKeepsOffsets) {
  for (LayoutObject* o : {a, b}) {
    o->frame->style.kind = kKindPicture;
    o->frame->style.ext_a = 1234;
    o->frame->style.ext_flags = kPicXOffset | kPicYOffset;
  }
  PicFormat p;
  ASSERT_TRUE(picformat_fill(&p, top).ok());
  p.ext_c = 50000;
  p.ext_a = 999;  // typed but not marked changed
  // The changed mask decides what is applied: the scale reaches the frames, while the typed offset
  // 999 is ignored and 1234 stays.
  p.changed = kPicChangedScale;
  ASSERT_TRUE(picformat_apply(p, top, false).ok());
  EXPECT_EQ(a->frame->style.ext_c, 50000);
  EXPECT_EQ(a->frame->style.ext_a, 1234);
  EXPECT_EQ(b->frame->style.ext_flags, uint32_t(kPicXOffset | kPicYOffset));
}

TEST(TextSize, TypedPointsToSixteenths) {
  struct Case {
    const char* text;
    // Points times 16, rounded and kept between 1 and 16000. 10.5 gives 168, 999.99 gives 15999.84
    // and so 16000, and 0.01 gives 0.16, raised to 1. Text without a number gives 0, which is
    // distinct from a typed 0.
    int32_t sixteenths;
  } cases[] = {{"0.01", 1}, {"5000", 16000}, {"12", 192}, {"10.5", 168}, {"", 0}, {"abc", 0}, {"0", 1}, {"1000", 16000},
               {"999.99", 16000}};
  for (const Case& c : cases) EXPECT_EQ(textsize_parse(c.text), c.sixteenths) << c.text;
}

TEST_F(DesignerStyle, TextSizeAppliesWithHeightDefaultingToWidth) {
  ASSERT_TRUE(textsize_apply(top, 0, 192).ok());  // no width: nothing
  EXPECT_EQ(a->frame->style.x_size, 192);
  // 320 sixteenths are 20 points; a height of 0 takes the width's value.
  ASSERT_TRUE(textsize_apply(top, 320, 0).ok());
  EXPECT_EQ(a->frame->style.x_size, 320);
  EXPECT_EQ(a->frame->style.y_size, 320);
  EXPECT_EQ(b->frame->style.y_size, 320);
}


// A larger size spaces the lines further apart: each frame keeps as many
// whole lines as its text area held, under the same top edge, so the text
// is not cut off; a smaller size gives it back.
TEST_F(DesignerStyle, ASizeChangeKeepsTheLinesATextAreaHeld) {
  struct Case {
    int32_t size;  // sixteenths of a point
  };
  // Each size starts from the frame the previous one left: up to 24 points, down to 10, then back
  // to 12.
  for (const Case c : {Case{384}, Case{160}, Case{192}}) {
    SCOPED_TRACE(c.size);
    // A reference, so the checks after the change read the new spacing and margins.
    const TextStyle& st = a->frame->style;
    const int32_t top_edge = a->box[3];
    const int64_t area_height = int64_t(a->box[3] - st.line_box[3]) - (a->box[1] - st.line_box[1]);
    const int64_t lines = std::max<int64_t>(1, (area_height + st.line_spacing / 2) / st.line_spacing);
    ASSERT_TRUE(textsize_apply(top, c.size, c.size).ok());
    EXPECT_EQ(st.y_size, c.size);
    EXPECT_EQ(a->box[3], top_edge);
    // The spacing here is the new one, so the area's height follows the size while the number of
    // lines stays.
    EXPECT_EQ(int64_t(a->box[3] - st.line_box[3]) - (a->box[1] - st.line_box[1]), lines * st.line_spacing);
  }
}

}  // namespace
