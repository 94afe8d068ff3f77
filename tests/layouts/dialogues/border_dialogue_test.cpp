// The frame border and colour dialogue's model: loading from the selected
// frames' shared style, the fields typed, the switches, and applying only
// what changed.
#include <gtest/gtest.h>

#include <string>

#include "frame_support.h"
#include "layout_tree.h"
#include "layouts/dialogues/border_dialogue_model.h"
#include "layouts/designer/designer_style.h"

namespace QB_FILE_NS {

// Two selected frames with identical fill and border colours stand in one section, so a load finds
// a shared style, and comparing a with b after an apply shows which frames were reached.
class BorderDialogueTest : public frametest::FrameTest {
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
      std::copy(o->frame->box, o->frame->box + 4, o->box);
      o->flags |= kObjSelected;
      // The low byte of a paper colour is the transparency flag: 0 here means an opaque fill.
      o->frame->style.paper_colour = 0x00FF0000;
      o->frame->style.border_colour = 0x11223300;
    }
  }
  // Writes into the styles directly, so it has to run before borderdlg_load for the dialogue to
  // show these margins.
  void both_margins(const int32_t m[4]) {
    for (LayoutObject* o : {a, b}) std::copy(m, m + 4, o->frame->style.line_box);
  }
  LayoutTree t;
  WindowRecord* top = nullptr;
  LayoutObject *a = nullptr, *b = nullptr;
};

TEST_F(BorderDialogueTest, LoadingShowsTheSharedStyleAndTheLinkOnlyForEqualMargins) {
  struct Case {
    int32_t line_box[4];
    bool link;
  };
  // The first two words of line_box are stored negated, so {-2000, -2000, 2000, 2000} is shown as
  // four equal margins. The last case has equal sizes but one shown with the opposite sign, which
  // must not count as equal.
  const Case cases[] = {
      {{-2000, -2000, 2000, 2000}, true},
      {{-2000, -2000, 2000, 3000}, false},
      {{0, 0, 0, 0}, true},
      {{-2000, -2000, -2000, 2000}, false},  // shown 2, 2, -2, 2
  };
  for (const Case& c : cases) {
    both_margins(c.line_box);
    // A new model for each case, so that no link switch or change bit is carried over from the one
    // before.
    BorderDialogue d;
    ASSERT_TRUE(borderdlg_load(&d, top, nullptr).ok());
    EXPECT_EQ(d.link, c.link) << c.line_box[3];
    EXPECT_EQ(d.margin_fields[0], -c.line_box[0]);
    EXPECT_EQ(d.margin_fields[3], c.line_box[3]);
    EXPECT_EQ(d.changed, 0u);
    EXPECT_EQ(d.border_colour, 0x11223300u);
  }
}

TEST_F(BorderDialogueTest, AFillWhoseLowByteIs255OpensTransparentWithTheByteCleared) {
  // Loading splits this value in two: the low byte 0xFF becomes the transparent field and the
  // rest, 0x00FF0000, the fill colour.
  for (LayoutObject* o : {a, b}) o->frame->style.paper_colour = 0x00FF00FF;
  BorderDialogue d;
  bool redraw = false;
  ASSERT_TRUE(borderdlg_load(&d, top, &redraw).ok());
  EXPECT_EQ(d.transparent, 255);
  EXPECT_EQ(d.fill_colour, 0x00FF0000u);
  EXPECT_TRUE(redraw) << "the border colour differs from the new model's";
  // redraw is still true from the first load, so the second must write false itself, not merely
  // leave the flag alone.
  ASSERT_TRUE(borderdlg_load(&d, top, &redraw).ok());
  EXPECT_FALSE(redraw) << "loaded again: the same border and colour";
}

TEST_F(BorderDialogueTest, FiftyPerCentTypedSetsTheScaleOfEverySelectedFrame) {
  BorderDialogue d;
  ASSERT_TRUE(borderdlg_load(&d, top, nullptr).ok());
  borderdlg_type_scale(&d, 50);
  ASSERT_TRUE(borderdlg_apply(&d, top).ok());
  EXPECT_DOUBLE_EQ(a->frame->style.border.scale, 0.5);
  EXPECT_DOUBLE_EQ(b->frame->style.border.scale, 0.5);
  EXPECT_EQ(a->frame->style.paper_colour, 0x00FF0000u) << "nothing else applied";
  // The field's range.
  borderdlg_type_scale(&d, 0);
  // Values out of range are moved to the nearest limit and not refused: 0 becomes 1 and 5000
  // becomes 999.
  EXPECT_EQ(d.scale_field, 1);
  borderdlg_type_scale(&d, 5000);
  EXPECT_EQ(d.scale_field, 999);
}

