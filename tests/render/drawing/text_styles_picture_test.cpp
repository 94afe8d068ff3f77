// A picture of text for people to look at: the four families in four
// styles from 8 to 24 points, wide and narrow text, a coloured run on a
// rub-out box, and turned text, painted through text styles and the paint
// batch.  Written to <build>/pictures/text-styles.png; its pixels are
// checked by counts of exact colours where nothing is smoothed (the boxes)
// and of inked pixels where text is.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drawing_support.h"
#include "render/graphics/colours.h"
#include "render/graphics/desktop_services.h"
#include "render/fonts/font_measure.h"
#include "render/fonts/font_paint.h"
#include "render/fonts/fontbatch.h"
#include "render/fonts/fontmap.h"
#include "render/fonts/textstyle.h"

namespace QB_FILE_NS {

class TextStylesPicture : public drawingtest::ImageTest {
 protected:
  void SetUp() override {
    width_ = 900;
    height_ = 760;
    ImageTest::SetUp();
    render_install_desktop_services();
    fontbatch_release();
  }
  void TearDown() override {
    fontbatch_release();
    ImageTest::TearDown();
  }

  // Paints `text` in `style` with its baseline at (x, y) OS units through the
  // batch; answers the width in OS units.
  int32_t paint(TextStyle* style, const std::string& text, int32_t x, int32_t y, int slot = 0) {
    FontHandle h = 0;
    EXPECT_TRUE(textstyle_font_handle(style, &h).ok()) << style->name();
    char *w = nullptr, *limit = nullptr;
    EXPECT_TRUE(fontbatch_begin_run(h, kPaintOsUnits, x, y, nullptr, 0, 0, 0, 0, &w, &limit).ok());
    w = textstyle_emit_colours(style, slot, w);
    std::memcpy(w, text.data(), text.size());
    fontbatch_set_end(w + text.size());
    font_setcurrent(h);
    FontScanBlock b;
    b.string = text.c_str();
    b.width = 0x1000000;
    b.limit = static_cast<int32_t>(text.size());
    EXPECT_TRUE(font_scan_string(&b).ok());
    return b.width / 400;
  }
  // Inked pixels in a band of rows.
  int ink(int top, int bottom, int left = 0, int right = -1) const {
    if (right < 0) right = width_;
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += image_->pixel(x, y) != 0xFFFFFF;
    return n;
  }
  int32_t os_y(int pixel_row) const { return 2 * (height_ - 1 - pixel_row); }
};

TEST_F(TextStylesPicture, FamiliesStylesSizesColoursAndTurnedText) {
  const char* const families[] = {"Trinity", "Homerton", "Corpus", "Sidney"};
  const bool styles[4][2] = {{false, false}, {true, false}, {false, true}, {true, true}};
  const int32_t points[] = {8, 12, 16, 24};
  int row = 34;
  for (const char* family : families) {
    for (const auto& st : styles) {
      TextStyle style;
      ASSERT_TRUE(textstyle_copy(&style, nullptr).ok());
      const std::string name = fontmap_style_name(family, st[0], st[1]);
      ASSERT_TRUE(textstyle_set_name(&style, name.c_str()).ok());
      int32_t x = 20;
      x += paint(&style, name, x, os_y(row)) + 24;
      for (int32_t p : points) {
        TextStyle sized;
        ASSERT_TRUE(textstyle_copy(&sized, &style).ok());
        sized.x_size = sized.y_size = p * 16;
        x += paint(&sized, std::to_string(p) + "pt Abg", x, os_y(row)) + 24;
        ASSERT_TRUE(textstyle_release(&sized).ok());
      }
      ASSERT_TRUE(textstyle_release(&style).ok());
      row += 34;
    }
  }
  ASSERT_TRUE(fontbatch_flush().ok());
  // Every line has ink.
  for (int r = 34; r < row; r += 34) EXPECT_GT(ink(r - 26, r + 8), 200) << "line at " << r;

  // Wide and narrow: 16 points high, 24 and 10 wide.
  TextStyle wide;
  ASSERT_TRUE(textstyle_copy(&wide, nullptr).ok());
  ASSERT_TRUE(textstyle_set_name(&wide, "Homerton.Medium").ok());
  wide.x_size = 24 * 16;
  wide.y_size = 16 * 16;
  const int wide_row = row + 6;
  const int32_t wide_width = paint(&wide, "Wide 24/16", 20, os_y(wide_row));
  TextStyle narrow;
  ASSERT_TRUE(textstyle_copy(&narrow, &wide).ok());
  narrow.x_size = 10 * 16;
  const int32_t narrow_width = paint(&narrow, "Wide 24/16", 40 + wide_width, os_y(wide_row));
  EXPECT_GT(wide_width, narrow_width * 2);

  // A coloured run on a rub-out box: black on light blue, then white on red.
  TextStyle coloured;
  ASSERT_TRUE(textstyle_copy(&coloured, nullptr).ok());
  ASSERT_TRUE(textstyle_set_name(&coloured, "Trinity.Bold").ok());
  coloured.x_size = coloured.y_size = 20 * 16;
  coloured.paper_colour = 0xFFBB0000;
  coloured.text_colour = 0x00000000;
  FontHandle h = 0;
  ASSERT_TRUE(textstyle_font_handle(&coloured, &h).ok());
  const int run_row = wide_row + 44;
  const int32_t box[4] = {20, os_y(run_row + 10), 1700, os_y(run_row - 28)};
  char *w = nullptr, *limit = nullptr;
  ASSERT_TRUE(fontbatch_flush().ok());
  ASSERT_TRUE(fontbatch_begin_run(h, kPaintOsUnits | kPaintRubOut, 30, os_y(run_row), box, 0, 0, 0, 0, &w, &limit).ok());
  w = textstyle_emit_colours(&coloured, 0, w);
  const std::string first = "Paper of the style, ", second = "selected text on red";
  std::memcpy(w, first.data(), first.size());
  w += first.size();
  w = textstyle_emit_colours(&coloured, 2, w);
  std::memcpy(w, second.data(), second.size());
  fontbatch_set_end(w + second.size());
  ASSERT_TRUE(fontbatch_flush().ok());
  EXPECT_GT(count(0xFFBB00), 1000);  // light blue (blue FF, green BB)
  EXPECT_GT(count(0x0000FF), 1000);                        // red

  // Turned text on the right, reading upwards, in black again (the run
  // left its last colours as the text colours).
  colour_set_font_colours(0, 0xFFFFFF00, 0x00000000, 14);
  TextStyle turned;
  ASSERT_TRUE(textstyle_copy(&turned, nullptr).ok());
  turned.x_size = turned.y_size = 18 * 16;
  ASSERT_TRUE(textstyle_font_handle(&turned, &h).ok());
  font_setcurrent(h);
  const int32_t up[4] = {0, 0x10000, -0x10000, 0};
  ASSERT_TRUE(font_paint_transformed("Turned upwards", kPaintOsUnits, 2 * 880, os_y(height_ - 20), up, 0x1000000).ok());
  EXPECT_GT(ink(height_ - 230, height_ - 18, 855, 885), 150);

  for (TextStyle* s : {&wide, &narrow, &coloured, &turned}) ASSERT_TRUE(textstyle_release(s).ok());
  const std::string path = std::string(QB_PICTURES_OUT) + "/text-styles.png";
  EXPECT_TRUE(image_->save_png(path.c_str())) << path;
}

}  // namespace
