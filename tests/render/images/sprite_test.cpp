// Sprite areas, checking, conversion to BMP images (read back with Qt's own
// BMP reader), the conversion cache, colour tables and the changes made to
// areas.
#include <gtest/gtest.h>

#include <QImage>

#include <cstring>

#include "host/base/bytes.h"
#include "host/clipboard/clip_services.h"
#include "render/images/bmp_image.h"
#include "render/images/colour_map.h"
#include "render/graphics/colour_tables.h"
#include "render/images/sprite_area.h"
#include "render/images/sprite_dib.h"
#include "sprite_fixtures.h"

namespace QB_FILE_NS {

using spritetest::Spec;

// The RGB a sprite pixel should show: its palette entry, or the pixel
// itself for deep sprites.
uint32_t expected_rgb(const Spec& s, uint32_t v) {
  // The table has 256 slots because eight bits a pixel is the deepest case that looks colours up;
  // 16-bit and 32-bit pixels return before it is read.
  uint32_t words[256];
  const int bpp = 1 << s.log2bpp;
  if (bpp == 16) {
    // Red sits in the low five bits and blue in the high five, while the result is 0xRRGGBB, so
    // the two change ends: v = 31 gives 0xF80000.
    const uint32_t r = v & 31, g = (v >> 5) & 31, b = (v >> 10) & 31;
    auto up = [](uint32_t c) { return c << 3; };  // as Qt reads five bits
    return (up(r) << 16) | (up(g) << 8) | up(b);
  }
  // Red is the low byte here too, so the outer bytes swap and green stays: 0x112233 gives
  // 0x332211.
  if (bpp == 32) return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
  if (s.palette_entries > 0) {
    for (int i = 0; i < s.palette_entries; ++i) words[i] = s.palette(i);
    // So few entries cannot cover 256 pixel values, so the first 16 are widened to a full table.
    // They are copied to base first because words is also where the result goes.
    if (bpp == 8 && s.palette_entries < 65) {
      uint32_t base[16];
      std::copy(words, words + 16, base);
      palette_widen_256(base, words);
    }
  } else {
    sprite_default_palette(s.log2bpp, words);
  }
  // A palette word is 0xBBGGRR00, so 0x11223300 comes back as 0x332211. v must be below the number
  // of words filled in above.
  const uint32_t w = words[v];
  return ((w >> 8) & 0xFF) << 16 | ((w >> 16) & 0xFF) << 8 | (w >> 24);
}

// Naming the format keeps Qt from guessing another one. Bytes it cannot decode give a null image
// rather than an error, so callers test isNull() or the size.
QImage qt_read(const std::vector<uint8_t>& bmp) {
  return QImage::fromData(bmp.data(), static_cast<int>(bmp.size()), "BMP");
}

// Checks the sprite first, since sprite_to_dib works from the SpriteInfo that sprite_check fills
// in. An Err is true when something failed, hence EXPECT_FALSE on the conversion. The checks are
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value; the
// result may therefore be null, and a caller that needs it should assert on it.
std::unique_ptr<SpriteDib> convert(const std::vector<uint8_t>& sprite, bool shaded = false) {
  SpriteInfo info;
  EXPECT_TRUE(sprite_check(sprite.data(), sprite.size(), &info));
  std::unique_ptr<SpriteDib> dib;
  EXPECT_FALSE(sprite_to_dib(sprite.data(), info, shaded, &dib));
  return dib;
}

// Each case is built from a pixel function, converted, read back by Qt and compared with
// expected_rgb, so the converter is not measured against itself. Thirteen pixels do not fill whole
// bytes at one, two or four bits, which brings row padding into play.
TEST(SpriteBmp, QtsReaderSeesThePixelsOfEveryDepth) {
  // first_bit is where the first pixel starts in its word: 8 skips two pixels at four bits, and 16
  // skips two at eight bits.
  struct Case {
    int log2bpp, palette;
    bool new_format;
    int first_bit;
  } cases[] = {{0, 0, false, 0},  {0, 2, false, 0},  {1, 0, false, 0},  {1, 4, false, 0}, {2, 0, false, 0},
               {2, 16, false, 0}, {2, 0, false, 8},  {3, 0, false, 0},  {3, 256, false, 0}, {3, 16, false, 16},
               {4, 0, true, 0},   {5, 0, true, 0},   {2, 0, true, 0}};
  for (const Case& c : cases) {
    Spec s;
    s.log2bpp = c.log2bpp;
    s.palette_entries = c.palette;
    s.new_format = c.new_format;
    s.first_bit = c.first_bit;
    s.width = 13;
    s.height = 5;
    const int bpp = 1 << c.log2bpp;
    s.pixel = [bpp](int x, int y) {
      // With x up to 12 and y up to 4 the fields reach at most 24, 24 and 31, so none spills into
      // its neighbour's five bits.
      if (bpp == 16) return uint32_t(x * 2 | (y * 6) << 5 | (31 - x) << 10);
      // The largest values are 228, 200 and 200, so each stays within its own byte.
      if (bpp == 32) return uint32_t(x * 19 | (y * 50) << 8 | (200 - x) << 16);
      // Only depths up to eight get this far. The mask keeps the value within the depth: at two
      // bits, x = 3 and y = 1 give 14 & 3 = 2.
      return uint32_t(x * 3 + y * 5) & ((1u << std::min(bpp, 8)) - 1);
    };
    // With a 16-entry palette at eight bits the pixels are held below 16, so this case reads just
    // the first 16 colours of the widened table; the others are compared in the widening test
    // below.
    if (c.palette == 16 && c.log2bpp == 3) s.pixel = [](int x, int y) { return uint32_t(x + 16 * y) & 15; };
    const std::vector<uint8_t> sprite = spritetest::make(s);
    auto dib = convert(sprite);
    // This must be ASSERT, as the next line dereferences the result.
    ASSERT_TRUE(dib);
    const QImage image = qt_read(dib->bmp);
    SCOPED_TRACE(testing::Message() << "bpp " << bpp << " palette " << c.palette << " first bit " << c.first_bit);
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), 13);
    ASSERT_EQ(image.height(), 5);
    // Two bits a pixel is no BMP depth: it is given as four.
    EXPECT_EQ(get_le16(dib->bmp.data() + 28), bpp == 2 ? 4 : bpp);
    // The mask drops the alpha byte that QImage::pixel puts on top. Stopping at the first wrong
    // pixel avoids a flood of failures for one bad conversion.
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x)
        ASSERT_EQ(image.pixel(x, y) & 0xFFFFFF, expected_rgb(s, s.pixel(x, y))) << x << "," << y;
  }
}

