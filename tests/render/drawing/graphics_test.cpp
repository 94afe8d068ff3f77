// The graphics primitives on an image: plot codes, fills, outlines, clips,
// inverted drag boxes, pens, colours, mode variables, windows with panes,
// and the sprites the desktop plots.  Nothing here is smoothed, so pixels
// are compared exactly (tolerance 0).
#include <gtest/gtest.h>

#include <vector>

#include "desktop/core/coords.h"
#include "drawing_support.h"
#include "host/base/bytes.h"
#include "host/files/resources.h"
#include "platform/image_surface.h"
#include "platform/screen.h"
#include "render/graphics/colours.h"
#include "render/graphics/graphics.h"
#include "render/graphics/modevars.h"
#include "render/graphics/palette.h"
#include "render/graphics/pens.h"
#include "render/images/sprites.h"

namespace QB_FILE_NS {

class GraphicsTest : public drawingtest::ImageTest {
 protected:
  GraphicsTest() {
    width_ = 64;
    height_ = 48;  // device pixel (0, 0) is OS (0, 94..95)
  }
};

TEST_F(GraphicsTest, AFillOfFourUnitsSquareIsTwoPixelsSquare) {
  colour_set_gcol(0x0000FF00, 0, 0);  // red
  bbc_fill_rect(0, 0, 4, 4);
  EXPECT_EQ(count(0x0000FF), 4);
  EXPECT_EQ(image_->pixel(0, 46), 0x0000FFu);
  EXPECT_EQ(image_->pixel(1, 47), 0x0000FFu);
}

TEST_F(GraphicsTest, PlotCodesDrawLinesPointsAndRectanglesAndOthersOnlyMove) {
  colour_set_gcol(0x0000FF00, 0, 0);
  bbc_move(10, 10);
  bbc_plot(6, 40, 10);  // a relative draw in another colour: not here
  EXPECT_EQ(count(0x0000FF), 0);
  EXPECT_EQ(graphics().pos_x[0], 40);
  EXPECT_EQ(graphics().pos_x[1], 10);
  bbc_plot(5, 40, 40);  // a line from the last position: its end left out
  EXPECT_EQ(count(0x0000FF), 15);
  bbc_plot(69, 0, 0);  // a point
  EXPECT_EQ(image_->pixel(0, 47), 0x0000FFu);
  EXPECT_EQ(count(0x0000FF), 16);
  bbc_move(60, 60);
  bbc_plot(100, 50, 50);  // both corners are in
  EXPECT_EQ(count(0x0000FF), 16 + 36);
  // The last three positions, newest first, for the rub-out box of text.
  EXPECT_EQ(graphics().pos_x[0], 50);
  EXPECT_EQ(graphics().pos_x[1], 60);
  EXPECT_EQ(graphics().pos_x[2], 0);
}

TEST_F(GraphicsTest, AnOutlineDrawsEachPixelOnceSoInvertingItTwiceRestoresTheImage) {
  colour_set_gcol(0x00000000, 0, 0);
  bbc_rect_outline(10, 10, 30, 20);
  EXPECT_EQ(count(0), 2 * 10 + 2 * 5 - 4);  // 10 x 5 pixels round
  const std::vector<uint32_t> before = pixels();
  colour_set_gcol_action(3, 0);
  bbc_rect_outline(20, 4, 60, 30);
  EXPECT_NE(pixels(), before);
  bbc_rect_outline(20, 4, 60, 30);
  EXPECT_EQ(pixels(), before);
}

TEST_F(GraphicsTest, TheClipKeepsItsLowerLeftEdgesAndDropsItsUpperRightOnes) {
  ASSERT_TRUE(bbc_set_clip(10, 10, 20, 20).ok());
  colour_set_gcol(0x00000000, 0, 0);  // black
  bbc_fill_rect(0, 0, 128, 96);
  EXPECT_EQ(count(0x000000), 25);  // 5 x 5 pixels
  const DevicePoint in = os_point_to_device(10, 10), out = os_point_to_device(20, 20);
  EXPECT_EQ(image_->pixel(in.x, in.y), 0u);
  EXPECT_EQ(image_->pixel(out.x, out.y), 0xFFFFFFu);
}

TEST_F(GraphicsTest, InvertedDragBoxesDrawnTwiceLeaveTheImageAsItWas) {
  colour_set_gcol(0x0088FF00, 0, 0);
  bbc_fill_rect(20, 20, 90, 70);
  const std::vector<uint32_t> before = pixels();
  const int32_t a[4] = {4, 4, 100, 80}, b[4] = {30, 10, 60, 90};
  bbc_eor_boxes(a, b);
  EXPECT_NE(pixels(), before);
  EXPECT_NE(image_->pixel(3, 8), image_->pixel(4, 8));  // one on, one off along the top
  bbc_eor_boxes(a, b);
  EXPECT_EQ(pixels(), before);
  // Plain plotting again afterwards.
  colour_set_gcol(0x00000000, 0, 0);
  bbc_fill_rect(0, 0, 2, 2);
  EXPECT_EQ(image_->pixel(0, 47), 0u);
}

TEST_F(GraphicsTest, TheProgramsSpritesHaveTheirSizesAndMissingOnesAreErrors) {
  uint8_t* area = nullptr;
  ASSERT_TRUE(sprite_load_resource("Sprites3D", nullptr, &area).ok());
  SpriteSize size;
  ASSERT_TRUE(sprite_read_size({area, "menu", nullptr}, &size).ok());
  EXPECT_EQ(size.width, 12);
  EXPECT_EQ(size.height, 12);
  EXPECT_TRUE(size.mask);
  EXPECT_EQ(bbc_modevar(size.mode, 4), 1);
  ASSERT_TRUE(sprite_read_size({area, "INC0", nullptr}, &size).ok());  // names without case
  EXPECT_EQ(size.width, 17);
  EXPECT_FALSE(size.mask);
  EXPECT_STREQ(sprite_read_size({area, "nothing", nullptr}, &size).text(), "Sprite 'nothing' does not exist");
  ASSERT_TRUE(sprite_plot_scaled({area, "menu_off", nullptr}, 0, 0, false).ok());
  EXPECT_EQ(image_->pixel(0, 32), 0xFFFFFFu);  // its top left: colour 0
  EXPECT_EQ(image_->pixel(15, 47), 0x777777u);  // its bottom right: colour 4
  // A damaged area: a sprite larger than the area.
  std::vector<uint8_t> bad(area, area + get_le32(area));
  put_le32(bad.data() + get_le32(bad.data() + 8), 0x7FFFFFFF);
  EXPECT_STREQ(sprite_read_size({bad.data(), "menu", nullptr}, &size).text(), "The sprite area is damaged");
  resource_release(area, Err()).ignore();
}

TEST_F(GraphicsTest, ClearingTheWindowFillsTheClipInTheBackgroundColour) {
  ASSERT_TRUE(bbc_set_clip(0, 0, 20, 10).ok());
  colour_set_gcol(0x00FF0000, 0x80, 0);  // green background
  bbc_clear_window();
  EXPECT_EQ(count(0x00FF00), 10 * 5);
}

TEST_F(GraphicsTest, TheDotPatternRunsOnAcrossTheSidesOfADottedOutline) {
  colour_set_gcol(0x00000000, 0, 0);
  bbc_set_dot_pattern(2, 1);
  bbc_dotted_outline(0, 0, 24, 24);  // 12 x 12 pixels, 44 round
  // Two of every three pixels, whichever side they are on.
  EXPECT_EQ(count(0), 30);
}

TEST(Pens, APenIsMadeAgainOnlyWhenAPropertyChanges) {
  graphics_reset();
  pens_forget();
  const int before = pens_made();
  pen_select(0x020000FF, 0, nullptr, nullptr);
  EXPECT_EQ(current_pen().width, 1);  // width 0 counts as 1
  pen_select(0x020000FF, 1, nullptr, nullptr);
  EXPECT_EQ(pens_made(), before + 1);
  const uint8_t round[2] = {1, 1};
  const int32_t dash[4] = {0, 2, 2560, 1536};
  pen_select(0x020000FF, 1, round, dash);
  pen_select(0x020000FF, 1, round, dash);
  EXPECT_EQ(pens_made(), before + 2);
  EXPECT_TRUE(current_pen().geometric);
  EXPECT_EQ(current_pen().dash, (std::vector<int32_t>{2560, 1536}));
  pen_select_null();
  EXPECT_TRUE(current_pen().null_pen);
  brush_select(0xFFFFFFFF);
  EXPECT_EQ(current_brush(), 0xFFFFFFFFu);
}

TEST(Colours, NumbersAreTheNearestDesktopColoursAndContrastIsBlackOrWhite) {
  palette_reset();
  EXPECT_EQ(colour_number(0xFFFFFF00), 0);
  EXPECT_EQ(colour_number(0x0000DD00), 11);  // red
  EXPECT_EQ(colour_number(0x10100000), 7);   // nearly black
  EXPECT_EQ(colour_desktop_number(9), 9);
  EXPECT_EQ(colour_contrast(0x00000000), 0xFFFFFF00u);
  EXPECT_EQ(colour_contrast(0xFFFFFF00), 0u);
  EXPECT_EQ(colour_contrast_number(0x0000FF00), 0);  // red: white text
  graphics_reset();
  colour_set_gcol_action(-1, 0);
  EXPECT_EQ(graphics().plot_rop, kRopLeave);
  colour_eor_action(3, 0, 7);
  EXPECT_EQ(graphics().plot_rop, kRopInvert);
  EXPECT_EQ(graphics().fg_colour, 0x02FFFF00u);
  colour_set_contrast_gcol(0x0000FF00, 0x80, 0);
  EXPECT_EQ(graphics().bg_colour, 0x02FFFFFFu);
  EXPECT_EQ(graphics().plot_rop, kRopCopy);
  uint32_t words[kPaletteWords];
  palette_read(words);
  EXPECT_EQ(words[19], 0xFF331113u);
}

TEST(ModeVariables, TheScreenAnswersFromItsSizeAndDepth) {
  screen_set_pixels(800, 600);
  screen_set_bits_per_pixel(24);
  EXPECT_EQ(bbc_modevar(-1, 9), 3);  // the lowest set bit of 24
  EXPECT_EQ(bbc_modevar(-1, 4), 1);
  EXPECT_EQ(bbc_modevar(-1, 11), 799);
  const int32_t list[] = {5, 12, -1};
  int32_t values[2];
  bbc_modevars(list, values);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[1], 599);
  screen_set_bits_per_pixel(32);
  EXPECT_EQ(bbc_modevar(-1, 10), 5);
  EXPECT_EQ(bbc_modevar(13, 10), 3);  // wide pixels: one more
  EXPECT_EQ(bbc_modevar(28, 10), 3);
  EXPECT_EQ(screen_mode(-1), -1);
}

