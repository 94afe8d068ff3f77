// Keys reach the window again once a box opened over it is closed with
// Escape: the zoom box (F11), the print box (Ctrl+P), the go-to box
// (Ctrl+G).  The caret's frame takes what is typed next, without a click,
// and the value typed is in the file afterwards.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

namespace QB_FILE_NS {

struct BoxCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers modifiers;
  const char* title;  // part of the box's title
};

std::ostream& operator<<(std::ostream& out, const BoxCase& c) { return out << c.name; }

class BoxFocus : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxFocus, EscapeGivesTheKeysBackToTheWindowInFront) {
  const BoxCase& c = GetParam();
  e2e::Session s(std::string("box_focus_") + c.name);
  const std::string file = s.make_database("People", "Name,Town\nAnn,Leeds\nBob,York\n");
  std::string where;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.click_frame_along("Name", 0.99);  // the caret after "Ann"
    d.settle();
    d.key(c.key, c.modifiers);
    d.wait_dialogue(c.title);
    d.key(Qt::Key_Escape);
    d.wait_until("the box closed", [] { return e2e::front_dialogue() == nullptr; });
    d.settle();
    where = d.input_report();
    d.type("ie");
    d.key(Qt::Key_Return);  // stored, on to the next frame
    d.settle();
    d.key(Qt::Key_S, Qt::ControlModifier);
    d.settle();
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(e2e::stored_cell(file, "1", "Name"), "Annie") << where;
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxFocus,
    ::testing::Values(BoxCase{"zoom", Qt::Key_F11, Qt::NoModifier, "Zoom"},
                      BoxCase{"print", Qt::Key_P, Qt::ControlModifier, "Print"},
                      BoxCase{"go_to", Qt::Key_G, Qt::ControlModifier, "record"}),
    [](const ::testing::TestParamInfo<BoxCase>& i) { return std::string(i.param.name); });

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// With no frame holding the caret, the window's own keys work again once
// the box is gone: F7 makes the chart of the records.
TEST_P(BoxFocus, EscapeLeavesTheWindowsKeysWorkingWithoutACaret) {
  const BoxCase& c = GetParam();
  e2e::Session s(std::string("box_focus_keys_") + c.name);
  const std::string file = s.make_database("People", "Name,Age\nAnn,30\nBob,40\n");
  std::string where;
  size_t frames = 0;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(c.key, c.modifiers);
    d.wait_dialogue(c.title);
    d.key(Qt::Key_Escape);
    d.wait_until("the box closed", [] { return e2e::front_dialogue() == nullptr; });
    d.settle();
    where = d.input_report();
    d.key(Qt::Key_F7);
    d.settle();
    frames = d.frame_titles().size();
    d.menu("File > Exit");
    while (d.dialogue_open()) {
      d.press("Discard");
      d.settle();
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(frames, 2u) << "the graph window opens beside the database's: " << where;
}

}  // namespace QB_FILE_NS
