// The program's icons: each kind its own colour on the same page, at the
// size asked for, the rest of the square transparent.
#include "shell/app/frame_icons.h"

#include <gtest/gtest.h>

#include <QColor>

namespace QB_FILE_NS {

TEST(FrameIcons, EachKindHasItsColourAtEverySize) {
  const struct {
    int id;
    QRgb line;
  } cases[] = {{128, qRgb(0x80, 0x30, 0xA0)},
               {129, qRgb(0x20, 0x60, 0xC0)},
               {130, qRgb(0x20, 0xA0, 0x40)},
               {131, qRgb(0xC0, 0x80, 0x20)},
               {7, qRgb(0x80, 0x30, 0xA0)}};  // any other: the program's
  for (int size : {32, 64, 128}) {
    for (const auto& c : cases) {
      const QImage image = frame_icon_image(c.id, size);
      ASSERT_EQ(image.width(), size);
      ASSERT_EQ(image.height(), size);
      // The middle of the first line, the page's white beside it, and the
      // corner outside the page.
      const double s = size / 32.0;
      EXPECT_EQ(image.pixel(int(16 * s), int(13.5 * s)), c.line | 0xFF000000u) << c.id << " " << size;
      EXPECT_EQ(image.pixel(int(16 * s), int(9 * s)), qRgb(255, 255, 255)) << c.id;
      EXPECT_EQ(qAlpha(image.pixel(0, size - 1)), 0) << c.id;
    }
  }
}

}  // namespace QB_FILE_NS
