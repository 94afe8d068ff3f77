// Windows and boxes that are made again behind the person's back stay as
// they were: a record window saved in place still shows its record, and a
// box opened from a menu opens again after Escape closed it with the menus.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <string>

#include "desktop/core/wimp_calls.h"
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


// The list of a table longer than its window scrolls with the mouse wheel
// (a database window shows no scroll bar), and the picture moves with it:
// the rows drawn before are moved up, not left where they were with only
// the uncovered strip drawn anew.
TEST(RedrawnWindows, TheWheelScrollsAListAndItsPictureMovesWithIt) {
  e2e::Session s("redrawn_wheel");
  std::string csv = "Name,Town\n";
  for (int i = 0; i < 80; ++i) csv += "Person" + std::to_string(i) + ",Town" + std::to_string(i) + "\n";
  const std::string file = s.make_database("Many.qb1", csv);
  int32_t top = 0, down = 0, back = 0;
  int mismatched = -1, restored = -1;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F10, Qt::ControlModifier);
    d.wait_until("the list", [] { return e2e::active_view_kind() == 2; });
    d.settle();
    auto scroll_y = [] {
      WindowState st;
      return wimp_get_window_state(e2e::active_handle(), &st) ? 0 : st.scroll_y;
    };
    auto picture = [] {
      HostWindow* host = window_host(e2e::active_handle());
      QWidget* shown = host ? qt_host_widget(host) : nullptr;
      return shown ? shown->grab().toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
    };
    top = d.on_main(scroll_y);
    const QImage before = d.on_main(picture);
    const WindowHandle h = d.on_main([] { return e2e::active_handle(); });
    d.wheel_window(h, 300, -200, -2);
    d.wait_until("the list scrolled", [&] { return scroll_y() != top; });
    d.settle();
    down = d.on_main(scroll_y);
    const QImage after = d.on_main(picture);
    d.snapshot("wheel_down.png");
    // Each row of the page right of the tool column is the row drawn
    // before, moved up by the distance scrolled.
    const int shift = (top - down) / 2;
    mismatched = 0;
    for (int y = 0; y + shift < before.height() && y < after.height(); y += 3)
      for (int x = 200; x < std::min(before.width(), 800); x += 3)
        if (after.pixel(x, y) != before.pixel(x, y + shift)) ++mismatched;
    d.wheel_window(h, 300, -200 + (down - top), 2);
    d.wait_until("the list back at its top", [&] { return scroll_y() == top; });
    d.settle();
    back = d.on_main(scroll_y);
    const QImage again = d.on_main(picture);
    restored = 0;
    for (int y = 0; y < std::min(before.height(), again.height()); y += 3)
      for (int x = 200; x < std::min(before.width(), 800); x += 3)
        if (again.pixel(x, y) != before.pixel(x, y)) ++restored;
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_LT(down, top) << "the wheel did not scroll the list";
  EXPECT_EQ(back, top);
  // The current record's mark and the caret may differ; the rows may not.
  EXPECT_LT(mismatched, 40) << "the picture did not move with the list";
  EXPECT_LT(restored, 40) << "the list is not drawn as it was after scrolling back";
}

}  // namespace QB_FILE_NS
