// The Save CSV box: a whole path typed into its name and Return writes the
// file there at once (Return is the box's Save); a bare name and Return go
// on to the file dialogue.  Read back from the file written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>

#include <fstream>
#include <sstream>
#include <string>

#include "e2e/harness.h"

namespace QB_FILE_NS {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SaveBoxPath, ReturnAfterAWholePathWritesTheFileThere) {
  e2e::Session s("save_box_path");
  const std::string file = s.make_database("People", "Name,Town\nAnn,Leeds\nBob,York\n");
  const std::string typed = s.path("typed.csv"), chosen = s.path("chosen.csv");
  bool dialogue_for_path = true, dialogue_for_leaf = false;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("File > Export > CSV");
    d.wait_dialogue("Save CSV");
    d.fill("1101", typed);
    d.key(Qt::Key_Return);
    d.settle();
    dialogue_for_path = d.on_main([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
    d.wait_until("the box closed", [] { return e2e::front_dialogue() == nullptr; });
    // A bare name: the file dialogue asks where.
    d.menu("File > Export > CSV");
    d.wait_dialogue("Save CSV");
    d.fill("1101", "chosen.csv");
    d.key(Qt::Key_Return);
    d.wait_until("the file dialogue", [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
    dialogue_for_leaf = true;
    d.answer_file_dialogue(chosen);
    d.wait_until("the box closed", [] { return e2e::front_dialogue() == nullptr; });
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(dialogue_for_path);
  EXPECT_TRUE(dialogue_for_leaf);
  const std::string csv = "Name,Town\r\n\"Ann\",\"Leeds\"\r\n\"Bob\",\"York\"\r\n";
  EXPECT_EQ(contents(typed), csv);
  EXPECT_EQ(contents(chosen), csv);
}

}  // namespace QB_FILE_NS