TEST(SpriteBmp, MasksBecomeOneBitImagesOfTheSolidPixels) {
  for (int log2bpp : {0, 1, 2, 3, 5}) {
    Spec s;
    s.log2bpp = log2bpp;
    s.width = 11;
    s.height = 3;
    s.mask = true;
    s.new_format = log2bpp == 5;
    // The pattern repeats every three pixels and shifts by one in each row, so a mask with its
    // rows or bits reversed would not match. Pixel 0 of the top row is clear and pixel 1 is solid,
    // which the alpha checks below rely on.
    s.solid = [](int x, int y) { return (x + y) % 3 != 0; };
    auto dib = convert(spritetest::make(s));
    ASSERT_TRUE(dib && dib->mask);
    const QImage mask = qt_read(dib->mask->bmp);
    ASSERT_EQ(mask.width(), 11);
    // Solid pixels are black in the mask image and clear ones are not.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 11; ++x)
        EXPECT_EQ((mask.pixel(x, y) & 0xFFFFFF) == 0, s.solid(x, y)) << log2bpp << ": " << x << "," << y;
    // Plotting takes the mask as transparency.
    const std::vector<uint32_t>* pixels = nullptr;
    ASSERT_FALSE(sprite_dib_pixels(dib.get(), &pixels));
    // The top byte is alpha: 0 for the clear pixel 0, 0xFF for the solid pixel 1.
    EXPECT_EQ((*pixels)[0] >> 24, 0u);
    EXPECT_EQ((*pixels)[1] >> 24, 0xFFu);
  }
}

