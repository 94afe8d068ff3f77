// The set-password dialogue, driven by a script at idle moments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbwindows/passwords/passwd_set_dialog.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "host/services/upcalls.h"
#include "platform/clock.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"

namespace QB_FILE_NS {

// One step per idle call: texts for icons 4, 6, 8 (null: leave), then a
// click on an icon, or a key in an icon.
struct Step {
  const char* old_text;
  const char* new_text;
  const char* confirm;
  int32_t click;      // -1: none
  int32_t key = 0;
  int32_t key_icon = 0;
};
std::vector<Step> g_steps;

Err step_when_idle(void*, uint32_t* due) {
  *due = clock_tick_ms();
  // One step per turn of the dialogue's own poll: a pointer move over the
  // new window posts null events from inside that poll, and two steps taken
  // in one turn would leave the dialogue only the second to check.
  if (wimp_dispatch_depth() > 0) return Err();
  const int32_t w = dbwin_password_set_window();
  if (!w || g_steps.empty()) return Err();
  const Step s = g_steps.front();
  g_steps.erase(g_steps.begin());
  if (s.old_text) window_set_icon_text(w, 4, s.old_text).ignore();
  if (s.new_text) window_set_icon_text(w, 6, s.new_text).ignore();
  if (s.confirm) window_set_icon_text(w, 8, s.confirm).ignore();
  WimpEvent e;
  if (s.key) {
    e.word[0] = wimp::kKeyPressed;
    e.word[1] = w;
    e.word[2] = s.key_icon;
    e.word[7] = s.key;
  } else {
    e.word[0] = wimp::kMouseClick;
    e.word[3] = 4;
    e.word[4] = w;
    e.word[5] = s.click;
  }
  wimp_dispatch_event(&e);
  return Err();
}

class PasswordSetDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    if (!template_find_block("password")) { ASSERT_TRUE(template_store_load("Template3D").ok()); }
    ASSERT_TRUE(wind_idle_claim(step_when_idle, nullptr, clock_tick_ms()).ok());
    previous_box_ = set_error_box_hook([this](const std::string& text) { boxes_.push_back(text); });
    ASSERT_FALSE(passwd_first_user(&block_, "pw", &owner_));
    ASSERT_FALSE(passwd_new_id(&block_, false, &ann_));
    ASSERT_FALSE(passwd_set_entry(&block_, ann_, "Ann"));
  }
  void TearDown() override {
    set_error_box_hook(previous_box_);
    wind_idle_release(step_when_idle, nullptr).ignore();
    g_steps.clear();
    passwd_free(&block_);
    window_delete_all();
  }
  PasswordBlock block_;
  uint32_t owner_ = 0, ann_ = 0;
  std::vector<std::string> boxes_;
  ErrorBoxHook previous_box_;
};


TEST_F(PasswordSetDialog, OkSetsTheNewPasswordAfterChecks) {
  char entry[256] = "Owner\tpw";
  g_steps = {{"wrong", "a", "a", 0}, {"PW", "new", "typo", 0}, {nullptr, nullptr, "new", 0}};
  EXPECT_EQ(dbwin_password_set_dialog(&block_, owner_, entry, sizeof entry), 0);
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Old password incorrect", "New password typed incorrectly"}));
  EXPECT_STREQ(entry, "Owner\tnew");
  EXPECT_EQ(dbwin_password_set_window(), 0);
}

TEST_F(PasswordSetDialog, SetAccessWaitsForTheOldPassword) {
  char entry[256] = "Owner\tpw";
  // Shaded at first: the click does nothing; Return in the old field checks it.
  g_steps = {{nullptr, nullptr, nullptr, 2}, {"pw", nullptr, nullptr, -1, 13, 4}, {nullptr, nullptr, nullptr, 2}};
  EXPECT_EQ(dbwin_password_set_dialog(&block_, owner_, entry, sizeof entry), 2);
  EXPECT_STREQ(entry, "Owner\tpw") << "unchanged";
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(PasswordSetDialog, AUserWithoutFullAccessHasNoSetAccessAndNoOldRow) {
  char entry[256] = "Ann";
  g_steps = {{nullptr, nullptr, nullptr, 2}, {nullptr, "ann", "ann", 0}};
  EXPECT_EQ(dbwin_password_set_dialog(&block_, ann_, entry, sizeof entry), 0);
  EXPECT_STREQ(entry, "Ann\tann");
  g_steps = {{nullptr, nullptr, nullptr, -1, 27, 6}};
  EXPECT_EQ(dbwin_password_set_dialog(&block_, ann_, entry, sizeof entry), 1) << "Escape cancels";
}

}  // namespace QB_FILE_NS
