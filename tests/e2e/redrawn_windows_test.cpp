// Windows and boxes that are made again behind the person's back stay as
// they were: a record window saved in place still shows its record, and a
// box opened from a menu opens again after Escape closed it with the menus.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <string>

#include "desktop/core/window.h"
#include "e2e/harness.h"
#include "platform/qt/host_window_qt.h"

namespace QB_FILE_NS {

struct PageInk {
  int white = 0;  // the page's ground
  int dark = 0;   // the letters of the record
};

// What the page shows right of the tool column, in the top of the active
// record window: a page that is not drawn shows only the desktop's grey.
PageInk page_ink() {
  PageInk ink;
  HostWindow* host = window_host(e2e::active_handle());
  QWidget* shown = host ? qt_host_widget(host) : nullptr;
  if (!shown) return ink;
  const QImage picture = shown->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < std::min(picture.height(), 200); ++y)
    for (int x = 200; x < std::min(picture.width(), 800); ++x) {
      const QRgb c = picture.pixel(x, y);
      if ((c & 0xFFFFFF) == 0xFFFFFF) ++ink.white;
      else if (qGray(c) < 100) ++ink.dark;
    }
  return ink;
}

TEST(RedrawnWindows, SavingInPlaceKeepsTheRecordOnThePage) {
  e2e::Session s("redrawn_save");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  PageInk before, after;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    before = d.on_main(page_ink);
    const WindowHandle first = d.on_main([] { return e2e::active_handle(); });
    // Ctrl+S writes the layouts in place; the window is made again.
    d.key(Qt::Key_S, Qt::ControlModifier);
    d.wait_until("the window made again", [&] { return e2e::active_handle() != 0 && e2e::active_handle() != first; });
    d.settle();
    after = d.on_main(page_ink);
    d.snapshot("after_save.png");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_GT(before.white, 1000);
  EXPECT_GT(before.dark, 20);
  // Before the mend the page was left the desktop's grey, with no record.
  EXPECT_GT(after.white, before.white / 2) << "the page is not drawn after the save";
  EXPECT_GT(after.dark, before.dark / 2) << "the record is not drawn after the save";
  const std::string records = e2e::records_of(file, "People qb1");
  EXPECT_NE(records.find("\tAnn\tLeeds\n"), std::string::npos) << records;
  EXPECT_NE(records.find("\tBob\tYork\n"), std::string::npos) << records;
}

// The file's Info box is a box of the menus: Escape closes it with them, and
// the next File > Info... opens it again (it said "BadHandle").
TEST(RedrawnWindows, TheInfoBoxOpensAgainAfterEscapeClosedIt) {
  e2e::Session s("redrawn_info");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  std::string second;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    for (int round = 0; round < 3; ++round) {
      d.menu("File > Info...");
      const std::string title = d.wait_dialogue("About this file");
      if (round == 1) second = title + "|" + d.dialogue_text();
      d.key(Qt::Key_Escape);
      d.wait_until("the box closed", [] { return e2e::front_dialogue() == nullptr; });
      d.settle();
    }
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(second.find("About this file"), std::string::npos) << second;
  EXPECT_EQ(second.find("BadHandle"), std::string::npos) << second;
}

}  // namespace QB_FILE_NS
