// File > Passwords... opens the box that sets a password with the keyboard
// in its first password: what is typed at once lands there, hidden.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <string>

#include "e2e/harness.h"
#include "e2e/owner_password.h"

namespace QB_FILE_NS {

TEST(Passwords, TheSetPasswordBoxTakesWhatIsTypedAtOnce) {
  e2e::Session s("passwords_typed");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  std::string typed, shown;
  bool hidden = false;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("File > Passwords...");
    d.wait_dialogue("password");
    d.type("Secret1");
    d.settle();
    d.on_main([&] {
      auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      if (!box) return 0;
      typed = box->text().toStdString();
      shown = box->displayText().toStdString();
      hidden = box->echoMode() != QLineEdit::Normal;
      return 0;
    });
    d.snapshot("passwords_typed.png");
    d.press("Cancel");
    d.wait_until("the box closed", [] { return e2e::front_dialogue() == nullptr; });
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(typed, "Secret1");
  EXPECT_TRUE(hidden);
  EXPECT_EQ(shown.find("Secret"), std::string::npos) << shown;
}

// A file with a password named on the command line: the main window is
// up first, and the box that asks for the password stands over it, belongs
// to it and names the file; no empty database window shows behind it.
// The right password opens the file.
TEST(Passwords, TheLogInBoxNamesTheFileAndStandsOverTheMainWindow) {
  e2e::Session s("passwords_log_in");
  const std::string file = s.make_database("Secret.qb1", "Name,Town\nAnn,Leeds\n");
  ASSERT_NO_FATAL_FAILURE(e2e::give_owner_password(file, "Secret1"));
  std::string title;
  bool main_shown = false, owned = false, frame_shown = true;
  QPoint box_centre, main_centre;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    title = d.wait_dialogue("Password");
    d.settle();
    d.on_main([&] {
      QWidget* box = e2e::front_dialogue();
      QMainWindow* main = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMainWindow*>(top)) main = m;
      if (!box || !main) return 0;
      main_shown = main->isVisible();
      owned = box->windowHandle() && box->windowHandle()->transientParent() == main->windowHandle();
      box_centre = box->geometry().center();
      main_centre = main->geometry().center();
      frame_shown = false;
      for (QMdiSubWindow* f : main->findChildren<QMdiSubWindow*>())
        if (f->isVisible()) frame_shown = true;
      return 0;
    });
    d.snapshot("passwords_log_in.png");
    d.fill("1103", "Secret1");
    d.press("OK");
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    EXPECT_EQ(d.shown("Name"), "Ann");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(title, "Password for Secret.qb1");
  EXPECT_TRUE(main_shown) << "the box came before the main window";
  EXPECT_TRUE(owned) << "the box does not belong to the main window";
  EXPECT_LE(std::abs(box_centre.x() - main_centre.x()), 40) << box_centre.x() << " " << main_centre.x();
  EXPECT_LE(std::abs(box_centre.y() - main_centre.y()), 40) << box_centre.y() << " " << main_centre.y();
  EXPECT_FALSE(frame_shown) << "an empty database window showed behind the box";
}

}  // namespace QB_FILE_NS
