// Glyph runs through the painter device: text stretched very wide and turned
// or mirrored once made the host's rasteriser overflow, after which its glyph
// cache copied from a bitmap that was never made.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <memory>

#include "platform/host_font.h"
#include "platform/qt/application.h"
#include "platform/qt/painter_device.h"

namespace QB_FILE_NS {

struct GlyphCase {
  int32_t pixel_height;
  int32_t stretch;
  int32_t angle;  // tenths of a degree
  bool mirrored;
};

// Pixels that are not white.
int ink(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) != qRgb(255, 255, 255);
  return count;
}

QImage draw(const HostFont& font, const GlyphCase& c, int width, int height, int x, int y) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PainterDevice dc(&painter, QRegion(0, 0, width, height));
  const char* text = "Wide text";
  int32_t offsets[9], at = 0;
  for (int i = 0; i < 9; ++i) offsets[i] = at, at += font.advances()[static_cast<unsigned char>(text[i])];
  if (c.mirrored)
    dc.draw_glyphs_mirrored(font, x, y, text, offsets, 9, 0x000000, c.angle);
  else
    dc.draw_glyphs(font, x, y, text, offsets, 9, 0x000000, c.angle);
  painter.end();
  return image;
}

TEST(PainterGlyphs, WideTurnedAndMirroredTextDrawsWithoutFailing) {
  ASSERT_NE(qt_application(), nullptr);
  const GlyphCase cases[] = {
      {59, 4000, -1799, true},  // the case that failed: nearly half a turn, mirrored
      {59, 4000, -1799, false}, {59, 3000, 450, false}, {59, 4000, 0, true},
      {20, 100, -1799, true},   // ordinary text keeps the cached glyphs
      {63, 1500, 300, false},
  };
  for (const GlyphCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pixel_height << " px, stretch " << c.stretch << ", angle " << c.angle
                                    << (c.mirrored ? ", mirrored" : ""));
    HostFontRequest request;
    request.face = "Nimbus Roman";
    request.pixel_height = c.pixel_height;
    request.stretch = c.stretch;
    const std::unique_ptr<HostFont> font = host_font_create(request);
    ASSERT_TRUE(font) << "Nimbus Roman comes from scripts/deps.sh (fonts-urw-base35)";
    // Drawn from the middle so the text shows whichever way it turns.
    EXPECT_GT(ink(draw(*font, c, 400, 300, 200, 150)), 50);
  }
}

// Outlines put the letters where cached glyphs would: on the same baseline,
// spaced by the same advances.
TEST(PainterGlyphs, OutlinedTextLandsWhereCachedTextWould) {
  ASSERT_NE(qt_application(), nullptr);
  HostFontRequest narrow, wide;
  narrow.face = wide.face = "Nimbus Roman";
  narrow.pixel_height = wide.pixel_height = 40;
  narrow.stretch = 1200;  // 480 px: cached
  wide.stretch = 1400;    // 560 px: outlined
  const std::unique_ptr<HostFont> a = host_font_create(narrow), b = host_font_create(wide);
  ASSERT_TRUE(a && b) << "Nimbus Roman comes from scripts/deps.sh (fonts-urw-base35)";
  const QImage cached = draw(*a, {40, 1200, 0, false}, 3000, 80, 10, 50);
  const QImage outlined = draw(*b, {40, 1400, 0, false}, 3000, 80, 10, 50);
  // Both sit on the same baseline, and the line's length grows with the stretch.
  auto last_ink_column = [](const QImage& image) {
    for (int x = image.width() - 1; x >= 0; --x)
      for (int y = 0; y < image.height(); ++y)
        if (qGray(image.pixel(x, y)) < 128) return x;
    return -1;
  };
  auto lowest_ink_row = [](const QImage& image) {
    for (int y = image.height() - 1; y >= 0; --y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 128) return y;
    return -1;
  };
  EXPECT_NEAR((last_ink_column(outlined) - 10) / double(last_ink_column(cached) - 10), 1400.0 / 1200, 0.03);
  EXPECT_NEAR(lowest_ink_row(cached), lowest_ink_row(outlined), 2);
  EXPECT_GT(ink(outlined), ink(cached));  // wider letters, more ink
}

}  // namespace QB_FILE_NS
