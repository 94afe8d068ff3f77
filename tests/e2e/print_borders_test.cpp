// The "Print borders" choice (off by default), set in File > Choices while a
// layout is designed: the page's printable area is outlined over the
// layout, in the design window's own picture; set off again, the outline
// goes.
#include <gtest/gtest.h>

#include <string>

#include <QImage>

#include "e2e/harness.h"

namespace QB_FILE_NS {

// The pixels of the outline's grey (0xA0A0A0, within 8 a channel) in a
// picture of the main window.
int outline_pixels(const std::string& png) {
  QImage picture(QString::fromStdString(png));
  int n = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb p = picture.pixel(x, y);
      n += std::abs(qRed(p) - 0xA0) <= 8 && std::abs(qGreen(p) - 0xA0) <= 8 && std::abs(qBlue(p) - 0xA0) <= 8;
    }
  return n;
}

void toggle_print_borders(e2e::Driver& d) {
  d.menu("File > Choices...");
  d.wait_dialogue("Choices");
  d.press_control("1124");  // "Print borders"
  d.press("Set");
  d.settle();
  if (d.dialogue_open()) d.press("Cancel");
  d.settle();
}

TEST(Choices, PrintBordersOutlineThePrintableAreaInDesign) {
  e2e::Session s("choices_print_borders");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  int before = -1, on = -1, off = -1;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F5);
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    before = outline_pixels(d.snapshot("borders_before.png"));
    toggle_print_borders(d);
    on = outline_pixels(d.snapshot("borders_on.png"));
    toggle_print_borders(d);
    off = outline_pixels(d.snapshot("borders_off.png"));
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  // The outline runs round the printable part of the page: hundreds of
  // pixels of its grey more than without it.
  EXPECT_GT(on, before + 400) << "before " << before << ", on " << on;
  EXPECT_LE(off, before + 20) << "before " << before << ", off again " << off;
}

}  // namespace QB_FILE_NS