TEST(SpriteBmp, PalettesAreWidenedAndSixteenColoursMakeTwoHundredAndFiftySix) {
  Spec s;
  s.log2bpp = 2;
  s.palette_entries = 16;
  s.palette = [](int) { return 0xF0F0F000u; };
  auto dib = convert(spritetest::make(s));
  // The colour table starts at byte 54, after the 14-byte file header and the 40-byte info header.
  // The fourth byte of an entry is no colour and is masked off.
  EXPECT_EQ(get_le32(dib->bmp.data() + 54) & 0xFFFFFF, 0xFFFFFFu);  // 0xF0 became 0xFF

  Spec eight;
  eight.log2bpp = 3;
  eight.palette_entries = 16;
  eight.palette = [](int i) { return i == 1 ? 0x11223300u : 0u; };
  dib = convert(spritetest::make(eight));
  uint32_t base[16] = {0, 0x11223300u};
  uint32_t wide[256];
  palette_widen_256(base, wide);
  // 1, 17 and 33 share their low four bits, so they come from the same base entry with different
  // upper bits; 255 is the last entry of the table.
  for (int i : {1, 17, 33, 255}) {
    const uint8_t* q = dib->bmp.data() + 54 + 4 * i;
    // BMP entries are stored blue, green, red, so the first byte goes to the top to rebuild a
    // 0xBBGGRR00 word.
    EXPECT_EQ((uint32_t{q[0]} << 24) | (uint32_t{q[1]} << 16) | (uint32_t{q[2]} << 8), wide[i]) << i;
  }
  // Colour 255 of the default 16-entry table is white.
  uint32_t table[256];
  colour_table_build(3, nullptr, 16, table);
  EXPECT_EQ(table[255], 0xFFFFFF00u);
}

TEST(SpriteCheck, DamagedSpritesAreRefusedBeforeAnyPixelIsRead) {
  const std::vector<uint8_t> good = spritetest::make(Spec{});
  // Each harm overwrites header words of a good sprite: size at 0, width at 16, height at 20,
  // first and last bit at 24 and 28, image and mask offsets at 32 and 36, mode or type at 40.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> harm;
  } cases[] = {
      {"size past the data", [](auto& d) { put_le32(&d[0], uint32_t(d.size() + 4)); }},
      {"size below the header", [](auto& d) { put_le32(&d[0], 40); }},
      {"huge width", [](auto& d) { put_le32(&d[16], 0xFFFFFFFFu); }},
      {"huge height", [](auto& d) { put_le32(&d[20], 0x7FFFFFFFu); }},
      {"first bit past the word", [](auto& d) { put_le32(&d[24], 32); }},
      {"no pixel left", [](auto& d) { put_le32(&d[16], 0), put_le32(&d[24], 31), put_le32(&d[28], 0); }},
      {"image past the sprite", [](auto& d) { put_le32(&d[32], uint32_t(d.size())); }},
      {"mask past the sprite", [](auto& d) { put_le32(&d[36], uint32_t(d.size() - 4)); }},
      {"unknown mode", [](auto& d) { put_le32(&d[40], 99); }},
      {"unknown sprite type", [](auto& d) { put_le32(&d[40], (9u << 27) | (90u << 14) | (90u << 1) | 1); }},
  };
  for (const Case& c : cases) {
    // A fresh copy each time keeps one case's damage out of the next.
    std::vector<uint8_t> d = good;
    c.harm(d);
    EXPECT_FALSE(sprite_check(d.data(), d.size(), nullptr)) << c.what;
    EXPECT_STREQ(sprite_damaged(d.data(), d.size()).text(), "Sprite 's' is damaged") << c.what;
  }
  // The untouched sprite passes, so the refusals above come from the harm and not from the
  // fixture.
  EXPECT_TRUE(sprite_check(good.data(), good.size(), nullptr));
}

TEST(SpriteArea, NamesMatchOnTwelveCharactersWithoutCase) {
  Spec a, b;
  a.name = "twelvecharsx";
  b.name = "other";
  std::vector<uint8_t> area = spritetest::area_of({spritetest::make(a), spritetest::make(b)});
  size_t room = 0;
  Err e;
  // The name asked for has 14 characters; the first 12 equal the stored name apart from case, and
  // the rest is ignored.
  EXPECT_NE(sprite_find({area.data(), "TwelveCharsXYZ", nullptr, area.size()}, &room, &e), nullptr);
  EXPECT_NE(sprite_find({area.data(), "OTHER", nullptr, area.size()}, &room, &e), nullptr);
  EXPECT_EQ(sprite_find({area.data(), "none", nullptr, area.size()}, &room, &e), nullptr);
  EXPECT_STREQ(e.text(), "Sprite 'none' does not exist");
  // A sprite whose size runs past the area is damage, not a match.
  put_le32(&area[16], 1u << 30);
  // The sprite called "other" is itself intact. The search fails because it has to step over the
  // first sprite, at offset 16, using the size just spoiled.
  EXPECT_EQ(sprite_find({area.data(), "other", nullptr, area.size()}, &room, &e), nullptr);
  EXPECT_STREQ(e.text(), "The sprite area is damaged");
}

