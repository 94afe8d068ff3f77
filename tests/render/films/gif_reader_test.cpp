// GIF pictures read as films: the composing rules on made-up pictures, and
// the corpus (pictures written by PIL, and those that Debian's packages
// install) read alike by Qt's reader.  Colours are compared exactly.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QString>

#include "picture_test_support.h"
#include "render/films/film_builder.h"

using namespace picture_test;

namespace QB_FILE_NS {

// Colours are written 0xRRGGBB, and the four greys differ in each channel, so a wrong index cannot
// pass for the right one.
const std::vector<uint32_t> kGrey4 = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};

Bytes filled(size_t n, uint8_t v) { return Bytes(n, v); }

// Pixels are given in the order they are seen. The default minimum code size of 2 covers the
// values 0 to 3, enough for kGrey4; larger values need a larger one. Tests that want special or
// broken image data set img.data themselves.
GifImage image_of(uint16_t left, uint16_t top, uint16_t w, uint16_t h, Bytes pixels, int min_code_size = 2) {
  GifImage img;
  img.left = left;
  img.top = top;
  img.width = w;
  img.height = h;
  img.pixels = std::move(pixels);
  img.min_code_size = min_code_size;
  return img;
}

TEST(GifReader, AStillPictureIsOneFrameOfItsColoursAllOpaque) {
  const Bytes px = {0, 1, 2, 3, 3, 2, 1, 0};
  const Reading r = read_gif(GifWriter(4, 2, kGrey4).image(image_of(0, 0, 4, 2, px)).done());
  ASSERT_EQ(r.result, 1) << r.message;
  EXPECT_EQ(r.screens, 1);
  EXPECT_EQ(r.loop, 0);
  ASSERT_EQ(r.frames.size(), 1u);
  const Frame& f = r.frames[0];
  EXPECT_EQ(f.bpp, 8u);
  // A delay counts hundredths of a second, so 8 is the same 80 ms that a film without a RATE chunk
  // gets.
  EXPECT_EQ(f.delay, 8u);  // no control extension
  for (size_t i = 0; i < px.size(); ++i) {
    EXPECT_EQ(f.colour[i], kGrey4[px[i]]) << i;
    EXPECT_NE(f.mask[i], 0) << i;
  }
}

TEST(GifReader, TheScreenIsToldOnceWithTheLoopFlagAndADelayComesFromTheControlExtension) {
  GifWriter w(2, 1, kGrey4);
  // The first image is left in place by disposal 1 and the second covers pixel 1 only. So frame 2
  // keeps entry 1 (0x555555) at the left and shows entry 3 at the right. A transparent index of -1
  // means there is none.
  w.loop().control(1, -1, 25).image(image_of(0, 0, 2, 1, {1, 2})).control(1, -1, 7).image(image_of(1, 0, 1, 1, {3}));
  const Reading r = read_gif(w.done());
  ASSERT_EQ(r.result, 1) << r.message;
  EXPECT_EQ(r.screens, 1);
  EXPECT_EQ(r.loop, 1);
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.frames[0].delay, 25u);
  EXPECT_EQ(r.frames[1].delay, 7u);
  EXPECT_EQ(r.frames[1].colour, (std::vector<uint32_t>{0x555555, 0xFFFFFF}));
}

TEST(GifReader, AnImagePlacedBeyondTheScreenWidensTheCanvas) {
  // The image starts at 3, 2 and is 5 by 3, so it ends at 3 + 5 = 8 and 2 + 3 = 5, past the 4 by 4
  // screen both ways.
  const Reading r = read_gif(GifWriter(4, 4, kGrey4).image(image_of(3, 2, 5, 3, filled(15, 3))).done());
  ASSERT_EQ(r.result, 1) << r.message;
  EXPECT_EQ(r.width, 8u);
  EXPECT_EQ(r.height, 5u);
  ASSERT_EQ(r.frames.size(), 1u);
  const Frame& f = r.frames[0];
  EXPECT_EQ(f.mask[0], 0);                 // outside the image: not painted
  EXPECT_NE(f.mask[4 * 8 + 7], 0);         // the image's far corner
  EXPECT_EQ(f.colour[4 * 8 + 7], 0xFFFFFFu);
}

