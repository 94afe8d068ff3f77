// The desktop's error and question boxes behind the host's hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/core/boxes.h"
#include "desktop/core/coroutine.h"
#include "host/services/message_box.h"
#include "host/services/upcalls.h"
#include "platform/window_system.h"

namespace QB_FILE_NS {

// One box as the script saw it. turn_held is sampled inside the script, so it tells whether the
// turn was held while the box was up, not before or after.
struct Shown {
  std::string text;
  std::vector<std::string> buttons;
  bool turn_held;
};

TEST(DesktopBoxes, ErrorsAndQuestionsAreShownInTheWindowSystemsBoxes) {
  std::vector<Shown> shown;
  int answer = 1;
  // The returned answer is the index of the pressed button, counted from 0. With 1, Yes/No/Cancel
  // gives No and Go/Stop gives Stop; with 0 the Go action runs.
  MessageBoxScript old = set_message_box_script([&](const std::string& t, const std::vector<std::string>& b) {
    shown.push_back({t, b, coroutine_turn_held()});
    return answer;
  });
  // The old hooks are kept and cleared before desktop_install_boxes, so the boxes below can only
  // come from what that call installs.
  ErrorBoxHook old_error = set_error_box_hook(nullptr);
  QuestionBoxHook old_question = set_question_box_hook(nullptr);
  desktop_install_boxes();

  Err e = err_make(1, "NoTemp", "query");
  EXPECT_EQ(report_error_box(e).number(), 1u);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Template 'query' not found");
  EXPECT_EQ(shown[0].buttons, std::vector<std::string>{"OK"});

  EXPECT_EQ(message_box_flags("Save changes?", kBoxYesNoCancel), kAnswerNo);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].buttons, (std::vector<std::string>{"Yes", "No", "Cancel"}));

  bool ran = false;
  ASSERT_TRUE(dbox_show("Really?", {{"Go", [&] { ran = true; return Err(); }}, {"Stop", nullptr}}).ok());
  EXPECT_FALSE(ran);  // answer 1 is "Stop"
  answer = 0;
  ASSERT_TRUE(dbox_show("Really?", {{"Go", [&] { ran = true; return Err(); }}, {"Stop", nullptr}}).ok());
  EXPECT_TRUE(ran);

  // The turn is given up while a box is shown (when there is a turn at all).
  if (coroutine_ready()) {
    for (const Shown& s : shown) EXPECT_FALSE(s.turn_held);
    EXPECT_TRUE(coroutine_turn_held());
  }

  // The hooks and the script are global, and the script refers to locals of this test, so it has
  // to be replaced before they go out of scope.
  set_error_box_hook(old_error);
  set_question_box_hook(old_question);
  set_message_box_script(old);
}

}  // namespace
