// The program's dialogue boxes open where the person is looking: centred
// over the main window, wholly on the screen, whatever place their
// templates name (Choices' would put it at the foot of the screen, the
// file's Info box at its right).  Opened from the menus and from keys, as a
// person opens them.  A box narrower than its title (the print box's
// "Print to PDF file: 1 page") grows to show it.  Each is the active
// window, so that the keys reach it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QMainWindow>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <functional>
#include <string>

#include "e2e/harness.h"

namespace QB_FILE_NS {

struct Placed {
  bool found = false;
  std::string title;
  QRect box, main, screen;
  int title_width = 0;  // the title's letters, bold as title bars show them
  bool active = false;  // the active window, which the keys reach
};

Placed front_box_place(e2e::Driver& d) {
  return d.on_main([] {
    Placed p;
    QWidget* box = e2e::front_dialogue();
    QMainWindow* main = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<QMainWindow*>(top); m && m->isVisible()) main = m;
    if (!box || !main || !box->screen()) return p;
    p.found = true;
    p.title = box->windowTitle().toStdString();
    p.box = box->frameGeometry();
    p.main = main->frameGeometry();
    p.screen = box->screen()->availableGeometry();
    QFont bold = QApplication::font();
    bold.setBold(true);
    p.title_width = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
    p.active = QApplication::activeWindow() == box;
    return p;
  });
}

// The box's middle lies within a title bar's height of the main window's,
// and the whole box on the screen.
void expect_centred(const Placed& p, const std::string& which) {
  ASSERT_TRUE(p.found) << which << ": no box or no main window";
  constexpr int kTolerance = 40;
  EXPECT_NEAR(p.box.center().x(), p.main.center().x(), kTolerance) << which << " " << p.title;
  EXPECT_NEAR(p.box.center().y(), p.main.center().y(), kTolerance) << which << " " << p.title;
  EXPECT_TRUE(p.screen.contains(p.box)) << which << " lies off the screen";
  // Wide enough for its title and the title bar's buttons: the window
  // manager does not cut the title short.
  EXPECT_GE(p.box.width(), p.title_width + 60) << which << " is narrower than its title \"" << p.title << "\"";
  EXPECT_TRUE(p.active) << which << " is not the active window";
}

struct BoxCase {
  const char* which;
  std::function<void(e2e::Driver&)> open;
  const char* title;
  std::function<void(e2e::Driver&)> close;
};

TEST(BoxPlaces, BoxesOpenCentredOverTheMainWindow) {
  e2e::Session s("box_places");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const BoxCase cases[] = {
      {"Choices from the menu", [](e2e::Driver& d) { d.menu("File > Choices..."); }, "Choices",
       [](e2e::Driver& d) { d.press("Cancel"); }},
      {"the file's Info from the menu", [](e2e::Driver& d) { d.menu("File > Info..."); }, "About this file",
       [](e2e::Driver& d) { d.key(Qt::Key_Escape); }},
      {"the file's Info from Ctrl+F1", [](e2e::Driver& d) { d.key(Qt::Key_F1, Qt::ControlModifier); },
       "About this file", [](e2e::Driver& d) { d.key(Qt::Key_Escape); }},
      {"the print box from Ctrl+P", [](e2e::Driver& d) { d.key(Qt::Key_P, Qt::ControlModifier); }, "Print to",
       [](e2e::Driver& d) { d.press_control("1118"); }},  // Cancel
  };
  Placed seen[std::size(cases)];
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    for (size_t i = 0; i < std::size(cases); ++i) {
      cases[i].open(d);
      d.wait_dialogue(cases[i].title);
      d.settle();
      seen[i] = front_box_place(d);
      cases[i].close(d);
      d.wait_until("the box closed", [] { return e2e::front_dialogue() == nullptr; });
      d.settle();
    }
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  for (size_t i = 0; i < std::size(cases); ++i) expect_centred(seen[i], cases[i].which);
}

}  // namespace QB_FILE_NS
