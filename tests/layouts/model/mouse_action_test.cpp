// Mouse-event actions: which section a click runs, the button words that
// start nothing, the event mask, and the text operations that make, change
// and free an action.
#include <gtest/gtest.h>

#include <string>

#include "language/scripts/language_services.h"
#include "language/scripts/script_host.h"
#include "layouts/model/mouse_action.h"

namespace QB_FILE_NS {

// ClickMenu fails on purpose (a division by zero), so that a test sees
// which section ran; ClickLeft only beeps.
const char* kScript =
    "On ClickMenu\n"
    "  Dim x As Integer\n"
    "  x = 1 Div 0\n"
    "On ClickLeft\n"
    "  Beep\n";

class MouseActions : public ::testing::Test {
 protected:
  void SetUp() override {
    language_install_services();
    const char* text = kScript;
    ASSERT_TRUE(action_get_set(&action_, &text, 0).ok());
  }
  void TearDown() override { action_release(&action_, Err()).ignore(); }
  // Dispatches a click with the button word: "ran", "not run" or the error.
  std::string click(uint32_t buttons) {
    const int32_t pointer[5] = {100, 200, int32_t(buttons), 0, 0};
    int claimed = 0;
    Err e = action_dispatch(action_, nullptr, nullptr, nullptr, nullptr, 100, 200, pointer, &claimed);
    if (e) return e.text();
    return claimed ? "ran" : "not run";
  }
  MouseAction* action_ = nullptr;
};

TEST_F(MouseActions, AClickRunsTheSectionOfItsEvent) {
  EXPECT_EQ(click(kEventClickMenu), "Run time error:Division by Zero");
  EXPECT_EQ(click(kEventClickLeft), "ran");
  // A Select double click falls back to ClickLeft; Adjust has no section.
  EXPECT_EQ(click(kEventDoubleClickLeft), "ran");
  EXPECT_EQ(click(kEventClickRight), "not run");
  EXPECT_EQ(click(kEventDoubleClickRight), "not run");
  EXPECT_EQ(action_->refs, 1);
}

TEST_F(MouseActions, ButtonWordsOutsideTheEventBitsAndAnEmptyMaskRunNothing) {
  for (uint32_t buttons : {0u, 8u, 8u | kEventClickLeft, 0x1000u | kEventClickLeft, 32u})
    EXPECT_EQ(click(buttons), "not run") << buttons;
  action_->event_mask = 0;
  EXPECT_EQ(click(kEventClickLeft), "not run");
  action_->event_mask = kEventClickMenu;
  EXPECT_EQ(click(kEventClickLeft), "not run");
  EXPECT_EQ(click(kEventClickMenu), "Run time error:Division by Zero");
}

TEST_F(MouseActions, AChangedTextIsCompiledAgain) {
  EXPECT_EQ(click(kEventClickLeft), "ran");
  const char* more = "On DragLeft\n  Beep\n";
  ASSERT_TRUE(action_get_set(&action_, &more, 1).ok());
  EXPECT_EQ(click(kEventDragLeft), "ran");
  const char* text = nullptr;
  ASSERT_TRUE(action_get_set(&action_, &text, 2).ok());
  EXPECT_EQ(std::string(text), std::string(kScript) + more);
}

TEST_F(MouseActions, AnEmptyTextFreesTheActionAndCopiesCompareByText) {
  MouseAction* copy = nullptr;
  ASSERT_TRUE(action_new(&copy, action_).ok());
  EXPECT_TRUE(action_equal(copy, action_));
  const char* one = "x";
  ASSERT_TRUE(action_get_set(&copy, &one, 1).ok());
  EXPECT_FALSE(action_equal(copy, action_));
  EXPECT_FALSE(action_equal(nullptr, action_));
  ASSERT_TRUE(action_release(&copy, Err()).ok());
  // Replacing by an empty text frees the action and clears the anchor.
  const char* empty = "";
  ASSERT_TRUE(action_get_set(&action_, &empty, 0).ok());
  EXPECT_EQ(action_, nullptr);
  const char* text = nullptr;
  ASSERT_TRUE(action_get_set(&action_, &text, 2).ok());
  EXPECT_STREQ(text, "");
  // Appending nothing to no action makes none.
  ASSERT_TRUE(action_get_set(&action_, &empty, 1).ok());
  EXPECT_EQ(action_, nullptr);
}

// The run holds a reference of its own: a section that lets go of the
// action (its frame deleted by the script, say) finishes, and the action
// goes with the run's reference.
MouseAction** g_releasing = nullptr;

TEST_F(MouseActions, AnActionReleasedDuringItsRunSurvivesIt) {
  const ScriptHost before = script_host();
  ScriptHost host = before;
  g_releasing = &action_;
  host.beep = [] { return action_release(g_releasing, Err()); };
  language_set_script_host(host);
  EXPECT_EQ(action_->refs, 1);
  EXPECT_EQ(click(kEventClickLeft), "ran");
  EXPECT_EQ(action_, nullptr) << "released by the section";
  language_set_script_host(before);
  g_releasing = nullptr;
}

TEST(MouseActionNames, OnlyTheSevenEventBitsHaveNames) {
  const char* expected[11] = {"DoubleClickRight", "ClickMenu", "DoubleClickLeft", "", "DragRight", "",
                              "DragLeft",         "",          "ClickRight",      "", "ClickLeft"};
  for (int bit = 0; bit < 11; ++bit) EXPECT_STREQ(action_event_name(bit), expected[bit]) << bit;
  EXPECT_STREQ(action_event_name(11), "");
  EXPECT_STREQ(action_event_name(-1), "");
  EXPECT_STREQ(action_event_name(31), "");
}

}  // namespace