// Two images over the same 2 x 1 canvas: the second covers pixel 1 only, so
// pixel 0 shows what disposal left of the first image.
struct DisposalCase {
  int disposal;
  // Whether the control extension names a transparent colour at all.
  bool transparent_bit;
  bool cleared;
};

TEST(GifReader, DisposalClearsThePreviousImageOnlyAfterATransparencyBitAndFromMethodTwoUp) {
  // Two things are needed together: a method of 2 or more and the transparency bit. Method 2
  // without the bit leaves the old image standing, and so does method 1 with it.
  const DisposalCase cases[] = {
      {0, true, false}, {1, true, false}, {2, false, false}, {2, true, true}, {3, false, false},
      {3, true, true},  {4, true, true},  {7, true, true},
  };
  for (const DisposalCase& c : cases) {
    GifWriter w(2, 1, kGrey4);
    // The transparent colour is entry 0 but both pixels are entry 2, so no pixel is transparent.
    // Only the bit itself can make the difference between the cases.
    w.control(c.disposal, c.transparent_bit ? 0 : -1).image(image_of(0, 0, 2, 1, {2, 2}));
    // This image has no control extension of its own, so what happens to pixel 0 comes from the
    // first image's disposal.
    w.image(image_of(1, 0, 1, 1, {3}));
    const Reading r = read_gif(w.done());
    ASSERT_EQ(r.result, 1) << r.message;
    ASSERT_EQ(r.frames.size(), 2u);
    const Frame& f = r.frames[1];
    EXPECT_EQ(f.mask[0] == 0, c.cleared) << "disposal " << c.disposal << " bit " << c.transparent_bit;
    if (c.cleared) {
      EXPECT_EQ(f.index[0], 0);  // its colour is whatever entry 0 holds now
    } else {
      EXPECT_EQ(f.colour[0], 0xAAAAAAu);
    }
    EXPECT_EQ(f.colour[1], 0xFFFFFFu);
  }
}

TEST(GifReader, TransparentPixelsShowWhatIsUnderneath) {
  GifWriter w(3, 1, kGrey4);
  // Entry 2 is transparent in the second image, so the middle pixel shows the first image's entry
  // 1 (0x555555). The canvas was opaque there already, so the mask stays 1 throughout.
  w.image(image_of(0, 0, 3, 1, {1, 1, 1})).control(1, 2).image(image_of(0, 0, 3, 1, {3, 2, 0}));
  const Reading r = read_gif(w.done());
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.frames[1].colour, (std::vector<uint32_t>{0xFFFFFF, 0x555555, 0x000000}));
  EXPECT_EQ(r.frames[1].mask, (Bytes{1, 1, 1}));
  // On the first image, its transparent pixels are not opaque.
  GifWriter first(3, 1, kGrey4);
  first.control(0, 2).image(image_of(0, 0, 3, 1, {3, 2, 0}));
  // Nothing lies under the first image, so its transparent middle pixel stays unpainted and its
  // mask is 0.
  EXPECT_EQ(read_gif(first.done()).frames[0].mask, (Bytes{1, 0, 1}));
}

