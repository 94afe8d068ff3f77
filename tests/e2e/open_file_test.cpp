// Opening a database: named on the command line, and through the start-up
// choice and the file dialogue; the database window owns the menu bar.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>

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

// The opened window paints its record: the field's text shows on the page
// (a first update while the window was being placed once left the page's
// background over every frame).
TEST(OpenFile, TheOpenedWindowShowsTheRecordsText) {
  e2e::Session s("open_paints_record");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    const QImage shot(QString::fromStdString(d.snapshot("open_paints_record.png")));
    ASSERT_FALSE(shot.isNull());
    // Dark pixels of text right of the record tools (x > 140), in the top
    // part of the page where the frames stand.
    int dark = 0;
    for (int y = 50; y < std::min(shot.height(), 250); ++y)
      for (int x = 140; x < shot.width(); ++x)
        if (qGray(shot.pixel(x, y)) < 96) ++dark;
    EXPECT_GT(dark, 40) << "no text painted on the page";
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
}

}  // namespace QB_FILE_NS
