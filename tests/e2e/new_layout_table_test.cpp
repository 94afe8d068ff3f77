// View > New layout... makes a layout of the window's own table, and the
// box that asks for its name says which table that is.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

namespace QB_FILE_NS {

TEST(NewLayoutTable, TheNameBoxSaysWhichTableTheLayoutShows) {
  e2e::Session s("new_layout_table");
  const std::string file = s.make_database("Staff.qb1", "Name,Town\nAnn,Leeds\n");
  std::string asked;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("View > New layout...");
    d.wait_dialogue("New layout");
    d.settle();
    asked = d.dialogue_text();
    d.type("Cards");
    d.key(Qt::Key_Return);
    d.settle();
    EXPECT_TRUE(d.menu_has("View > Layouts > Cards"));
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  const std::string table = e2e::first_table(file);
  EXPECT_NE(asked.find("of table '" + table + "'"), std::string::npos) << asked;
}

}  // namespace QB_FILE_NS