TEST(GifReader, InterlacedRowsArePaintedInFourPasses) {
  // Pixel value = row number; an interlaced image of 5 rows stores rows
  // 0, 4, 2, 1, 3 in that order.
  GifImage img = image_of(0, 0, 1, 5, {0, 1, 2, 3, 4}, 3);
  img.interlaced = true;
  // The passes take every 8th row from 0, every 8th from 4, every 4th from 2 and every 2nd from 1.
  // With five rows that gives 0, then 4, then 2, then 1 and 3.
  EXPECT_EQ(GifWriter::file_order(img), (Bytes{0, 4, 2, 1, 3}));
  // Value 4 needs three bits, which is why the image has a minimum code size of 3. Each colour
  // repeats its row number, so a row in the wrong place is easy to see.
  const std::vector<uint32_t> table = {0x000000, 0x111111, 0x222222, 0x333333, 0x444444};
  const Reading r = read_gif(GifWriter(1, 5, table).image(img).done());
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.frames[0].colour, (std::vector<uint32_t>{0x000000, 0x111111, 0x222222, 0x333333, 0x444444}));
  // A short interlaced image paints only the rows its data reached: the
  // first pass (row 0) and the second (row 4).
  img.data = gif_literal_lzw({0, 4}, 3);
  const Reading part = read_gif(GifWriter(1, 5, table).image(img).done());
  ASSERT_EQ(part.result, 1) << part.message;
  // The rows that the data never reached stay unpainted, and the short data is not an error.
  EXPECT_EQ(part.frames[0].mask, (Bytes{1, 0, 0, 0, 1}));
}

TEST(GifReader, MoreThan256ColoursTurnTheCanvasTo32BitsFromTheFirstImageThatDoesNotFit) {
  // Three images of 100 colours each, side by side, none alike: the third's
  // colours do not fit beside the 200 still visible.
  GifWriter w(30, 10);
  auto table_for = [](int k) {
    std::vector<uint32_t> t;
    // The multiplier is odd, so different numbers stay different after the cut to 24 bits, even
    // though the largest, 384 * 0x010203, runs over. No colour turns up in two tables.
    for (int i = 0; i < 128; ++i) t.push_back(static_cast<uint32_t>((k * 128 + i + 1) * 0x010203) & 0xFFFFFF);
    return t;
  };
  Bytes px(100);
  // Uses entries 0 to 99 of the 128 in each table, so an image adds 100 colours and not 128.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i);
  for (int k = 0; k < 3; ++k) {
    // Each image stands beside the ones before and covers none of them, so all the earlier colours
    // are still in use when the next image comes.
    GifImage img = image_of(static_cast<uint16_t>(10 * k), 0, 10, 10, px, 7);
    img.local = table_for(k);
    w.image(img);
  }
  const Reading r = read_gif(w.done());
  ASSERT_EQ(r.result, 1) << r.message;
  ASSERT_EQ(r.frames.size(), 3u);
  EXPECT_EQ(r.frames[0].bpp, 8u);
  EXPECT_EQ(r.frames[1].bpp, 8u);   // 100 + 100 colours fit
  EXPECT_EQ(r.frames[2].bpp, 32u);  // 200 + 100 do not
  // Whatever the depth, the colours are the images' own.
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j <= k; ++j) {
      // Column 10 * j + 9 of the top row is the right-hand pixel of image j, which holds value 9.
      EXPECT_EQ(r.frames[k].colour[10 * j + 9], table_for(j)[9]) << k << " " << j;
      // The first pixel of image j in row 9 holds 9 * 10 = 90. So each image is checked at two
      // opposite corners, also after the canvas has changed its depth.
      EXPECT_EQ(r.frames[k].colour[9 * 30 + 10 * j], table_for(j)[90]) << k << " " << j;
    }
  }
}

TEST(GifReader, IndicesPastTheColourTableReadBlack) {
  const Reading r = read_gif(GifWriter(2, 1, {0xFF0000, 0x00FF00}).image(image_of(0, 0, 2, 1, {1, 3})).done());
  ASSERT_EQ(r.frames.size(), 1u);
  // Index 3 lies past the two entries of the table. It still counts as painted, so it is black
  // with its mask set and not a transparent pixel.
  EXPECT_EQ(r.frames[0].colour, (std::vector<uint32_t>{0x00FF00, 0x000000}));
  EXPECT_EQ(r.frames[0].mask, (Bytes{1, 1}));
}

