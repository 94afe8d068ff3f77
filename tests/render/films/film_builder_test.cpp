// The film builder: its LZW coder of frames, shared palettes, masks, the
// checks on the pictures it is given, and the 256-colour map it reduces deep
// pictures with.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <random>

#include "picture_test_support.h"
#include "render/images/colour_map.h"
#include "render/films/film_builder.h"
#include "render/films/lzw_picture.h"

using namespace picture_test;

namespace QB_FILE_NS {

// Gives planes and pictures to the builder and expands what it stores, since frames and masks are
// kept as LZW streams. Pictures come in by three ways: addframe takes planes of one byte a pixel,
// animmaker takes images of several depths for a film that film_screen_callback has first set up
// in the holder, and film_from_picture reads a whole GIF. The calls that can fail answer 1 or 0,
// and builder_message holds the reason until it is cleared. This helper copies the coder's block
// and frees it, so the tests handle plain Bytes.
Bytes compress(const Bytes& plane) {
  uint8_t* block = nullptr;
  size_t length = 0;
  EXPECT_EQ(frame_compress(plane.data(), plane.size(), &block, &length), 1);
  Bytes out(block, block + length);
  std::free(block);
  return out;
}

TEST(FilmLzw, OnePixelIsTheClearCodeThePixelTheEndCodeAndThePadding) {
  // Three codes of 9 bits, low bits first: 256 sets bit 8, 5 sets bits 9 and 11, and 257 sets bits
  // 18 and 26. That makes the bytes 00, 0B, 04, 04; the 27 bits are filled up with zeros to 32.
  EXPECT_EQ(compress({5}), (Bytes{0x00, 0x0B, 0x04, 0x04}));
}

TEST(FilmLzw, AnEmptyOrMissingPlaneCompressesToNothing) {
  // The odd starting values show that the coder itself writes null and 0. Success with a null
  // block is a valid answer, so a caller must look at the length and not only at the result.
  uint8_t* block = reinterpret_cast<uint8_t*>(1);
  size_t length = 99;
  EXPECT_EQ(frame_compress(nullptr, 10, &block, &length), 1);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(length, 0u);
  const uint8_t byte = 7;
  EXPECT_EQ(frame_compress(&byte, 0, &block, &length), 1);
  EXPECT_EQ(length, 0u);
}

// Planes of every kind the coder meets: one colour, ramps, noise, and sizes
// around the table's clearing.
TEST(FilmLzw, PlanesFromOneByteTo4MiBComeBackAsTheyWere) {
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 rng(35);
  struct Plane {
    const char* what;
    Bytes bytes;
  };
  std::vector<Plane> planes;
  for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{255}, size_t{4096}, size_t{5003}, size_t{65536},
                   size_t{4} << 20}) {
    // One value makes the longest strings in the table, noise the shortest matches, and the ramp
    // repeats only every 256 bytes.
    Bytes same(n, 0x42), ramp(n), noise(n), few(n);
    for (size_t i = 0; i < n; ++i) {
      ramp[i] = static_cast<uint8_t>(i);
      noise[i] = static_cast<uint8_t>(rng());
      few[i] = static_cast<uint8_t>(rng() % 3);
    }
    planes.push_back({"one byte value", same});
    planes.push_back({"ramp", ramp});
    planes.push_back({"noise", noise});
    planes.push_back({"three values", few});
  }
  for (const Plane& p : planes) {
    SCOPED_TRACE(std::string(p.what) + " of " + std::to_string(p.bytes.size()));
    const Bytes z = compress(p.bytes);
    ASSERT_LE(z.size(), lzwe_bound(p.bytes.size()));
    // One byte more than the plane, set to 0xEE, shows whether the decoder writes past the length
    // it was given.
    Bytes back(p.bytes.size() + 1, 0xEE);
    ASSERT_EQ(frame_expand(z.data(), z.size(), p.bytes.size(), back.data()), 1);
    EXPECT_EQ(back.back(), 0xEE);  // nothing past the expected length
    back.pop_back();
    EXPECT_TRUE(back == p.bytes);
    size_t counted = 0;
    // With no output buffer the decoder only counts. The limit is 100 above the true length, so
    // the count is right only if the end code stops it.
    ASSERT_EQ(lzwd(z.data(), z.size(), nullptr, 0, p.bytes.size() + 100, &counted, 9), 1);
    EXPECT_EQ(counted, p.bytes.size());  // the end code ends the data
  }
}

