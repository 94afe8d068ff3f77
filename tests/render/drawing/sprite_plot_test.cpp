// Plotting sprites: golden pictures of every depth with and without palette
// and mask, bitmap resources standing in for sprites, and the cache of the
// resident areas.
#include <gtest/gtest.h>

#include "../sprite_fixtures.h"
#include "drawing_support.h"
#include "golden.h"
#include "host/clipboard/clip_services.h"
#include "host/base/flex.h"
#include "host/files/resources.h"
#include "render/images/bmp_image.h"
#include "render/images/sprite_dib.h"
#include "render/images/sprites.h"

namespace QB_FILE_NS {

// Builds sprites from a Spec or loads the Sprites3D area, plots them into an in-memory image, and
// judges the result by a golden picture, by pixel values and counts, or by how far the conversion
// counter moved. One test decodes a converted bitmap instead of plotting. An Err tests true when
// it holds an error, so the ASSERT_FALSE lines demand success.
class SpritePlotTest : public drawingtest::ImageTest {};

TEST_F(SpritePlotTest, GoldenPicturesOfEveryDepth) {
  std::vector<std::vector<uint8_t>> sprites;
  for (int log2bpp = 0; log2bpp <= 5; ++log2bpp)
    for (int variant = 0; variant < 3; ++variant) {  // plain, with a palette, with a mask
      spritetest::Spec s;
      s.log2bpp = log2bpp;
      s.width = 16;
      s.height = 12;
      s.new_format = log2bpp >= 4;
      const int bpp = 1 << log2bpp;
      // Only depths up to 8 bits take a palette: 2, 4, 16 or 256 entries. At 16 and 32 bits
      // variant 1 therefore has the same pixels as the plain one.
      if (variant == 1 && bpp <= 8) s.palette_entries = bpp == 8 ? 256 : 1 << bpp;
      s.mask = variant == 2;
      s.solid = [](int x, int y) { return (x - 8) * (x - 8) + (y - 6) * (y - 6) < 36; };
      // Each channel stays inside its field: at 16 bits x * 2 reaches 30 of 31, at 32 bits x * 16
      // reaches 240 of 255. Lower depths give colour bands that shift by one halfway down and
      // wrap: with 16 colours, x 15 and y 6 give 16 % 16 = 0.
      s.pixel = [bpp](int x, int y) -> uint32_t {
        if (bpp == 16) return uint32_t(x * 2) | uint32_t(y * 2) << 5 | uint32_t(31 - x) << 10;
        if (bpp == 32) return uint32_t(x * 16) | uint32_t(y * 20) << 8 | uint32_t(255 - x * 16) << 16;
        const uint32_t n = bpp == 8 ? 256 : 1u << bpp;
        return (uint32_t(x) * n / 16 + uint32_t(y / 6)) % n;
      };
      s.name = "s" + std::to_string(log2bpp) + std::to_string(variant);
      sprites.push_back(spritetest::make(s));
    }
  const std::vector<uint8_t> area = spritetest::area_of(sprites);
  // A cell of 80 by 56 pixels holds 64 by 48, four times the sprite's 16 by 12, with margins of 8
  // and 4.
  width_ = 3 * 80;
  height_ = 6 * 56;
  image_ = image_surface_create(width_, height_);
  // The image was just replaced, so output must move to the new device before anything is drawn.
  output_set_screen(image_->device());
  output_set_origin(0, 2 * height_ - 2);
  // A chequered ground shows what the masks leave.
  for (int y = 0; y < height_; y += 8)
    for (int x = 0; x < width_; x += 8)
      if ((x / 8 + y / 8) % 2) image_->device()->fill_rect({x, y, x + 8, y + 8}, 0xC0C0C0);
  const int32_t times4[4] = {4, 4, 1, 1};
  for (size_t i = 0; i < sprites.size(); ++i) {
    const int col = int(i % 3), row = int(i / 3);
    char name[13];
    sprite_name(sprites[i].data(), sprites[i].size(), name);
    // OS units are two to a pixel and y runs upwards, so 5 - row puts the lowest depth at the top.
    const Err e = sprite_plot_scaled({area.data(), name, nullptr, area.size()}, kSpritePlotMasked, col * 160 + 16,
                                     (5 - row) * 112 + 8, times4);
    EXPECT_FALSE(e) << name << ": " << e.text();
  }
  // 0.001 of 240 by 336 pixels lets 80 differ.
  golden::expect_matches(*image_, "sprites_depths", 0.001);
}

TEST_F(SpritePlotTest, ABitmapResourceStandsInForTheSpriteOfItsName) {
  uint8_t* area = nullptr;
  ASSERT_FALSE(sprite_load_resource("Sprites3D", nullptr, &area));
  SpriteSize size;
  ASSERT_FALSE(sprite_read_size({area, "inc0", nullptr}, &size));
  EXPECT_EQ(size.width, 17);
  EXPECT_EQ(size.mode, 28);
  ASSERT_FALSE(sprite_plot_scaled({area, "inc0", nullptr}, 10, 10, false));
  // The bitmap's arrow is dark blue (desktop colour 8), the sprite's black.
  EXPECT_GT(count(0x994400), 10);
  resource_release(area, Err()).ignore();
}

TEST_F(SpritePlotTest, AResidentSpritePlottedTwiceConvertsOnce) {
  uint8_t* area = nullptr;
  ASSERT_FALSE(sprite_load_resource("Sprites3D", nullptr, &area));
  sprite_cache_add_resident(area);
  // The counter runs on between tests, so only differences from here count.
  const uint64_t before = sprite_dib_conversions();
  ASSERT_FALSE(sprite_plot_scaled({area, "menu", nullptr}, 10, 10, false));
  ASSERT_FALSE(sprite_plot_scaled({area, "menu", nullptr}, 50, 10, false));
  EXPECT_EQ(sprite_dib_conversions() - before, 1u);
  ASSERT_FALSE(sprite_plot_scaled({area, "menu", nullptr}, 90, 10, true));  // shaded: one more
  EXPECT_EQ(sprite_dib_conversions() - before, 2u);
  sprite_dib_cache_free();
  // Resident areas stay for the run: this one is kept too.
}

TEST_F(SpritePlotTest, ASpriteOnTheClipboardGoesAsAMatchingBmp) {
  spritetest::Spec s;
  s.log2bpp = 2;
  s.width = 6;
  s.height = 2;
  const std::vector<uint8_t> area = spritetest::area_of({spritetest::make(s)});
  FlexAnchor bmp;
  // The area's first word, its own size, is left out of the data passed on.
  ASSERT_FALSE(clip_services().sprite_to_dib(reinterpret_cast<const char*>(area.data() + 4), long(area.size() - 4), &bmp));
  BmpPixels px;
  ASSERT_FALSE(bmp_decode(reinterpret_cast<const uint8_t*>(bmp.bytes()), size_t(flex_size(&bmp)), &px));
  EXPECT_EQ(px.width, 6);
  EXPECT_EQ(px.height, 2);
  EXPECT_EQ(px.argb[0] & 0xFFFFFF, 0xFFFFFFu);  // colour 0 of the desktop's sixteen: white
  // Index 7 is x 1, y 1 in rows of 6; the mask drops the top byte.
  EXPECT_EQ(px.argb[7] & 0xFFFFFF, 0xBBBBBBu);  // (1 + 1): colour 2
  flex_free(&bmp).ignore();
}

TEST_F(SpritePlotTest, TurnedSpritesPlotThroughTheWholeMatrix) {
  spritetest::Spec s;
  s.log2bpp = 3;
  s.width = 20;
  s.height = 4;
  s.pixel = [](int, int) { return 0u; };  // black in the 256-colour palette
  const std::vector<uint8_t> sprite = spritetest::make(s);
  // A quarter turn: the long side stands upright.
  const int32_t turn[6] = {0, 0x10000, -0x10000, 0, 100 * 512, 20 * 512};
  // The matrix sends the sprite's x axis up and its y axis left from a point 100 pixels across and
  // 20 up. It should cover columns 96 to 99 and heights 20 to 39, so column 98 and the row 30 from
  // the bottom both cut through it.
  ASSERT_FALSE(sprite_plot_matrix({nullptr, nullptr, sprite.data(), sprite.size()}, kSpritePlotMasked, turn));
  int tall = 0, wide = 0;
  for (int y = 0; y < height_; ++y) tall += image_->pixel(98, y) == 0;
  for (int x = 0; x < width_; ++x) wide += image_->pixel(x, height_ - 30) == 0;
  EXPECT_NEAR(tall, 20, 1);
  EXPECT_NEAR(wide, 4, 1);
}

}  // namespace
