// Fonts on an image: the document faces resolve to the installed ones, an
// unknown family falls back, measured width is painted width, colour
// changes and rub-out boxes, scanning, the caret, transformed text.
// Text pixels are compared exactly where the same glyphs are drawn at the
// same places (tolerance 0); elsewhere the tests count inked pixels.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include "drawing_support.h"
#include "platform/host_font.h"
#include "render/fonts/font_measure.h"
#include "render/fonts/font_paint.h"
#include "render/fonts/draw_font_metrics.h"
#include "render/drawfiles/drawfile_metrics.h"
#include "render/fonts/font_records.h"
#include "render/fonts/fonts.h"

namespace QB_FILE_NS {

using drawingtest::ImageTest;

const char* const kFaces[] = {"Trinity.Medium", "Homerton.Medium", "Corpus.Medium", "Sidney"};

class Fonts : public ImageTest {
 protected:
  FontHandle make(const char* name, int32_t x16, int32_t y16) {
    FontHandle h = 0;
    Err e = font_create(name, x16, y16, 0, 0, &h);
    EXPECT_TRUE(e.ok()) << e.text();
    return h;
  }
  int32_t measure(const char* text) {
    FontScanBlock b;
    b.string = text;
    b.width = 0x1000000;
    b.limit = static_cast<int32_t>(std::strlen(text));
    EXPECT_TRUE(font_scan_string(&b).ok());
    return b.width;
  }
  void clear() {
    image_ = image_surface_create(width_, height_);
    output_set_screen(image_->device());
  }
};

TEST_F(Fonts, EachDocumentFaceIsTheInstalledOne) {
  const char* const families[] = {"Nimbus Roman", "Nimbus Sans", "Nimbus Mono PS", "Standard Symbols PS"};
  for (const char* family : families) {
    HostFontRequest r;
    r.face = family;
    r.pixel_height = 15;
    EXPECT_NE(host_font_create(r), nullptr)
        << "The face \"" << family << "\" is not installed (Debian's fonts-urw-base35 provides it); the host would "
        << "draw \"" << host_font_family_for(family) << "\" instead";
  }
  for (const char* name : kFaces) {
    const FontHandle h = make(name, 192, 192);
    ASSERT_NE(font_block(h), nullptr);
    EXPECT_STREQ(font_block(h)->logfont.face, font_block(h)->host->family().c_str()) << name;
    EXPECT_TRUE(font_delete(h).ok());
  }
}

TEST_F(Fonts, AFaceTheHostLacksIsNotMadeAndTheChainFallsBackToFontSub) {
  FontHandle h = 0;
  Err e = font_create("Zapf.Medium", 192, 192, 0, 0, &h);
  EXPECT_EQ(e.number(), 1u);
  EXPECT_STREQ(e.text(), "Font 'Zapf.Medium' could not be created as 'Zapf'");
  uint32_t flags = 0;
  ASSERT_TRUE(font_make_with_fallbacks("\\FZapf.Medium\\ELatin1", 192, 192, &flags, &h).ok());
  EXPECT_STREQ(font_block(h)->logfont.face, "Nimbus Roman");  // "FontSub" is Trinity.Medium
  EXPECT_TRUE(flags & kFontHeld);
  EXPECT_FALSE(flags & kFontWithoutEncoding);
  EXPECT_TRUE(font_delete(h).ok());
  // A font in an encoding text here never has is made without it, and the
  // full name is not tried again.
  flags = 0;
  ASSERT_TRUE(font_make_with_fallbacks("\\FHomerton.Bold\\ELatin2", 192, 192, &flags, &h).ok());
  EXPECT_TRUE(flags & kFontWithoutEncoding);
  EXPECT_EQ(font_block(h)->logfont.weight, 700);
  EXPECT_TRUE(font_delete(h).ok());
  EXPECT_STREQ(font_delete(h).text(), (std::string("Error deleting font &") + [&] {
                 char b[16];
                 std::snprintf(b, sizeof b, "%x", h);
                 return std::string(b);
               }()).c_str());
}

TEST_F(Fonts, MeasuredWidthIsPaintedWidthInEveryFaceAndSize) {
  // "ab" painted, then "cd" where "ab" ends, gives the pixels of "abcd".
  for (const char* name : kFaces)
    for (int32_t points : {8, 12, 24})
      for (int32_t x_points : {points, points * 3 / 2}) {
        const FontHandle h = make(name, x_points * 16, points * 16);
        font_setcurrent(h);
        const int32_t y = 60 * 400;
        clear();
        ASSERT_TRUE(font_paint("abcd", 0, 4000, y).ok());
        const std::vector<uint32_t> whole = pixels();
        clear();
        ASSERT_TRUE(font_paint("ab", 0, 4000, y).ok());
        ASSERT_TRUE(font_paint("cd", 0, 4000 + measure("ab"), y).ok());
        EXPECT_EQ(pixels(), whole) << name << " " << x_points << "/" << points;
        EXPECT_EQ(measure("abcd"), measure("ab") + measure("cd"));
        EXPECT_GT(count_not(0xFFFFFF), 0);
        EXPECT_TRUE(font_delete(h).ok());
      }
}

TEST_F(Fonts, AFontWiderOrNarrowerThanHighIsStretched) {
  const FontHandle natural = make("Trinity.Medium", 192, 192), narrow = make("Trinity.Medium", 160, 192);
  font_setcurrent(natural);
  const int32_t wide = measure("Quillbase database");
  font_setcurrent(narrow);
  const int32_t slim = measure("Quillbase database");
  EXPECT_LT(slim, wide);
  EXPECT_NEAR(slim * 1.0 / wide, 10.0 / 12.0, 0.06);
  EXPECT_TRUE(font_delete(natural).ok());
  EXPECT_TRUE(font_delete(narrow).ok());
}

TEST_F(Fonts, ScanningFindsTheLongestFittingPrefixAtSplitPoints) {
  const FontHandle h = make("Corpus.Medium", 192, 192);  // monospaced: every character alike
  font_setcurrent(h);
  const int32_t one = measure("x");
  ASSERT_GT(one, 0);
  struct Case {
    const char* text;
    int32_t max;
    int32_t split;
    int32_t length, splits;
  };
  const Case cases[] = {
      {"one two three", 0x1000000, ' ', 13, 2},  // fits whole: the split characters in it
      {"one two three", one * 9, ' ', 7, 2},     // "one two" fits, "one two three" not
      {"one two three", one * 6, ' ', 3, 1},
      {"one  two", one * 5, ' ', 4, 2},          // a run of split characters counts each
      {"one two three", one * 5, -1, 5, 5},      // any character is a split point
      {"one two three", one * 13, -1, 13, 13},   // equal to the maximum still fits
      {"abc\x01" "def", 0x1000000, -1, 3, 3},    // printable text ends at a control character
      {"abcdef", 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    FontScanBlock b;
    b.string = c.text;
    b.width = c.max;
    b.split_char = c.split;
    b.limit = static_cast<int32_t>(std::strlen(c.text));
    ASSERT_TRUE(font_scan_string(&b).ok());
    EXPECT_EQ(b.limit, c.length) << c.text << " " << c.max;
    EXPECT_EQ(b.splits, c.splits) << c.text << " " << c.max;
    EXPECT_EQ(b.string, c.text + c.length);
    EXPECT_EQ(b.width, one * c.length);
  }
  // The caret goes to the nearest boundary; the middle of a character goes
  // after it.
  for (auto [width, at] : {std::pair{one * 2 + one / 2, 3}, {one * 2 + one / 2 - 1, 2}, {one * 2 + 1, 2},
                           {one * 100, 6}}) {
    FontScanBlock b;
    b.string = "abcdef";
    b.width = width;
    b.limit = 6;
    ASSERT_TRUE(font_find_caret(&b).ok());
    EXPECT_EQ(b.limit, at) << width;
  }
  int32_t box[4];
  ASSERT_TRUE(font_string_box("abcd", box).ok());
  EXPECT_EQ(box[2], one * 4);
  EXPECT_GT(box[3], 0);
  EXPECT_TRUE(font_delete(h).ok());
}

// What a scan must answer, found the slow way: every prefix of the
// printable text measured on its own.
struct ScanAnswer {
  int32_t length, width, splits;
};
ScanAnswer scan_by_prefixes(const FontBlock& font, const char* text, int32_t limit, int32_t max, int32_t split) {
  size_t n = 0;
  while (limit > 0 && n < static_cast<size_t>(limit) && static_cast<unsigned char>(text[n]) >= 32) ++n;
  auto width = [&](size_t k) { return font_pixels_to_millipoints(font_text_pixels(font, text, k)); };
  bool narrower = true;
  for (size_t k = 1; k <= n; ++k) narrower = narrower && width(k) < max;
  ScanAnswer a{0, 0, 0};
  if (narrower) {
    a.length = static_cast<int32_t>(n);
    a.width = width(n);
    a.splits = split == -1 ? a.length : static_cast<int32_t>(std::count(text, text + n, static_cast<char>(split)));
    return a;
  }
  for (size_t k = 0; k <= n; ++k) {
    const bool split_point = split == -1 ? k > 0 : k < n && static_cast<unsigned char>(text[k]) == split;
    if (!split_point || width(k) > max) continue;
    a.length = static_cast<int32_t>(k), a.width = width(k), ++a.splits;
  }
  return a;
}

// Each face, on screen and on a printed page, against every boundary width
// of each text: the scan answers what measuring each prefix answers.
TEST_F(Fonts, ScanningAnswersWhatMeasuringEachPrefixAnswers) {
  const char* const faces[] = {"Trinity.Medium", "Homerton.Medium", "Corpus.Medium", "Homerton.Bold", "Sidney"};
  const std::string long_text =
      "The quick brown fox jumps over the lazy dog, then naps beneath a tree until the evening comes round.";
  const std::string texts[] = {"",
                               "W",
                               " ",
                               "\x01",
                               "ab\x01" "cd",
                               "abc\tdef ghi",
                               "one two  three ",
                               " leading and trailing ",
                               "\xe9t\xe9 \xa0 caf\xe9\x7f",  // Latin-1 letters and DEL are printable
                               "eightchr" "eightchr" "\x1f" "after",
                               long_text,
                               long_text + "\n" + long_text};
  const int32_t splits[] = {-1, ' ', 'e', 'Z'};
  std::unique_ptr<ImageSurface> page = image_surface_create_page(600, 400, 300);
  ASSERT_NE(page, nullptr);
  for (bool printed : {false, true}) {
    if (printed) output_device_origin(page->device());
    for (const char* face : faces) {
      const FontHandle h = make(face, 192, 192);
      const FontBlock* font = font_block(h);
      ASSERT_NE(font, nullptr) << face;
      font_setcurrent(h);
      for (const std::string& text : texts) {
        const auto length = static_cast<int32_t>(text.size());
        // Every prefix's width and its neighbours, and the extremes.
        std::vector<int32_t> widths = {0, -1, INT32_MIN, INT32_MAX, 0x1000000};
        for (size_t k = 0; k <= text.size(); ++k) {
          const int32_t w = font_pixels_to_millipoints(font_text_pixels(*font, text.c_str(), k));
          widths.insert(widths.end(), {w - 1, w, w + 1});
        }
        for (int32_t limit : {length, length / 2, 1, 0, -3, INT32_MAX})
          for (int32_t split : splits)
            for (int32_t max : widths) {
              const ScanAnswer want = scan_by_prefixes(*font, text.c_str(), limit, max, split);
              FontScanBlock b;
              b.string = text.c_str();
              b.width = max;
              b.split_char = split;
              b.limit = limit;
              ASSERT_TRUE(font_scan_string(&b).ok());
              const std::string where = std::string(face) + (printed ? " printed" : " on screen") + " \"" + text +
                                        "\" limit " + std::to_string(limit) + " split " + std::to_string(split) +
                                        " width " + std::to_string(max);
              EXPECT_EQ(b.limit, want.length) << where;
              EXPECT_EQ(b.string, text.c_str() + want.length) << where;
              EXPECT_EQ(b.width, want.width) << where;
              EXPECT_EQ(b.splits, want.splits) << where;
            }
      }
      EXPECT_TRUE(font_delete(h).ok());
    }
    if (printed) output_device_end();
  }
}

// A scan reads no further than the prefix it can take: a line laid out
// from a long paragraph costs what it shows, not the rest of the paragraph
// (a frame of one long paragraph took time as the square of its text per
// key).  The text here ends at a page that cannot be read, and the limit
// runs far past it.
TEST_F(Fonts, ScanningReadsNoFurtherThanTheLineThatFits) {
  const FontHandle h = make("Corpus.Medium", 192, 192);
  font_setcurrent(h);
  const int32_t one = measure("x");
  ASSERT_GT(one, 0);
  const long page = sysconf(_SC_PAGESIZE);
  void* pages = mmap(nullptr, static_cast<size_t>(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  char* text = static_cast<char*>(pages);
  std::memset(text, 'a', static_cast<size_t>(page));
  for (long i = 5; i < page; i += 6) text[i] = ' ';
  ASSERT_EQ(mprotect(text + page, static_cast<size_t>(page), PROT_NONE), 0);
  for (int32_t split : {int32_t{' '}, int32_t{-1}}) {
    FontScanBlock b;
    b.string = text;
    b.width = one * 20;
    b.split_char = split;
    b.limit = 1 << 30;
    ASSERT_TRUE(font_scan_string(&b).ok());
    EXPECT_EQ(b.limit, split == ' ' ? 17 : 20);
  }
  FontScanBlock caret;
  caret.string = text;
  caret.width = one * 7 + one / 2;
  caret.limit = 1 << 30;
  ASSERT_TRUE(font_find_caret(&caret).ok());
  EXPECT_EQ(caret.limit, 8);
  munmap(pages, static_cast<size_t>(2 * page));
  EXPECT_TRUE(font_delete(h).ok());
}

TEST_F(Fonts, ColourChangesRecolourTheTextAndFillTheRubOutBoxInEachBackground) {
  const FontHandle h = make("Homerton.Bold", 384, 384);
  font_setcurrent(h);
  // Red on yellow, then blue on green.
  const std::string text = std::string("AB") + std::string("\x13\xFF\xFF\x00\xFF\x00\x00\x0E", 8) + "CD" +
                           std::string("\x13\x00\xFF\x00\x00\x00\xFF\x0E", 8) + "EF";
  // The box: from the text's start to well past its end, 60 OS units high.
  bbc_move(40, 40);
  bbc_move(700, 100);
  ASSERT_TRUE(font_paint_n(text.data(), text.size(), kPaintRubOut | kPaintOsUnits, 40, 50).ok());
  EXPECT_GT(count(0x00FFFF), 100);  // the yellow part of the box
  EXPECT_GT(count(0x00FF00), 100);  // the green part
  EXPECT_GT(count(0x0000FF), 20);   // red text
  EXPECT_GT(count(0xFF0000), 20);   // blue text
  // The start of the box (before the first change) has the text
  // background of before (white), and its end the last one (green).
  EXPECT_EQ(image_->pixel(21, height_ - 1 - 21), 0xFFFFFFu);
  EXPECT_EQ(image_->pixel(349, height_ - 1 - 21), 0x00FF00u);
  EXPECT_TRUE(font_delete(h).ok());
}

TEST_F(Fonts, AColourChangeCutShortEndsThePainting) {
  const FontHandle h = make("Homerton.Medium", 384, 384);
  font_setcurrent(h);
  const char cut[] = "AB\x13\xFF\xFF";  // the change runs into the end
  ASSERT_TRUE(font_paint_n(cut, 5, kPaintOsUnits, 40, 50).ok());
  const std::vector<uint32_t> with_cut = pixels();
  clear();
  ASSERT_TRUE(font_paint("AB", kPaintOsUnits, 40, 50).ok());
  EXPECT_EQ(pixels(), with_cut);
  PaintStringWalker walk("x\x13\x01\x02\x03\x04\x05\x06\x07y\x13\x01\x00", 14);
  PaintSegment s;
  ASSERT_TRUE(walk.next(&s));
  EXPECT_TRUE(s.colours);
  EXPECT_EQ(s.background, 0x03020100u);
  ASSERT_TRUE(walk.next(&s));
  EXPECT_EQ(std::string(s.text, s.length), "y");
  EXPECT_FALSE(s.colours);
  EXPECT_FALSE(walk.next(&s));
  EXPECT_TRUE(font_delete(h).ok());
}

TEST_F(Fonts, TransformedTextReadsUpwardsAndTheCaretLineInvertsItself) {
  const FontHandle h = make("Trinity.Medium", 384, 384);
  font_setcurrent(h);
  const int32_t up[4] = {0, 0x10000, -0x10000, 0};
  ASSERT_TRUE(font_paint_transformed("Upwards", kPaintOsUnits, 400, 20, up, 0x1000000).ok());
  // Inked pixels run up from the base point, within a glyph's height of it.
  int top = height_, left = width_, right = 0;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      if (image_->pixel(x, y) != 0xFFFFFF) top = std::min(top, y), left = std::min(left, x), right = std::max(right, x);
  EXPECT_LT(top, height_ - 1 - 10 - 60);
  EXPECT_GE(left, 200 - 30);
  EXPECT_LE(right, 200 + 10);  // the descent lies right of the base point
  const std::vector<uint32_t> before = pixels();
  ASSERT_TRUE(font_caret_line(0, 40, 0, 100, 20).ok());  // 20 pixels high, its top one left out
  EXPECT_EQ(count_not(0xFFFFFF), static_cast<int>(std::count_if(before.begin(), before.end(),
                                                                [](uint32_t p) { return p != 0xFFFFFF; })) + 19);
  ASSERT_TRUE(font_caret_line(0, 40, 0, 100, 20).ok());
  EXPECT_EQ(pixels(), before);
  EXPECT_TRUE(font_delete(h).ok());
}

TEST_F(Fonts, OnAPrintedPageFontsAreMadeAndMeasuredInThePrintersPixels) {
  std::unique_ptr<ImageSurface> page = image_surface_create_page(600, 400, 300);
  ASSERT_NE(page, nullptr);
  output_device_origin(page->device());
  const FontHandle h = make("Homerton.Medium", 192, 192);
  ASSERT_NE(font_block(h), nullptr);
  EXPECT_EQ(font_block(h)->logfont.height, -50);  // 12 points at 300 per inch
  EXPECT_EQ(font_block(h)->printer, 1u);
  font_setcurrent(h);
  const int64_t pixels = font_text_pixels(*font_block(h), "Quillbase", 9);
  EXPECT_EQ(measure("Quillbase"), pixels * 72000 / 300);
  EXPECT_TRUE(font_delete(h).ok());
  output_device_end();
}

TEST_F(Fonts, DrawFileTextIsMeasuredWithTheFontsOnceInstalled) {
  const DrawMetrics before = set_draw_metrics(DrawMetrics{});
  draw_metrics_install_fonts();
  DrawBox box;
  ASSERT_TRUE(draw_measure_text("Trinity.Medium", 192, 192, "abcd", &box));
  const FontHandle h = make("Trinity.Medium", 192, 192);
  font_setcurrent(h);
  EXPECT_EQ(box.x0, 0);
  EXPECT_EQ(box.x1, measure("abcd") / 400);
  EXPECT_LT(box.y0, 0);
  EXPECT_GT(box.y1, 0);
  const int32_t up[4] = {0, 0x10000, -0x10000, 0};
  DrawBox turned;
  ASSERT_TRUE(draw_measure_transformed_text("Trinity.Medium", 192, 192, 0, up, "abcd", &turned));
  EXPECT_EQ(turned.y1, measure("abcd"));  // the text runs up
  EXPECT_LT(turned.x0, 0);
  EXPECT_TRUE(font_delete(h).ok());
  set_draw_metrics(before);
}


}  // namespace