TEST(GifReader, ImageDataIsCutAtTheImageAndNeedsNoEndCode) {
  GifImage more = image_of(0, 0, 2, 1, {});
  // Five values for an image of two pixels: the last three must not be painted or treated as an
  // error.
  more.data = gif_literal_lzw({1, 2, 3, 3, 3}, 2);
  GifImage no_end = image_of(0, 0, 2, 1, {});
  // Ends with the last pixel's code and no end code after it.
  no_end.data = gif_literal_lzw({1, 2}, 2, 0, false);
  GifImage cleared = image_of(0, 0, 3, 3, {0, 1, 2, 3, 0, 1, 2, 3, 0});
  cleared.data = gif_literal_lzw(cleared.pixels, 2, 2);  // a clear code every two pixels
  for (const GifImage* img : {&more, &no_end}) {
    const Reading r = read_gif(GifWriter(2, 1, kGrey4).image(*img).done());
    ASSERT_EQ(r.result, 1) << r.message;
    EXPECT_EQ(r.frames[0].colour, (std::vector<uint32_t>{0x555555, 0xAAAAAA}));
  }
  const Reading r = read_gif(GifWriter(3, 3, kGrey4).image(cleared).done());
  ASSERT_EQ(r.result, 1) << r.message;
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(r.frames[0].colour[i], kGrey4[cleared.pixels[i]]) << i;
}

TEST(GifReader, BadImageDataIsBadCompressedData) {
  struct Case {
    const char* what;
    int min_code_size;
    Bytes data;
  };
  BitWriter above;  // clear, a literal, then a code two above the next free one
  // With a minimum code size of 2 the clear code is 4, the end code 5 and the first free code 6,
  // and codes start three bits wide. Straight after a literal, 6 would still be allowed, but 7
  // refers to an entry that cannot exist yet.
  above.put(4, 3);
  above.put(1, 3);
  above.put(7, 3);
  BitWriter not_literal;  // clear, then the first free code
  not_literal.put(4, 3);
  // Code 6 has no entry right after a clear, and there is no earlier code to build it from, so the
  // first code must be a literal.
  not_literal.put(6, 3);
  // Codes start one bit wider than the minimum size and GIF allows at most 12 bits, so a minimum
  // of 12 cannot work. The data of the first two cases is well formed, which leaves the size byte
  // as the only cause.
  const Case cases[] = {
      {"code size 0", 0, gif_literal_lzw({1, 1}, 2)},
      {"code size 12", 12, gif_literal_lzw({1, 1}, 2)},
      {"code above the next free", 2, above.done()},
      {"first code no literal", 2, not_literal.done()},
  };
  for (const Case& c : cases) {
    GifImage img = image_of(0, 0, 2, 1, {});
    img.min_code_size = c.min_code_size;
    img.data = c.data;
    const Reading r = read_gif(GifWriter(2, 1, kGrey4).image(img).done());
    EXPECT_EQ(r.result, 0) << c.what;
    EXPECT_EQ(r.message, "Bad compressed data") << c.what;
  }
}