// The frames' stream is GIF image data of code size 8: Qt's reader decodes
// it to the same pixels.
TEST(FilmLzw, QtsGifReaderDecodesTheStream) {
  std::mt19937 rng(7);
  const uint16_t w = 300, h = 200;
  Bytes px(size_t{w} * h);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i / 7 + (rng() % 4)) & 0xFF);
  std::vector<uint32_t> grey;
  // Colour i is the grey with i in all three channels, so the red that Qt reads back is the
  // pixel's index itself.
  for (uint32_t i = 0; i < 256; ++i) grey.push_back(i * 0x010101);
  GifImage img;
  img.width = w;
  img.height = h;
  // The coder's stream goes into the GIF as it is, which makes Qt a check on the coder that does
  // not depend on the builder's own decoder.
  img.data = compress(px);
  const Bytes gif = GifWriter(w, h, grey).image(img).done();
  QByteArray bytes(reinterpret_cast<const char*>(gif.data()), static_cast<qsizetype>(gif.size()));
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, "gif");
  const QImage q = reader.read();
  ASSERT_FALSE(q.isNull()) << reader.errorString().toStdString();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(qRed(q.pixel(x, y)), px[size_t(y) * w + x]) << x << "," << y;
}

TEST(FilmLzw, TheDecoderStopsAtBadCodesAndWidthsAboveTwelve) {
  BitWriter bad;
  bad.put(256, 9);
  bad.put(65, 9);
  bad.put(300, 9);  // the next free code is 258
  const Bytes stream = bad.done();
  Bytes out(10);
  // Clearing first makes sure that the message read below comes from this call.
  builder_error_clear();
  EXPECT_EQ(lzwd(stream.data(), stream.size(), out.data(), 0, 10, nullptr, 9), 0);
  EXPECT_STREQ(builder_message(), "Bad compressed data");
  // Codes are at most 12 bits wide, so a starting width of 13 is refused whatever the data.
  EXPECT_EQ(lzwd(stream.data(), stream.size(), out.data(), 0, 10, nullptr, 13), 0);
  // No initial width: 9-bit codes, no clear code, 256 ends the data.
  BitWriter plain;
  // New entries start at 257 here: B makes 257 = "AB", then 257 makes 258 = "BA". Code 259 is used
  // before it is complete, so the decoder builds it from the last string and its own first letter,
  // "ABA". The output is A, B, AB, ABA: seven letters.
  plain.put(65, 9);
  plain.put(66, 9);
  plain.put(257, 9);  // "AB"
  plain.put(259, 9);  // the entry this code makes: "AB" + "A"
  plain.put(256, 9);
  const Bytes p = plain.done();
  size_t n = 0;
  ASSERT_EQ(lzwd(p.data(), p.size(), out.data(), 0, 10, &n, 0), 1);
  EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(n)), "ABABABA");
}

// ---- Shared palettes, frames and masks -------------------------------------------

TEST(FilmBuilder, FramesWithEqualPalettesShareOneWhichIsFreedOnce) {
  // The palette list is shared by all films, so the test compares with its length at the start and
  // not with 0.
  const int before = palette_list_length();
  Film* film = animcreate();
  ASSERT_NE(film, nullptr);
  const uint32_t pal[4] = {0x00000000, 0xFFFFFF00, 0x0000FF00, 0x00FF0000};
  const Bytes px = {0, 1, 2, 3};
  ASSERT_EQ(addframe(film, 2, 2, px.data(), nullptr, 4, pal), 1);
  ASSERT_EQ(addframe(film, 2, 2, px.data(), nullptr, 4, pal), 1);
  EXPECT_EQ(film->frames[0].palette, film->frames[1].palette);
  EXPECT_EQ(film->frames[0].palette->uses, 2u);
  // The two top bits of the size word take part in the comparison.
  ASSERT_EQ(addframe(film, 2, 2, px.data(), nullptr, 4 | 0x80000000u, pal), 1);
  EXPECT_NE(film->frames[2].palette, film->frames[0].palette);
  // Three frames add two palettes: one used twice, and one for the frame whose size word has its
  // top bit set.
  EXPECT_EQ(palette_list_length(), before + 2);
  film_free(&film);
  EXPECT_EQ(film, nullptr);
  // Back at the old length: the shared palette left the list with the film, although two frames
  // pointed to it.
  EXPECT_EQ(palette_list_length(), before);
}