TEST(SpriteArea, CreatingFillsExactlyAndOneByteMoreIsTooBig) {
  // A 4-bit 8 x 2 sprite with its 16-entry palette: 44 + 128 + 8 bytes.
  for (uint32_t spare : {180u, 179u}) {
    std::vector<uint8_t> area = spritetest::area_of({}, spare);
    // The 180 bytes are a 44-byte header, 16 palette entries of two words each, and two rows of
    // eight 4-bit pixels at 4 bytes a row.
    const Err e = sprite_create(area.data(), "New", 1, 8, 2, 27);
    if (spare == 180) {
      ASSERT_FALSE(e);
      EXPECT_EQ(get_le32(&area[4]), 1u);
      // The word at 12 is the offset of the end of the used space, counted from the start of the
      // area and so including its 16-byte header.
      EXPECT_EQ(get_le32(&area[12]), 16u + 180);
      SpriteInfo info;
      ASSERT_TRUE(sprite_check(&area[16], 180, &info));
      EXPECT_EQ(info.width, 8);
      EXPECT_EQ(info.palette_entries, 16u);
      EXPECT_FALSE(info.has_mask());
    } else {
      EXPECT_STREQ(e.text(), "SprTooBig");
      // A refused sprite must leave the count as it was.
      EXPECT_EQ(get_le32(&area[4]), 0u);
    }
  }
}

TEST(SpriteArea, PalettesAndMasksAreSetInPlace) {
  Spec plain;
  plain.name = "plain";
  Spec sixty_four;
  sixty_four.name = "wide";
  sixty_four.log2bpp = 3;
  sixty_four.palette_entries = 64;
  Spec four;
  four.name = "four";
  four.palette_entries = 16;
  // The 16 spare bytes are exactly what the mask of "plain" takes, which is why the second mask at
  // the end finds no room.
  std::vector<uint8_t> area =
      spritetest::area_of({spritetest::make(plain), spritetest::make(sixty_four), spritetest::make(four)}, 16);
  uint32_t words[64];
  for (int i = 0; i < 64; ++i) words[i] = 0x12345600u;
  EXPECT_STREQ(sprite_set_palette(area.data(), "plain", words).text(), "Sprite has no palette");
  ASSERT_FALSE(sprite_set_palette(area.data(), "wide", words));
  size_t room = 0;
  Err e;
  const uint8_t* wide = sprite_find({area.data(), "wide", nullptr, area.size()}, &room, &e);
  // With 64 entries only the top four bits of each colour byte are kept: 0x12, 0x34 and 0x56
  // become 0x10, 0x30 and 0x50. Each entry is two words, and both get the colour. The 16-entry
  // palette below keeps its words unchanged.
  EXPECT_EQ(get_le32(wide + 44), 0x10305000u);
  EXPECT_EQ(get_le32(wide + 48), 0x10305000u);
  ASSERT_FALSE(sprite_set_palette(area.data(), "four", words));
  const uint8_t* four_at = sprite_find({area.data(), "four", nullptr, area.size()}, &room, &e);
  EXPECT_EQ(get_le32(four_at + 44), 0x12345600u);

  // A solid mask of the image's depth moves what follows up.
  const uint32_t used = get_le32(&area[12]);
  ASSERT_FALSE(sprite_create_mask(area.data(), "plain"));
  EXPECT_EQ(get_le32(&area[12]), used + 16);
  SpriteInfo info;
  // Sprites are looked up again after the mask is made: "plain" grew by 16 bytes, so wide and
  // four_at no longer point at the starts of their sprites.
  const uint8_t* p = sprite_find({area.data(), "plain", nullptr, area.size()}, &room, &e);
  ASSERT_TRUE(sprite_check(p, room, &info));
  EXPECT_TRUE(info.has_mask());
  EXPECT_EQ(p[info.mask], 0xFF);
  EXPECT_NE(sprite_find({area.data(), "four", nullptr, area.size()}, &room, &e), nullptr);
  // No room for the next one.
  EXPECT_STREQ(sprite_create_mask(area.data(), "four").text(), "No room to create mask");
}

TEST(Colours, TablesAndTheNearestOfTheTwoHundredAndFiftySix) {
  int32_t log2bpp = 0, count = 0;
  palette_colours(28, false, &log2bpp, &count);
  EXPECT_EQ(count, 16);
  palette_colours(28, true, &log2bpp, &count);
  EXPECT_EQ(count, 256);
  palette_colours(12, false, &log2bpp, &count);
  EXPECT_EQ(count, 16);
  EXPECT_EQ(colour_map_number(colour_map_riscos256(), 0xFFFFFF00u), 255u);
  EXPECT_EQ(colour_map_number(colour_map_riscos256(), 0), 0u);
  uint32_t words[3] = {0xF0F0F000u, 0x10203000u, 0};
  // The top four bits of each colour byte are copied into the lower four, so 0x10 becomes 0x11 and
  // 0xF0 becomes 0xFF.
  palette_expand_nibbles(words, 3);
  EXPECT_EQ(words[0], 0xFFFFFF00u);
  EXPECT_EQ(words[1], 0x11223300u);
  EXPECT_EQ(desktop_palette_realize(nullptr, nullptr, false), 0);
}

