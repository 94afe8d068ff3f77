/*
 * Checks which boxes are shown, with which buttons, and how the chosen button becomes an answer.
 * No real box appears: a scripted object hooks both kinds of box, records their text and supplies
 * the button index. The hooks are global, so each object puts the previous ones back when it goes
 * out of scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/services/message_box.h"
#include "host/services/upcalls.h"

namespace QB_FILE_NS {

// Scripts the user's answer and records what the box showed.
struct ScriptedBoxes {
  // Both hooks capture this, so the object must stay where it was built for as long as they are
  // installed.
  ScriptedBoxes(int answer) {
    old_error = set_error_box_hook([this](const std::string& t) { shown.push_back(t); });
    old_question = set_question_box_hook([this, answer](const std::string& t, const std::vector<std::string>& b) {
      shown.push_back(t);
      buttons = b;
      return answer;
    });
  }
  ~ScriptedBoxes() {
    set_error_box_hook(old_error);
    set_question_box_hook(old_question);
  }
  std::vector<std::string> shown, buttons;
  ErrorBoxHook old_error;
  QuestionBoxHook old_question;
};

TEST(MessageBox, OkBoxShowsTheTextAndAnswersOk) {
  // The answer goes unused, because a plain message goes through the error hook, which returns
  // nothing.
  ScriptedBoxes boxes(-1);
  EXPECT_EQ(message_box("Hello"), kAnswerOk);
  EXPECT_EQ(boxes.shown, std::vector<std::string>{"Hello"});
}

TEST(MessageBox, ButtonSetsAndAnswers) {
  // chosen is the index into buttons, and -1 stands for a box closed without a choice. Closing
  // gives the last answer of the set: No for Yes/No, Cancel for Yes/No/Cancel.
  struct Case {
    uint32_t flags;
    int chosen;
    int answer;
    std::vector<std::string> buttons;
  } cases[] = {
      {kBoxYesNo, 0, kAnswerYes, {"Yes", "No"}},
      {kBoxYesNo, 1, kAnswerNo, {"Yes", "No"}},
      {kBoxYesNo, -1, kAnswerNo, {"Yes", "No"}},
      {kBoxYesNoCancel | 0x30, 2, kAnswerCancel, {"Yes", "No", "Cancel"}},  // icon bits ignored
      {kBoxYesNoCancel, -1, kAnswerCancel, {"Yes", "No", "Cancel"}},
      {kBoxOkCancel, 0, kAnswerOk, {"OK", "Cancel"}},
      {kBoxRetryCancel, 5, kAnswerCancel, {"Retry", "Cancel"}},  // out of range: as closed
      {kBoxAbortRetryIgnore, 2, kAnswerIgnore, {"Abort", "Retry", "Ignore"}},
  };
  for (const Case& c : cases) {
    // A new object for each case starts with empty records.
    ScriptedBoxes boxes(c.chosen);
    EXPECT_EQ(message_box_flags("Question?", c.flags), c.answer) << c.flags << " " << c.chosen;
    EXPECT_EQ(boxes.buttons, c.buttons);
  }
}

// An operation stopped with Escape shows no box; every other error does,
// and each comes back as it went in.
TEST(MessageBox, ErrorBoxesLeaveOutAnOperationStoppedWithEscape) {
  // The box is left out only when number and token both match: 27 with "BadEsc" and 5 with
  // "Escape" are still shown. An empty Err shows nothing.
  struct Case {
    Err error;
    bool shown;
  } cases[] = {
      {err_make(27, "Escape"), false},
      {err_make(1, "ErBadRec"), true},
      {err_make(27, "BadEsc"), true},
      {err_make(5, "Escape"), true},
      {Err(), false},
  };
  for (const Case& c : cases) {
    ScriptedBoxes boxes(0);
    const Err back = report_error_box(c.error);
    EXPECT_EQ(back.number(), c.error.number());
    EXPECT_EQ(boxes.shown.size(), c.shown ? 1u : 0u) << c.error.number() << " " << (c.error.is_error() ? c.error.token() : "");
  }
}

}  // namespace
