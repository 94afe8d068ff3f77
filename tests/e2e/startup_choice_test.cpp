// The start-up choice: a blank database, one made from an example, or an
// existing one; one choice ticked at a time, and OK does what is ticked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QRadioButton>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace QB_FILE_NS {

// The ticked choices of the start-up box, by their object names.
std::vector<std::string> ticked(e2e::Driver& d) {
  return d.on_main([] {
    std::vector<std::string> names;
    if (QWidget* box = e2e::front_dialogue())
      for (QRadioButton* r : box->findChildren<QRadioButton*>())
        if (r->isChecked()) names.push_back(r->objectName().toStdString());
    return names;
  });
}

TEST(StartUpChoice, OneChoiceIsTickedAtATime) {
  e2e::Session s("startup_ticks");
  s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    EXPECT_EQ(ticked(d), (std::vector<std::string>{"1221"}));  // open an existing database
    for (const char* choice : {"1219", "1220", "1221", "1219"}) {
      d.press_control(choice);
      EXPECT_EQ(ticked(d), (std::vector<std::string>{choice}));
    }
    d.press("Cancel");
    d.wait_until("the box to close", [] { return e2e::front_dialogue() == nullptr; });
    EXPECT_EQ(d.on_main([] { return e2e::document_windows(); }), 0);
    d.menu_by_keys("File > Exit");
  });
}

// Escape in the start-up box leaves the main window with no database
// window in it: its keys still work (Ctrl+O offers a file to open).
TEST(StartUpChoice, EscapeLeavesTheMainWindowsKeysWorking) {
  e2e::Session s("startup_escape_keys");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    d.key(Qt::Key_Escape);
    d.wait_until("the box to close", [] { return e2e::front_dialogue() == nullptr; });
    d.key(Qt::Key_O, Qt::ControlModifier);
    d.answer_file_dialogue(file);
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    EXPECT_NE(d.frame_titles().at(0).find("People"), std::string::npos) << d.frame_titles().at(0);
  });
  EXPECT_EQ(status, 0);
}

TEST(StartUpChoice, BlankMakesAnUntitledDatabase) {
  e2e::Session s("startup_blank");
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    d.press("Blank database");
    d.press("OK");
    d.wait_until("a database window", [] { return e2e::active_window() != nullptr; });
    EXPECT_FALSE(d.dialogue_open()) << "no file dialogue for a blank database";
    EXPECT_EQ(d.menu_bar_id(), 826);
    d.snapshot("startup_blank.png");
  });
  EXPECT_EQ(status, 0);
}

TEST(StartUpChoice, ExampleOpensATemplateFromTheExamplesFolder) {
  e2e::Session s("startup_example");
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    d.press("Example database");
    d.press("OK");
    // The file dialogue opens in the examples folder.
    d.answer_file_dialogue("Contacts.qbt");
    d.wait_until("the example's window", [] { return e2e::active_window() != nullptr; });
    EXPECT_NE(d.frame_titles().at(0).find("Contacts"), std::string::npos) << d.frame_titles().at(0);
    d.snapshot("startup_example.png");
  });
  EXPECT_EQ(status, 0);
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A database saved for the first time goes to the recent files: the File
// menu lists it, and so does the start-up box's "Open an existing
// database" (shown again by File > New...).
TEST(StartUpChoice, ADatabaseSavedIsAmongTheRecentFiles) {
  e2e::Session s("startup_recent_saved");
  const std::string file = s.path("Saved.qb1");
  std::vector<std::string> menu, listed;
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    d.press("Blank database");
    d.press("OK");
    d.wait_until("a database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_S, Qt::ControlModifier);
    d.wait_dialogue("Save as");
    d.answer_file_dialogue(file);
    d.wait_until("the file saved", [] { return !e2e::front_dialogue(); });
    d.settle();
    menu = d.menu_texts("File");
    d.menu("File > New...");
    d.wait_until("the start-up box", [] { return e2e::front_dialogue() != nullptr; });
    d.settle();
    listed = d.on_main([] {
      std::vector<std::string> items;
      if (QWidget* box = e2e::front_dialogue())
        for (QListWidget* list : box->findChildren<QListWidget*>())
          for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
      return items;
    });
    d.press("Cancel");
    d.settle();
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  auto has_saved = [](const std::vector<std::string>& texts) {
    return std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
      return t.size() >= 9 && t.compare(t.size() - 9, 9, "Saved.qb1") == 0;
    });
  };
  EXPECT_TRUE(has_saved(menu)) << ::testing::PrintToString(menu);
  EXPECT_TRUE(has_saved(listed)) << ::testing::PrintToString(listed);
}

}  // namespace QB_FILE_NS