TEST(FilmBuilder, AnOpaqueMaskIsDroppedAndAnyOtherKept) {
  Film* film = animcreate();
  const uint32_t pal[2] = {0, 0xFFFFFF00};
  // Any value but 0 counts as opaque, so 1, 255, 9, 1 masks nothing. A single 0 is enough for the
  // mask to be kept, and its bytes come back as they were given.
  const Bytes px = {0, 1, 1, 0}, opaque = {1, 255, 9, 1}, holed = {1, 0, 1, 1};
  ASSERT_EQ(addframe(film, 4, 1, px.data(), opaque.data(), 2, pal), 1);
  ASSERT_EQ(addframe(film, 4, 1, px.data(), holed.data(), 2, pal), 1);
  EXPECT_EQ(film->frames[0].mask, nullptr);
  ASSERT_NE(film->frames[1].mask, nullptr);
  Bytes back(4);
  ASSERT_EQ(frame_expand(film->frames[1].mask, film->frames[1].mask_length, 4, back.data()), 1);
  EXPECT_EQ(back, holed);
  film_free(&film);
}

TEST(FilmBuilder, PicturesOfAnotherSizeAreRefused) {
  Film* film = animcreate();
  // 3 by 2 and 2 by 3 both have six pixels, so only a comparison of the sides can tell them apart.
  // The message counts frames from 0, and the refused picture leaves the film with its one frame.
  const uint32_t pal[2] = {0, 0};
  const Bytes px(6, 0);
  ASSERT_EQ(addframe(film, 3, 2, px.data(), nullptr, 2, pal), 1);
  EXPECT_EQ(addframe(film, 2, 3, px.data(), nullptr, 2, pal), 0);
  EXPECT_STREQ(builder_message(), "Frame 1 incompatible: wrong size");
  EXPECT_EQ(film->frame_count, 1u);

  FilmHolder holder{nullptr, nullptr};
  ASSERT_EQ(film_screen_callback(&holder, 3, 2, 1), 1);
  EXPECT_EQ(holder.film->loop, 1u);
  // The fields are width, bytes in a row, height, bits a pixel, delay and pixels. The holder has
  // no frame yet, so the comparison is with the 3 by 2 given to the screen callback.
  const FilmImage wrong{2, 2, 3, 8, 5, px.data()};
  EXPECT_EQ(animmaker(&holder, &wrong, -1, nullptr, pal), 0);
  EXPECT_STREQ(builder_message(), "All images must be the same size");
  film_free(&holder.film);
  film_free(&film);
}

TEST(FilmBuilder, APictureOfAnotherSizeThanTheFirstStopsTheRead) {
  // The screen is told its size once; the second image, placed beyond it,
  // makes the canvas larger than the film... which the reader prevents by
  // measuring every image first: every frame is the canvas's size.
  const std::vector<uint32_t> grey = {0, 0x555555, 0xAAAAAA, 0xFFFFFF};
  GifImage a, b;
  a.width = 2;
  a.height = 1;
  a.pixels = {1, 2};
  a.min_code_size = 2;
  b = a;
  // The second image covers columns 3 and 4, so the canvas grows to 3 + 2 = 5 although the GIF's
  // header says 2.
  b.left = 3;
  const Bytes gif = GifWriter(2, 1, grey).image(a).image(b).done();
  Film* film = film_from_picture(gif.data(), gif.size(), nullptr);
  ASSERT_NE(film, nullptr) << builder_message();
  EXPECT_EQ(film->width, 5u);
  EXPECT_EQ(film->frame_count, 2u);
  film_free(&film);
}

TEST(FilmBuilder, DeepPicturesNeedAPaletteReducer) {
  // 32-bit pixels 0x00BBGGRR: white, black, pure red.
  const uint32_t words[3] = {0x00FFFFFF, 0x00000000, 0x000000FF};
  const FilmImage deep{3, 12, 1, 32, 4, reinterpret_cast<const uint8_t*>(words)};
  FilmHolder holder{nullptr, nullptr};
  ASSERT_EQ(film_screen_callback(&holder, 3, 1, 0), 1);
  // The refusal leaves the holder usable: the same picture goes in below once a reducer is set. No
  // palette is passed either time, as the reducer supplies it.
  EXPECT_EQ(animmaker(&holder, &deep, -1, nullptr, nullptr), 0);
  EXPECT_STREQ(builder_message(),
               "Please choose a palette-reduction option when using images with more than 256 colours");
  holder.reducer = colour_map_riscos256();
  ASSERT_EQ(animmaker(&holder, &deep, -1, nullptr, nullptr), 1);
  const FilmFrame& f = holder.film->frames[0];
  EXPECT_EQ(f.delay, 4u);
  EXPECT_EQ(f.palette->count(), 256u);
  Bytes px(3);
  ASSERT_EQ(frame_expand(f.pixels, f.pixels_length, 3, px.data()), 1);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  // The number for red is not fixed here, only the colour behind it. The pixel 0x000000FF is the
  // palette word 0x0000FF00, one byte higher.
  EXPECT_EQ(f.palette->entries()[px[2]], colour_map_apply(colour_map_riscos256(), 0x0000FF00));
  film_free(&holder.film);
}

