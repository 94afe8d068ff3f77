// The least of the rendering layer that the desktop draws with: fills,
// clips, inverted drag boxes, sprites and mode variables, on an image.
// Fills and sprites are drawn without smoothing, so pixels are compared
// exactly (tolerance 0); no test looks at the pixels of text.
#include <gtest/gtest.h>

#include <vector>

#include "desktop/core/coords.h"
#include "host/bytes.h"
#include "host/resources.h"
#include "platform/image_surface.h"
#include "render/graphics.h"
#include "render/palette.h"
#include "render/sprites.h"

namespace {

class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = image_surface_create(64, 48);
    ASSERT_NE(image_, nullptr);
    output_set_screen(image_->device());
    output_set_origin(0, 94);  // device pixel (0, 0) is OS (0, 94..95)
    graphics_reset();
  }
  void TearDown() override { output_set_screen(nullptr); }

  // The pixels as they are now.
  std::vector<uint32_t> pixels() const {
    std::vector<uint32_t> out;
    for (int y = 0; y < image_->height(); ++y)
      for (int x = 0; x < image_->width(); ++x) out.push_back(image_->pixel(x, y));
    return out;
  }
  int count(uint32_t colour) const {
    int n = 0;
    for (uint32_t p : pixels()) n += p == colour;
    return n;
  }

  std::unique_ptr<ImageSurface> image_;
};

TEST_F(GraphicsTest, AFillOfFourUnitsSquareIsTwoPixelsSquare) {
  colour_set_gcol(0x0000FF00, 0, 0);  // red
  bbc_fill_rect(0, 0, 4, 4);
  EXPECT_EQ(count(0x0000FF), 4);
  EXPECT_EQ(image_->pixel(0, 46), 0x0000FFu);
  EXPECT_EQ(image_->pixel(1, 47), 0x0000FFu);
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

TEST(ModeVariables, EigenFactorsComeFromTheModeTableOrTheSpriteModeWord) {
  EXPECT_EQ(bbc_modevar(27, 4), 1);
  EXPECT_EQ(bbc_modevar(12, 5), 2);
  EXPECT_EQ(bbc_modevar(12, 9), 2);
  const int32_t word = static_cast<int32_t>((6u << 27) | (90u << 14) | (90u << 1) | 1);
  EXPECT_EQ(bbc_modevar(word, 9), 5);
  EXPECT_EQ(bbc_modevar(word, 4), 1);
  EXPECT_EQ(bbc_modevar(70, 4), 0);
}

}  // namespace
