// Opening a database: named on the command line, and through the start-up
// choice and the file dialogue; the database window owns the menu bar.
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace QB_FILE_NS {

TEST(OpenFile, AFileNamedOnTheCommandLineOpensInItsWindow) {
  e2e::Session s("open_command_line");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    const std::vector<std::string> titles = d.frame_titles();
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].rfind("People", 0), 0u) << titles[0];
    EXPECT_EQ(d.menu_bar_id(), 826);  // the record view's bar
    EXPECT_FALSE(d.dialogue_open());  // no start-up choice
    d.snapshot("open_command_line.png");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
}

TEST(OpenFile, TheStartUpChoiceOpensAnExistingDatabaseThroughTheFileDialogue) {
  e2e::Session s("open_startup_existing");
  const std::string file = s.make_database("Towns.qb1", "Town,County\nLeeds,Yorkshire\n");
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    // "Open an existing database" and "More files..." are chosen at first.
    d.press("OK");
    d.answer_file_dialogue(file);
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    EXPECT_EQ(d.frame_titles().at(0).rfind("Towns", 0), 0u);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
}

}  // namespace QB_FILE_NS
