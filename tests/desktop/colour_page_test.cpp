// Colour patches and the page preview, seen in the pixels of the window
// (fills are exact: tolerance 0).
#include <gtest/gtest.h>

#include <vector>

#include "desktop/widgets/colour_patch.h"
#include "desktop/widgets/page_preview.h"
#include "widget_support.h"

namespace QB_FILE_NS {

class ColourPageTest : public testsupport::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    w_ = make_open("widgets");
  }
  // The widgets call back through plain function pointers, so the fixture itself is passed as the
  // handle and the calls are recorded in its members.
  static Err note(void* handle, uint32_t colour, int32_t) {
    static_cast<ColourPageTest*>(handle)->colours_.push_back(colour);
    return Err();
  }
  static Err note_margins(void* handle, const int32_t*, int32_t) {
    ++static_cast<ColourPageTest*>(handle)->changes_;
    return Err();
  }
  // Black pixels in a column of the text area (row lines).
  int dark_rows(const QImage& image, int32_t x, int32_t top, int32_t bottom) {
    int n = 0;
    // Walks down in steps of 2 OS units, one pixel each; y is negative below the top of the
    // window. From -400 to -760 that makes 180 samples.
    for (int32_t y = top; y > bottom; y -= 2) n += rgb(image, x, y) == desktop(7);
    return n;
  }
  WindowHandle w_ = 0;
  std::vector<uint32_t> colours_;
  int changes_ = 0;
};

TEST_F(ColourPageTest, OutlinesContrastWithThePatchAndNoColourIsGrey) {
  ColourPatch black, white;
  // Patch colours leave the lowest byte clear, so white is 0xFFFFFF00 here but 0xFFFFFF when read
  // back from the picture.
  ASSERT_FALSE(iconredraw_create(&black, w_, 9, note, this, 0x00000000, kPatchOutline, 0));
  ASSERT_FALSE(iconredraw_create(&white, w_, 10, note, this, 0xFFFFFF00, kPatchOutline, 0));
  EXPECT_EQ(patch_outline_colour(0), 0xFFFFFF00u);
  EXPECT_EQ(patch_outline_colour(0xFFFFFF00), 0u);
  QImage image = picture(w_, shots() + "/patches.png");
  ASSERT_FALSE(image.isNull());
  // x 200 lies inside the black patch and x 140 on its outline; 360 and 300 are the same places in
  // the white one.
  EXPECT_EQ(rgb(image, 200, -420), 0x000000u);
  EXPECT_EQ(rgb(image, 140, -420), 0xFFFFFFu) << "white outline about black";
  EXPECT_EQ(rgb(image, 360, -420), 0xFFFFFFu);
  EXPECT_EQ(rgb(image, 300, -420), 0x000000u) << "black outline about white";

  // Drops whatever was recorded so far, so that only the calls made by iconredraw_set_colours
  // count.
  colours_.clear();
  ASSERT_FALSE(iconredraw_set_colours(&black, 0x00000000, 0, 0, 0));
  EXPECT_TRUE(colours_.empty()) << "the same colour and flags: no call";
  // The flags really change this time, so it is the reason of -1 alone that suppresses the call.
  ASSERT_FALSE(iconredraw_set_colours(&black, kPatchKeepColour, kPatchNoColour, 0, -1));
  EXPECT_TRUE(colours_.empty()) << "reason -1";
  image = picture(w_, shots() + "/patches.png");
  EXPECT_EQ(rgb(image, 200, -420), desktop(1)) << "no colour";
  EXPECT_EQ(rgb(image, 140, -420), desktop(2));
}

TEST_F(ColourPageTest, TheSheetIsCentredAndShrinkingLeavesColourOneWhereItWas) {
  PagePreview v;
  const int32_t a4[4] = {0, 0, 2100, 2970}, margins[4] = {200, 200, 200, 200};
  ASSERT_FALSE(pageview_create(&v, w_, 11, 12, note_margins, this, a4, margins, 2, 100, 100, 100, 0));
  int32_t sheet[4];
  pageview_sheet(&v, sheet);
  // The area is 420 by 400. For 2100 by 2970 the height gives the smaller scale, 400 / 2970 or
  // about 0.135, so the sheet is about 283 wide and 400 high.
  EXPECT_NEAR(sheet[3] - sheet[1], 400, 2) << "limited by the height";
  EXPECT_LE(std::abs((sheet[0] - 520) - (940 - sheet[2])), 2) << "centred across";
  QImage image = picture(w_, shots() + "/page_tall.png");
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(dark_rows(image, 700, -400, -760), 10);

  const int32_t wide[4] = {0, 0, 2970, 1000};
  ASSERT_FALSE(pageview_set(&v, wide, nullptr, 0, 0, 50, 0, 0));
  pageview_sheet(&v, sheet);
  // Now the width decides: 420 / 2970 is about 0.141, which makes the sheet about 141 high.
  // Centred on -580, it runs from about -509 to -651.
  EXPECT_NEAR(sheet[2] - sheet[0], 420, 2) << "a wide page is limited by the width";
  EXPECT_LE(std::abs((sheet[1] + 780) - (-380 - sheet[3])), 2) << "and centred down";
  image = picture(w_, shots() + "/page_wide.png");
  // Both points were inside the tall sheet and lie outside the wide one, so they show the
  // background only if the old sheet was cleared away.
  EXPECT_EQ(rgb(image, 730, -400), desktop(1)) << "the old sheet's top is gone";
  EXPECT_EQ(rgb(image, 730, -760), desktop(1)) << "and its bottom";
  EXPECT_EQ(changes_, 2);
}

TEST_F(ColourPageTest, DenseRowsAndNegativePitchesDrawNoRowLines) {
  PagePreview v;
  const int32_t page[4] = {0, 0, 1000, 1000}, margins[4] = {0, 0, 0, 0};
  // A pitch of 25 gives 40 rows, which are drawn; 20 gives 50, which are too dense. The final 100
  // gives 10 rows and shows that lines return after pitches that draw none.
  const struct {
    int32_t pitch;
    bool lines;
  } cases[] = {{25, true}, {20, false}, {-50, false}, {100, true}};  // 1000 / 20: 50 rows
  // No callback is given, and the zero margins leave the whole page to the text area.
  ASSERT_FALSE(pageview_create(&v, w_, 11, 12, nullptr, nullptr, page, margins, 1, 0, 0, 0, -1));
  for (const auto& c : cases) {
    ASSERT_FALSE(pageview_set(&v, nullptr, nullptr, 0, 0, c.pitch, 0, -1));
    const QImage image = picture(w_, shots() + "/page_rows.png");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(dark_rows(image, 700, -400, -760) > 0, c.lines) << c.pitch;
  }
}

}  // namespace