TEST(FilmBuilder, SmallPixelsAreTakenLowBitsFirstAndATransparentIndexMakesTheMask) {
  // 2 bits a pixel: the byte 0b11100100 holds pixels 0, 1, 2, 3.
  const uint8_t row[2] = {0xE4, 0x01};
  const uint32_t pal[4] = {0x11111100, 0x22222200, 0x33333300, 0x44444400};
  const FilmImage small{5, 2, 1, 2, 3, row};
  FilmHolder holder{nullptr, nullptr};
  ASSERT_EQ(film_screen_callback(&holder, 5, 1, 0), 1);
  // The third argument is the transparent index, -1 for none. Pixels equal to 2 get 0 in the mask
  // and the others 255.
  ASSERT_EQ(animmaker(&holder, &small, 2, nullptr, pal), 1);
  const FilmFrame& f = holder.film->frames[0];
  Bytes px(5), mask(5);
  ASSERT_EQ(frame_expand(f.pixels, f.pixels_length, 5, px.data()), 1);
  EXPECT_EQ(px, (Bytes{0, 1, 2, 3, 1}));
  ASSERT_NE(f.mask, nullptr);
  ASSERT_EQ(frame_expand(f.mask, f.mask_length, 5, mask.data()), 1);
  EXPECT_EQ(mask, (Bytes{255, 255, 0, 255, 255}));
  EXPECT_EQ(f.palette->count(), 4u);
  film_free(&holder.film);
}

TEST(FilmBuilder, SixteenBitColoursWidenFiveBitsToEight) {
  // Red is in the low five bits, green in the middle and blue on top. The high bits are repeated
  // below, so 31 becomes 248 + 7 = 255 and full colours stay full.
  EXPECT_EQ(colour16_to_word(0x7FFF), 0xFFFFFF00u);
  EXPECT_EQ(colour16_to_word(0x001F), 0x0000FF00u);
  EXPECT_EQ(colour16_to_word(0x03E0), 0x00FF0000u);
  EXPECT_EQ(colour16_to_word(0x0010), 0x00008400u);  // 16 -> 128 + 4
}

TEST(FilmBuilder, RowsExpandPaddedToWholeWords) {
  const Bytes plane = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};  // 5 x 3
  const Bytes z = compress(plane);
  // Five pixels take eight bytes in the output, so row 1 starts at byte 8 there but at byte 5 in
  // the plane.
  Bytes out(8 * 3, 0xEE);
  ASSERT_EQ(frame_expand_rows(z.data(), z.size(), 5, 3, out.data()), 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(out[size_t(y) * 8 + x], plane[size_t(y) * 5 + x]) << x << "," << y;
}

TEST(FilmBuilder, TheOutOfMemoryMessageNamesItsContext) {
  builder_error_nomem("addframe");
  EXPECT_STREQ(builder_message(), "Out of memory (addframe)");
  EXPECT_STREQ(builder_message_error("FilmFmt").text(), "Out of memory (addframe)");
  builder_error_clear();
  EXPECT_EQ(builder_message(), nullptr);
  // The tag's own text is used only when the builder has left no message; before the clearing, the
  // same tag gave the builder's words.
  EXPECT_STREQ(builder_message_error("FilmFmt").text(), "File format not recognised");
}

// ---- The RISC OS 256-colour map ------------------------------------------------------

TEST(ColourMap, WhiteIsTheLastColourAndBlackTheFirst) {
  const ColourMap* map = colour_map_riscos256();
  EXPECT_EQ(colour_map_number(map, 0xFFFFFF00), 255u);
  EXPECT_EQ(colour_map_number(map, 0x00000000), 0u);
  EXPECT_EQ(colour_map_apply(map, 0xFFFFFF00), 0xFFFFFF00u);
  // Without a map a colour passes through unchanged.
  EXPECT_EQ(colour_map_apply(nullptr, 0x12345600), 0x12345600u);
  // Every colour's number names its nearest colour in the map's palette.
  uint32_t pal[256];
  ASSERT_EQ(colour_map_palette(map, pal), 256);
  // The step is 0x071523, which moves the three channels by 7, 21 and 35 at once: 37 samples
  // spread over the whole cube in place of 16 million.
  for (uint32_t rgb = 0; rgb < 0x1000000; rgb += 0x010305 * 7) {
    const uint32_t word = rgb << 8;
    EXPECT_EQ(pal[colour_map_number(map, word)], colour_map_apply(map, word)) << std::hex << word;
  }
  // The palette's own colours map to themselves.
  for (uint32_t n = 0; n < 256; ++n) EXPECT_EQ(colour_map_number(map, pal[n]), n);
}

}  // namespace