TEST(ModeVariables, EigenFactorsComeFromTheModeTableOrTheSpriteModeWord) {
  EXPECT_EQ(bbc_modevar(27, 4), 1);
  EXPECT_EQ(bbc_modevar(12, 5), 2);
  EXPECT_EQ(bbc_modevar(12, 9), 2);
  const int32_t word = static_cast<int32_t>((6u << 27) | (90u << 14) | (90u << 1) | 1);
  EXPECT_EQ(bbc_modevar(word, 9), 5);
  EXPECT_EQ(bbc_modevar(word, 4), 1);
  // Dots per inch give the OS units of a pixel: 180 dpi one, 45 dpi four.
  struct {
    uint32_t xdpi, ydpi;
    int32_t xeig, yeig;
  } dpis[] = {{180, 90, 0, 1}, {90, 45, 1, 2}, {22, 23, 3, 3}, {0, 720, -1, -1}};
  for (const auto& c : dpis) {
    const int32_t m = static_cast<int32_t>((6u << 27) | (c.ydpi << 14) | (c.xdpi << 1) | 1);
    EXPECT_EQ(bbc_modevar(m, 4), c.xeig) << c.xdpi;
    EXPECT_EQ(bbc_modevar(m, 5), c.yeig) << c.ydpi;
  }
  EXPECT_EQ(bbc_modevar(70, 4), 0);
  EXPECT_EQ(bbc_modevar(55, 5), 1);
}

}  // namespace