TEST(SpriteCache, OnlyResidentAreasKeepTheirConversions) {
  std::vector<uint8_t> area = spritetest::area_of({spritetest::make(Spec{})});
  const uint8_t* s = area.data() + 16;
  SpriteInfo info;
  ASSERT_TRUE(sprite_check(s, area.size() - 16, &info));
  SpriteDib* dib = nullptr;
  std::unique_ptr<SpriteDib> owned;
  // The counter runs on across tests, so only its growth from here means anything.
  const uint64_t before = sprite_dib_conversions();
  ASSERT_FALSE(sprite_dib_cached(area.data(), s, info, false, &dib, &owned));
  EXPECT_TRUE(owned);  // not resident: made afresh
  sprite_cache_add_resident(area.data());
  for (int i = 0; i < 2; ++i) {
    // Clearing owned first ensures that a conversion left from the previous call is not mistaken
    // for a new one.
    owned.reset();
    ASSERT_FALSE(sprite_dib_cached(area.data(), s, info, false, &dib, &owned));
    EXPECT_FALSE(owned);
  }
  ASSERT_FALSE(sprite_dib_cached(area.data(), s, info, true, &dib, &owned));  // shaded: its own entry
  // The three are the one before the area was resident, the first resident pass and the shaded
  // one; the second resident pass reused its conversion.
  EXPECT_EQ(sprite_dib_conversions() - before, 3u);
  // Emptied while the area still exists, so that no conversion of it is left for later tests.
  sprite_dib_cache_free();
}

TEST(SpriteClipboard, TheFirstSpriteOfASpriteFileGoesAsABmp) {
  Spec s;
  s.log2bpp = 3;
  s.width = 9;
  const std::vector<uint8_t> area = spritetest::area_of({spritetest::make(s)});
  std::vector<uint8_t> bmp;
  // A sprite file is a sprite area without its leading size word, hence the 4 bytes skipped.
  ASSERT_FALSE(sprite_file_first_bmp(area.data() + 4, area.size() - 4, &bmp));
  const QImage image = qt_read(bmp);
  ASSERT_EQ(image.width(), 9);
  EXPECT_EQ(image.pixel(4, 2) & 0xFFFFFF, expected_rgb(s, s.pixel(4, 2)));
  std::vector<uint8_t> broken(area.begin() + 4, area.end());
  // Byte 4 of the file is word 8 of the area, the offset of the first sprite, which now lies past
  // the data.
  put_le32(&broken[4], 9999);
  EXPECT_STREQ(sprite_file_first_bmp(broken.data(), broken.size(), &bmp).text(), "Sprite '' is damaged");
}

TEST(BmpImage, DamagedImagesAreRefused) {
  auto dib = convert(spritetest::make(Spec{}));
  std::vector<uint8_t> bmp = dib->bmp;
  BmpPixels px;
  ASSERT_FALSE(bmp_decode(bmp.data(), bmp.size(), &px));
  EXPECT_EQ(px.width, 8);
  // The cuts leave nothing, part of the headers, and an image one byte short of its last row.
  for (size_t cut : {size_t{0}, size_t{20}, bmp.size() - 1}) EXPECT_TRUE(bmp_decode(bmp.data(), cut, &px)) << cut;
  std::vector<uint8_t> rle = bmp;
  // Offset 30 is the compression field, and 2 stands for run-length coding, which the decoder
  // refuses.
  put_le32(&rle[30], 2);
  EXPECT_STREQ(bmp_decode(rle.data(), rle.size(), &px).text(), "The bitmap image is damaged");
  std::vector<uint8_t> huge = bmp;
  // 2^20 by 2^20 is 2^40 pixels; a 32-bit product would wrap to 0 and seem to fit, so the size
  // test has to be done in wider arithmetic.
  put_le32(&huge[18], 1u << 20);
  put_le32(&huge[22], 1u << 20);
  EXPECT_TRUE(bmp_decode(huge.data(), huge.size(), &px));
}

}  // namespace