TEST(GifReader, DataThatIsNoPictureIsNotRecognised) {
  struct Case {
    const char* what;
    Bytes data;
    const char* message;
  };
  // 8193 * 8193 is 67125249, just over 2^26 = 67108864, while 8192 * 8192 would be exactly that.
  // The writer adds no image, so the size alone brings the error.
  Bytes huge = GifWriter(8193, 8193).done();
  const Case cases[] = {
      {"no signature", Bytes{'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "File format not recognised"},
      {"empty", Bytes{}, "File format not recognised"},
      {"header cut short", Bytes{'G', 'I', 'F', '8', '9', 'a', 1}, "File format not recognised"},
      {"empty canvas", GifWriter(0, 5).done(), "File format not recognised"},
      {"canvas over 2^26 pixels", huge, "Out of memory (animfromgif)"},
  };
  for (const Case& c : cases) {
    const Reading r = read_gif(c.data);
    EXPECT_EQ(r.result, 0) << c.what;
    EXPECT_EQ(r.message, c.message) << c.what;
  }
  // Without the signature the reader itself leaves no message.
  builder_error_clear();
  // Clearing the message first keeps one from an earlier case out of the check. The callbacks may
  // be null because the read ends at the signature, before any of them is due.
  EXPECT_EQ(animfromgif(cases[0].data.data(), cases[0].data.size(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(builder_message(), nullptr);
}

TEST(GifReader, AFileCutShortGivesTheImagesItHolds) {
  GifWriter w(4, 1, kGrey4);
  w.image(image_of(0, 0, 4, 1, {1, 1, 1, 1})).image(image_of(0, 0, 4, 1, {3, 3, 3, 3}));
  const Bytes whole = w.done();
  // The first 13 bytes are the signature and the screen's description, which a file must have in
  // full. From there on each shorter length is tried, also those that end inside the colour table
  // or an image, and none of them may be an error.
  for (size_t cut = 13; cut < whole.size(); ++cut) {
    const Reading r = read_gif(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    EXPECT_EQ(r.result, 1) << cut << " " << r.message;
    EXPECT_LE(r.frames.size(), 2u);
  }
}

TEST(GifReader, ACallbackThatRefusesEndsTheRead) {
  const Bytes data = GifWriter(1, 1, kGrey4).image(image_of(0, 0, 1, 1, {1})).image(image_of(0, 0, 1, 1, {2})).done();
  int calls = 0;
  // Counts its calls through the context pointer. It captures nothing, as the reader takes plain
  // function pointers.
  auto refuse = [](void* c, const FilmImage*, int, const FilmImage*, const uint32_t*) {
    ++*static_cast<int*>(c);
    return 0;
  };
  auto go_on = [](void*, uint32_t, uint32_t, int) { return 1; };
  EXPECT_EQ(animfromgif(data.data(), data.size(), go_on, refuse, &calls), 0);
  // The file holds two images, so a count of 1 shows that the refusal ended the read before the
  // second.
  EXPECT_EQ(calls, 1);
  auto stop = [](void*, uint32_t, uint32_t, int) { return 0; };
  EXPECT_EQ(animfromgif(data.data(), data.size(), stop, refuse, &calls), 0);
  // Refusing the screen ends the read before any image is handed over, so the count does not move.
  EXPECT_EQ(calls, 1);
}

// ---- The corpus, against Qt's reader -----------------------------------------

struct Shape {
  bool comparable = true;  // disposals Qt composes alike, every image on the screen
  // Counted for every file, also when its frames cannot be compared, since the number of frames
  // has to match in any case.
  int images = 0;
};

// Walks the blocks the way the reader does, noting what decides whether Qt
// composes the frames alike.
Shape shape_of(const Bytes& d) {
  Shape s;
  if (d.size() < 13) return s;
  const uint32_t sw = d[6] | d[7] << 8, sh = d[8] | d[9] << 8;
  // Bit 0x80 says that a colour table follows, and the low three bits give its size: 7 means 2 <<
  // 7 = 256 colours, or 768 bytes.
  size_t at = 13 + ((d[10] & 0x80) ? 3u * (2u << (d[10] & 7)) : 0);
  // Passes over a chain of sub-blocks, each a length byte and that many bytes, up to the one of
  // length 0. In a file cut short the result can lie past the end, so the callers check their
  // position again before they read.
  auto skip = [&](size_t p) {
    while (p < d.size()) {
      const size_t n = d[p++];
      if (n == 0) break;
      p += n;
    }
    return p;
  };
  // Holds the flags of the latest control extension, or -1 when none has come since the last
  // image.
  int gce = -1;
  while (at < d.size()) {
    if (d[at] == 0x21) {
      // The flags byte comes after the introducer, the label and the size byte.
      if (at + 4 < d.size() && d[at + 1] == 0xF9) gce = d[at + 3];
      at = skip(at + 2);
    } else if (d[at] == 0x2C && at + 10 <= d.size()) {
      const uint32_t l = d[at + 1] | d[at + 2] << 8, t = d[at + 3] | d[at + 4] << 8;
      const uint32_t w = d[at + 5] | d[at + 6] << 8, h = d[at + 7] | d[at + 8] << 8;
      // Our canvas grows to hold such an image, so its frames would not have the size of Qt's.
      if (l + w > sw || t + h > sh) s.comparable = false;
      // The method is in bits 2 to 4: flags of 9 are method 2 with the transparency bit, which can
      // be compared.
      const int disposal = gce < 0 ? 0 : (gce >> 2) & 7;
      // Our reader clears after method 2 only when the transparency bit is set, and treats methods
      // from 3 up in the same way, so such frames are left out of the comparison.
      if (disposal >= 3 || (disposal == 2 && !(gce & 1))) s.comparable = false;
      ++s.images;
      at += 10 + ((d[at + 9] & 0x80) ? 3u * (2u << (d[at + 9] & 7)) : 0);
      // The extra byte is the minimum code size, which stands between the colour table and the
      // first sub-block.
      at = skip(at + 1);
      // A control extension counts for one image only, so the next one starts without any.
      gce = -1;
    } else if (d[at] == 0x3B) {
      break;
    } else {
      // Steps over an unknown byte one at a time, so the walk moves on and ends even in damaged
      // data.
      ++at;
    }
  }
  return s;
}

std::vector<std::string> corpus_gifs() {
  std::vector<std::string> files;
  for (const char* name : {"still_small.gif", "still_interlaced.gif", "still_plain.gif", "still_transparent.gif",
                           "still_two_colours.gif", "still_full_palette.gif", "anim_d0.gif", "anim_d0_t.gif",
                           "anim_d1.gif", "anim_d1_t.gif", "anim_d2.gif", "anim_d2_t.gif", "anim_d3.gif",
                           "anim_d3_t.gif", "anim_colours.gif", "anim_interlaced.gif", "anim_past_screen.gif"})
    files.push_back(fixture(name));
  return files;
}

std::vector<std::string> package_gifs() {
  std::vector<std::string> files = package_files("libtk8.6", {".gif"}, "/tk8.6/images/");
  for (const std::string& f : package_files("imagemagick-6-doc", {".gif"}, "/html/")) files.push_back(f);
  return files;
}

// Returns nothing because gtest's ASSERTs need a void function, so the number of frames compared
// goes out through the pointer. The totals let the callers notice when too many files were passed
// over.
void compare_with_qt(const std::string& path, int* compared_frames) {
  SCOPED_TRACE(path);
  const Bytes data = read_bytes(path);
  ASSERT_FALSE(data.empty());
  const Reading ours = read_gif(data);
  ASSERT_EQ(ours.result, 1) << ours.message;
  const Shape shape = shape_of(data);
  // Checked before files that cannot be compared are left, so these still have to give one frame
  // for each image block.
  ASSERT_EQ(static_cast<int>(ours.frames.size()), shape.images);

  QImageReader reader(QString::fromStdString(path), "gif");
  std::vector<QImage> theirs;
  while (reader.canRead()) {
    const QImage im = reader.read();
    if (im.isNull()) break;
    // One format for all frames, so the alpha and colour bits can be read in the same way whatever
    // the file's own depth.
    theirs.push_back(im.convertToFormat(QImage::Format_ARGB32));
  }
  if (!shape.comparable) return;
  ASSERT_EQ(theirs.size(), ours.frames.size());
  for (size_t k = 0; k < theirs.size(); ++k) {
    const Frame& f = ours.frames[k];
    const QImage& q = theirs[k];
    ASSERT_EQ(static_cast<uint32_t>(q.width()), f.width);
    ASSERT_EQ(static_cast<uint32_t>(q.height()), f.height);
    int differ = 0;
    for (uint32_t y = 0; y < f.height; ++y) {
      for (uint32_t x = 0; x < f.width; ++x) {
        const size_t i = size_t{y} * f.width + x;
        // Where our mask is 0 nothing is painted, and the colour stored there has no meaning.
        if (!f.mask[i]) continue;
        const QRgb p = q.pixel(static_cast<int>(x), static_cast<int>(y));
        if (qAlpha(p) != 255 || (p & 0xFFFFFF) != f.colour[i]) {
          // Reports the first three pixels that differ in a frame and only counts the rest, so a
          // badly wrong frame does not flood the log.
          if (differ++ < 3)
            ADD_FAILURE() << "frame " << k << " pixel " << x << "," << y << ": ours " << std::hex << f.colour[i]
                          << " Qt's " << p;
        }
      }
    }
    EXPECT_EQ(differ, 0) << "frame " << k;
    ++*compared_frames;
  }
}

TEST(GifCorpus, EveryPixelOurMaskShowsIsQtsPixel) {
  int compared = 0;
  for (const std::string& f : corpus_gifs()) compare_with_qt(f, &compared);
  // Without a lower limit the test would pass even if every file had been set aside as not
  // comparable.
  EXPECT_GE(compared, 40);
}

TEST(GifCorpus, ThePicturesOfInstalledPackagesReadAsQtReadsThem) {
  const std::vector<std::string> files = package_gifs();
  // Stops with a hint when the packages are not installed; an empty list would otherwise compare
  // nothing.
  ASSERT_GE(files.size(), 10u) << "the GIFs of libtk8.6 and imagemagick-6-doc (scripts/deps.sh installs them)";
  int compared = 0;
  for (const std::string& f : files) compare_with_qt(f, &compared);
  EXPECT_GE(compared, 10);
}

TEST(GifCorpus, AnAnimationPastTheScreenAndOneOfManyColoursKeepTheirFrames) {
  const Reading past = read_gif(read_bytes(fixture("anim_past_screen.gif")));
  ASSERT_EQ(past.result, 1) << past.message;
  EXPECT_EQ(past.width, 48u);
  EXPECT_EQ(past.height, 40u);
  EXPECT_EQ(past.frames.size(), 4u);
  const Reading many = read_gif(read_bytes(fixture("anim_colours.gif")));
  ASSERT_EQ(many.frames.size(), 3u);
  EXPECT_EQ(many.frames[1].bpp, 8u);
  EXPECT_EQ(many.frames[2].bpp, 32u);
}

// The frames of an animation side by side, for people to look at:
// gif-frames.png in the build tree (transparent pixels grey).
TEST(GifCorpus, FramesArePicturedSideBySide) {
  const Reading r = read_gif(read_bytes(fixture("anim_interlaced.gif")));
  ASSERT_EQ(r.result, 1) << r.message;
  const int w = int(r.width), h = int(r.height), n = int(r.frames.size());
  // Leaves two columns between frames: three frames 10 wide would need 3 * 10 + 2 * 2 = 34. Frame
  // k starts at k * (w + 2).
  QImage strip(w * n + 2 * (n - 1), h, QImage::Format_RGB32);
  // The grey is painted first and stays wherever a pixel's mask is 0, and in the gaps.
  strip.fill(0x808080);
  for (int k = 0; k < n; ++k)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * w + x;
        if (r.frames[k].mask[i]) strip.setPixel(k * (w + 2) + x, y, 0xFF000000u | r.frames[k].colour[i]);
      }
  EXPECT_TRUE(strip.scaled(strip.width() * 4, h * 4).save(QString(QB_TEST_TMP) + "/gif-frames.png"));
}

// ---- Films made from the corpus ------------------------------------------------

TEST(GifCorpus, FilmsOfAtMost256ColoursExpandBackToTheCanvases) {
  std::vector<std::string> files = corpus_gifs();
  for (const std::string& f : package_gifs()) files.push_back(f);
  int films = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const Bytes data = read_bytes(path);
    const Reading canvases = read_gif(data);
    bool deep = false;
    // One canvas of more than 8 bits is enough to make the whole file need a reduced palette.
    for (const Frame& f : canvases.frames) deep |= f.bpp != 8;
    // No colour map is given, so a file with a deep canvas must be refused with a message and not
    // quietly reduced.
    Film* film = film_from_picture(data.data(), data.size(), nullptr);
    if (deep) {
      EXPECT_EQ(film, nullptr);
      EXPECT_STREQ(builder_message(),
                   "Please choose a palette-reduction option when using images with more than 256 colours");
      continue;
    }
    ASSERT_NE(film, nullptr) << builder_message();
    ASSERT_EQ(film->frame_count, canvases.frames.size());
    EXPECT_EQ(film->width, canvases.width);
    for (uint32_t k = 0; k < film->frame_count; ++k) {
      const FilmFrame& ff = film->frames[k];
      const Frame& c = canvases.frames[k];
      const size_t n = size_t{film->width} * film->height;
      // The mask starts as all 1, since a frame stored without one is opaque throughout.
      Bytes px(n), mask(n, 1);
      ASSERT_EQ(frame_expand(ff.pixels, ff.pixels_length, n, px.data()), 1);
      if (ff.mask) {
        ASSERT_EQ(frame_expand(ff.mask, ff.mask_length, n, mask.data()), 1);
      }
      EXPECT_EQ(ff.delay, c.delay);
      const uint32_t* pal = ff.palette->entries();
      for (size_t i = 0; i < n; ++i) {
        // Only zero or not zero counts in a mask, so the two sides need not use the same value for
        // opaque.
        ASSERT_EQ(mask[i] != 0, c.mask[i] != 0) << "frame " << k << " pixel " << i;
        if (c.mask[i]) {
          ASSERT_EQ(word_to_rgb(pal[px[i]]), c.colour[i]) << "frame " << k << " pixel " << i;
        }
      }
    }
    // Takes the address so that it can also set the pointer to null, which the next line checks.
    film_free(&film);
    EXPECT_EQ(film, nullptr);
    ++films;
  }
  EXPECT_GE(films, 20);
}

TEST(GifCorpus, ADeepAnimationBecomesAFilmThroughThe256ColourMap) {
  const Bytes data = read_bytes(fixture("anim_colours.gif"));
  const Reading canvases = read_gif(data);
  Film* film = film_from_picture(data.data(), data.size(), colour_map_riscos256());
  ASSERT_NE(film, nullptr) << builder_message();
  ASSERT_EQ(film->frame_count, 3u);
  const size_t n = size_t{film->width} * film->height;
  Bytes px(n);
  ASSERT_EQ(frame_expand(film->frames[2].pixels, film->frames[2].pixels_length, n, px.data()), 1);
  // Every seventh pixel is enough of a sample and keeps the number of checks down.
  for (size_t i = 0; i < n; i += 7) {
    const uint32_t rgb = canvases.frames[2].colour[i];
    // Turns 0xRRGGBB into the palette's order with blue at the top and the lowest byte 0: 0x112233
    // becomes 0x33221100.
    const uint32_t word = (rgb & 0xFF) << 24 | (rgb & 0xFF00) << 8 | (rgb & 0xFF0000) >> 8;
    // The film has to show the colour that the map gives for the original pixel, not the original
    // itself.
    EXPECT_EQ(film->frames[2].palette->entries()[px[i]], colour_map_apply(colour_map_riscos256(), word)) << i;
  }
  film_free(&film);
}

}  // namespace