TEST_F(BorderDialogueTest, AMarginChangeKeepsAScaleThatWasOnlyShown) {
  for (LayoutObject* o : {a, b}) o->frame->style.border.scale = 0.333;
  BorderDialogue d;
  ASSERT_TRUE(borderdlg_load(&d, top, nullptr).ok());
  // The field holds whole per cents, so 0.333 shows as 33. Writing that back would turn the scale
  // into 0.33, which is why an apply must go by the change bits and not by the fields.
  EXPECT_EQ(d.scale_field, 33);
  borderdlg_type_margin(&d, 1, 4000);
  ASSERT_TRUE(borderdlg_apply(&d, top).ok());
  EXPECT_EQ(d.changed & kBorderDlgScale, 0u);
  EXPECT_DOUBLE_EQ(a->frame->style.border.scale, 0.333);
  // Margin 1 is one of the two stored negated, so the 4000 typed arrives as -4000.
  EXPECT_EQ(a->frame->style.line_box[1], -4000);
}

TEST_F(BorderDialogueTest, WithTheLinkSwitchOneMarginTypedSetsAllFour) {
  const int32_t equal[4] = {-2000, -2000, 2000, 2000};
  both_margins(equal);
  BorderDialogue d;
  ASSERT_TRUE(borderdlg_load(&d, top, nullptr).ok());
  ASSERT_TRUE(d.link);
  // Typing into field 2 fills the other three as well, and the apply then negates the first two.
  borderdlg_type_margin(&d, 2, 5000);
  ASSERT_TRUE(borderdlg_apply(&d, top).ok());
  for (LayoutObject* o : {a, b})
    EXPECT_EQ(std::vector<int32_t>(o->frame->style.line_box, o->frame->style.line_box + 4),
              (std::vector<int32_t>{-5000, -5000, 5000, 5000}));
  // Without it only the one typed.
  d.link = false;
  borderdlg_type_margin(&d, 0, 1000);
  borderdlg_type_margin(&d, 3, -7);  // below the range: 0
  ASSERT_TRUE(borderdlg_apply(&d, top).ok());
  // The same model goes on after the first apply, so fields 1 and 2 still hold the 5000 from the
  // linked entry, while field 0 gives -1000 and the -7 is stored as 0.
  EXPECT_EQ(std::vector<int32_t>(a->frame->style.line_box, a->frame->style.line_box + 4),
            (std::vector<int32_t>{-1000, -5000, 5000, 0}));
}

TEST_F(BorderDialogueTest, TransparencyToggledTwiceStillAppliesTheFillOpaque) {
  for (LayoutObject* o : {a, b}) o->frame->style.paper_colour = 0x00FF00FF;
  BorderDialogue d;
  ASSERT_TRUE(borderdlg_load(&d, top, nullptr).ok());
  ASSERT_EQ(d.transparent, 255);
  borderdlg_toggle_transparency(&d);
  borderdlg_toggle_transparency(&d);
  EXPECT_EQ(d.transparent, 255);
  // The third toggle takes the flag from 255 back to 0, so the colour applied is 0x00FF0000 with a
  // low byte of 0.
  borderdlg_toggle_transparency(&d);
  ASSERT_TRUE(borderdlg_apply(&d, top).ok());
  EXPECT_EQ(a->frame->style.paper_colour, 0x00FF0000u);
  EXPECT_EQ(b->frame->style.paper_colour, 0x00FF0000u);

  ASSERT_TRUE(borderdlg_load(&d, top, nullptr).ok());
  // The frames are opaque now, so two toggles end where they began. The fill bit stays set all the
  // same: it records that the switch was used, not that the value differs.
  borderdlg_toggle_transparency(&d);
  borderdlg_toggle_transparency(&d);
  EXPECT_EQ(d.changed, uint32_t(kBorderDlgFill)) << "still counts as a fill change";
  ASSERT_TRUE(borderdlg_apply(&d, top).ok());
  EXPECT_EQ(a->frame->style.paper_colour, 0x00FF0000u) << "transparency flag 0";
}

