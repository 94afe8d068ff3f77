// File > Passwords... opens the box that sets a password with the keyboard
// in its first password: what is typed at once lands there, hidden.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include <string>

#include "e2e/harness.h"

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

}  // namespace QB_FILE_NS
