// The paint batch: one pending run painted when the next begins or on a
// flush, colour changes written only when the colours change, and a
// buffer that grows in steps of 1088 bytes with 64 bytes of room past its
// limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drawing_support.h"
#include "host/base/flex.h"
#include "host/text/messages.h"
#include "render/graphics/colours.h"
#include "render/fonts/fontbatch.h"
#include "render/fonts/font_measure.h"
#include "render/fonts/font_paint.h"

namespace QB_FILE_NS {

class FontBatch : public drawingtest::ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    fontbatch_release();
    ASSERT_TRUE(font_create("Homerton.Medium", 192, 192, 0, 0, &font_).ok());
  }
  void TearDown() override {
    fontbatch_release();
    font_delete(font_).ignore();
    ImageTest::TearDown();
  }
  // A run of `text` in the given colours.
  void run(const char* text, uint32_t bg, uint32_t fg, int32_t x, char** end = nullptr) {
    char *w = nullptr, *limit = nullptr;
    ASSERT_TRUE(fontbatch_begin_run(font_, kPaintOsUnits, x, 100, nullptr, 0, 0, 0, 0, &w, &limit).ok());
    w = fontbatch_colour_code(bg, fg, w);
    std::memcpy(w, text, std::strlen(text));
    w += std::strlen(text);
    fontbatch_set_end(w);
    if (end) *end = w;
  }
  FontHandle font_ = 0;
};

TEST_F(FontBatch, TheFirstRunAllocatesAStepAndAnswersALimitItsCapacityAway) {
  char *w = nullptr, *limit = nullptr;
  ASSERT_TRUE(fontbatch_begin_run(font_, 0, 0, 0, nullptr, 0, 0, 0, 0, &w, &limit).ok());
  EXPECT_EQ(fontbatch_block_size(), 1088);
  EXPECT_EQ(limit - w, 1024);
  // Growing keeps what was written and moves the limit a step past it.
  std::memset(w, 'x', 1024);
  w += 1024;
  ASSERT_TRUE(fontbatch_grow(&w, &limit).ok());
  EXPECT_EQ(fontbatch_block_size(), 1024 + 1088);
  EXPECT_EQ(limit - w, 1024);
  EXPECT_EQ(w[-1], 'x');
  fontbatch_set_end(w);
  EXPECT_EQ(fontbatch_end(), w);
  // Without memory the batch stays as it was.
  {
    FlexFailNext fail(1);
    EXPECT_STREQ(fontbatch_grow(&w, &limit).text(), msgs_lookup("flex2"));
  }
  EXPECT_EQ(fontbatch_block_size(), 1024 + 1088);
}

TEST_F(FontBatch, ARunIsPaintedWhenTheNextBeginsOrOnAFlush) {
  run("first", 0xFFFFFF00, 0x00000000, 20);
  EXPECT_TRUE(fontbatch_pending());
  EXPECT_EQ(count_not(0xFFFFFF), 0);  // not painted yet
  run("second", 0xFFFFFF00, 0x00000000, 300);
  const int after_first = count_not(0xFFFFFF);
  EXPECT_GT(after_first, 0);
  ASSERT_TRUE(fontbatch_flush().ok());
  EXPECT_FALSE(fontbatch_pending());
  EXPECT_GT(count_not(0xFFFFFF), after_first);
}

TEST_F(FontBatch, AColourChangeIsWrittenOnlyWhenTheColoursChange) {
  char* end = nullptr;
  run("red", 0xFFFFFF00, 0x0000FF00, 20, &end);
  EXPECT_EQ(fontbatch_end(), end);
  char *w = nullptr, *limit = nullptr;
  ASSERT_TRUE(fontbatch_begin_run(font_, kPaintOsUnits, 200, 100, nullptr, 0, 0, 0, 0, &w, &limit).ok());
  EXPECT_EQ(fontbatch_colour_code(0xFFFFFF00, 0x0000FF00, w), w);  // the same pair: nothing
  char* after = fontbatch_colour_code(0xFFFFFF00, 0x00FF0000, w);
  EXPECT_EQ(after - w, 8);
  EXPECT_EQ(w[0], 19);
  EXPECT_EQ(static_cast<unsigned char>(w[5]), 0xFF);  // green
  EXPECT_EQ(w[7], 14);
  fontbatch_set_end(w);  // an empty run
  ASSERT_TRUE(fontbatch_flush().ok());
  // After a flush the next change is always written.
  ASSERT_TRUE(fontbatch_begin_run(font_, kPaintOsUnits, 200, 100, nullptr, 0, 0, 0, 0, &w, &limit).ok());
  EXPECT_EQ(fontbatch_colour_code(0xFFFFFF00, 0x00FF0000, w) - w, 8);
  fontbatch_set_end(w);
  // A graphics colour is set once while it stays the same.
  int32_t number = -1;
  ASSERT_TRUE(fontbatch_set_colour(0x0000FF00, 0, 0, &number).ok());
  EXPECT_EQ(number, 0);
  graphics().fg_colour = 0x02123456;  // the batch does not look again
  ASSERT_TRUE(fontbatch_set_colour(0x0000FF00, 0, 0, &number).ok());
  EXPECT_EQ(graphics().fg_colour, 0x02123456u);
  EXPECT_EQ(fontbatch_colour_number(0x0000FF00), 0);
  ASSERT_TRUE(fontbatch_flush().ok());
  ASSERT_TRUE(fontbatch_set_colour(0x0000FF00, 0, 0, &number).ok());
  EXPECT_EQ(graphics().fg_colour, 0x020000FFu);
}

TEST_F(FontBatch, TwoRunsInTheSameColoursTakeTheColoursLeftByTheFirst) {
  run("AAA", 0xFFFFFF00, 0x0000FF00, 20);
  run("BBB", 0xFFFFFF00, 0x0000FF00, 300);  // no change written: still red
  ASSERT_TRUE(fontbatch_flush().ok());
  int red = 0;
  for (int x = 140; x < width_; ++x)
    for (int y = 0; y < height_; ++y) red += image_->pixel(x, y) == 0x0000FF;
  EXPECT_GT(red, 10);
}

TEST_F(FontBatch, ARunLongerThanTheLimitGrowsWhileItIsWrittenAndIsPaintedWhole) {
  char *w = nullptr, *limit = nullptr;
  ASSERT_TRUE(fontbatch_begin_run(font_, kPaintOsUnits, 0, 100, nullptr, 0, 0, 0, 0, &w, &limit).ok());
  std::string written;
  for (int i = 0; i < 3000; ++i) {
    if (w >= limit) { ASSERT_TRUE(fontbatch_grow(&w, &limit).ok()); }
    *w++ = static_cast<char>('a' + i % 26);
    written += static_cast<char>('a' + i % 26);
  }
  fontbatch_set_end(w);
  EXPECT_GE(fontbatch_block_size(), 3000 + 64);
  // Painted whole: the ink reaches the image's right edge.
  ASSERT_TRUE(fontbatch_flush().ok());
  int ink_right = 0;
  for (int y = 0; y < height_; ++y) ink_right += image_->pixel(width_ - 3, y) != 0xFFFFFF;
  EXPECT_GT(ink_right, 0);
}

}  // namespace