TEST_F(BorderDialogueTest, ColoursAndTheBorderChosen) {
  BorderDialogue d;
  ASSERT_TRUE(borderdlg_load(&d, top, nullptr).ok());
  // The return value tells the caller whether the preview needs drawing again, so it is true for
  // the border colour alone.
  EXPECT_TRUE(borderdlg_choose_colour(&d, kBorderDlgPickBorder, 0x0000FF00)) << "the preview is drawn again";
  EXPECT_FALSE(borderdlg_choose_colour(&d, kBorderDlgPickFill, 0x00FFFF7F)) << "the fill is not previewed";
  EXPECT_FALSE(borderdlg_choose_colour(&d, 9, 0x12345600)) << "no such picker";
  borderdlg_choose_border(&d, kBorderThin);
  // An exact comparison, so it also shows that the unknown picker 9 left no bit behind.
  EXPECT_EQ(d.changed, uint32_t(kBorderDlgBorder | kBorderDlgBorderColour | kBorderDlgFill));
  ASSERT_TRUE(borderdlg_apply(&d, top).ok());
  EXPECT_EQ(a->frame->style.border.border, kBorderThin);
  EXPECT_EQ(a->frame->style.border_colour, 0x0000FF00u);
  // The low byte belongs to the transparency flag, so 0x00FFFF7F from the picker is stored as
  // 0x00FFFF00 while the fill is opaque.
  EXPECT_EQ(b->frame->style.paper_colour, 0x00FFFF00u) << "the picker's low byte is not taken";
}

TEST_F(BorderDialogueTest, ASelectedLiveFrameNarrowsTheModeToLiveFrames) {
  // Both frames are selected but only this one is live; the mode becomes 2 and the apply passes
  // over b although it is selected too.
  a->flags |= kObjLive;
  BorderDialogue d;
  ASSERT_TRUE(borderdlg_load(&d, top, nullptr).ok());
  EXPECT_TRUE(d.selection_mode);
  EXPECT_EQ(borderdlg_mode(d), 2u);
  borderdlg_choose_colour(&d, kBorderDlgPickBorder, 0x00AA0000);
  ASSERT_TRUE(borderdlg_apply(&d, top).ok());
  EXPECT_EQ(a->frame->style.border_colour, 0x00AA0000u);
  EXPECT_EQ(b->frame->style.border_colour, 0x11223300u) << "not a live frame";
  // Nothing changed: nothing applied.
  BorderDialogue idle;
  ASSERT_TRUE(borderdlg_load(&idle, top, nullptr).ok());
  ASSERT_TRUE(borderdlg_apply(&idle, top).ok());
  EXPECT_EQ(idle.changed, 0u);
}

TEST(BorderDialogueUnits, MarginsShownAndTypedInEachUnit) {
  struct Case {
    int32_t millipoints;
    int unit;
    const char* shown;
  };
  // The stored values give the units away: 56693 millipoints are 2 cm, 5669 are 2 mm, 36000 half
  // an inch and 2000 two points. At most two decimals are shown, so 999999 / 72000 = 13.888...
  // reads 13.89 and a single millipoint reads 0.
  const Case cases[] = {
      {56693, 0, "2"},    {5669, 1, "2"}, {36000, 2, "0.5"}, {2000, 3, "2"},
      {1500, 3, "1.5"},   {0, 0, "0"},    {999999, 2, "13.89"}, {1, 0, "0"},
  };
  for (const Case& c : cases) {
    char text[32];
    borderdlg_format_margin(c.millipoints, c.unit, text, sizeof text);
    EXPECT_STREQ(text, c.shown) << c.millipoints << " " << kBorderUnits[c.unit].token;
  }
  struct Typed {
    const char* text;
    int unit;
    bool ok;
    int32_t millipoints;
  };
  // Spaces around a number are allowed, but anything left over after it, as in "2x", refuses the
  // whole text. A number out of range is still accepted and moved to the limits 0 and 999999,
  // whereas "nan" and "inf" are refused because they have no place in that range.
  const Typed typed[] = {
      {"2", 0, true, 56693},  {" 0.5 ", 2, true, 36000}, {"-3", 3, true, 0},   {"1e9", 3, true, 999999},
      {"abc", 3, false, 0},   {"", 3, false, 0},         {"2x", 3, false, 0},  {"nan", 3, false, 0},
      {"inf", 3, false, 0},
  };
  for (const Typed& c : typed) {
    // Starting from -1 shows that an accepted "-3" really writes its 0.
    int32_t mp = -1;
    EXPECT_EQ(borderdlg_parse_margin(c.text, c.unit, &mp), c.ok) << c.text;
    if (c.ok) { EXPECT_EQ(mp, c.millipoints) << c.text; }
  }
}

}  // namespace
