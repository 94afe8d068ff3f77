// The desktop's password prompts, answered by a script at the first idle
// moment while they wait.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbwindows/passwords/passwd_prompt.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "platform/clock.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"

namespace QB_FILE_NS {

// Plays the user for the login and confirm prompts. A test fills g_script and calls ask(), which
// stays inside dbwin_password_prompt until the prompt is answered. Meanwhile the idle handler
// finds the open window, notes its hint, types the scripted text and dispatches one key or click,
// and that event decides the value ask() returns. Settings in g_script last from one ask() to the
// next within a test, so a test changes only what differs.
struct Script {
  const char* typed = nullptr;
  int32_t key = 0;     // a key instead of a click
  int32_t icon = 0;    // the button clicked
  std::string hint;    // the hint as the prompt showed it
};
Script g_script;

Err answer_when_idle(void*, uint32_t* due) {
  *due = clock_tick_ms();
  // Remembers the window last answered, so that later idle calls do not answer the same prompt
  // twice.
  static int32_t answered = 0;
  const int32_t w = dbwin_password_prompt_window();
  if (!w || w == answered) return Err();
  // Marked before the event goes out, so an idle call made during the dispatch finds this window
  // already dealt with.
  answered = w;
  if (const char* hint = wimp_get_icon_text(w, 4)) g_script.hint = hint;
  if (g_script.typed) window_set_icon_text(w, 3, g_script.typed).ignore();
  WimpEvent e;
  // A key takes precedence over the click and goes to icon 3, the field just typed into.
  if (g_script.key) {
    e.word[0] = wimp::kKeyPressed;
    e.word[1] = w;
    e.word[2] = 3;
    e.word[7] = g_script.key;
  } else {
    e.word[0] = wimp::kMouseClick;
    e.word[3] = 4;
    e.word[4] = w;
    e.word[5] = g_script.icon;
  }
  wimp_dispatch_event(&e);
  return Err();
}

class PasswordPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    if (!template_find_block("password2")) { ASSERT_TRUE(template_store_load("Template3D").ok()); }
    ASSERT_TRUE(wind_idle_claim(answer_when_idle, nullptr, clock_tick_ms()).ok());
    g_script = Script();
    ASSERT_FALSE(passwd_first_user(&block_, "pw", &owner_));
  }
  void TearDown() override {
    wind_idle_release(answer_when_idle, nullptr).ignore();
    passwd_free(&block_);
    window_delete_all();
  }
  int ask(PasswdPromptKind kind, std::string* typed) {
    char buffer[256];
    // The filler shows that the prompt wrote the buffer itself: an empty result after Cancel
    // cannot be left over from before.
    std::memset(buffer, 'x', sizeof buffer);
    const int answer = dbwin_password_prompt(&block_, kind, buffer, sizeof buffer);
    *typed = buffer;
    return answer;
  }
  PasswordBlock block_;
  uint32_t owner_ = 0;
};


TEST_F(PasswordPrompt, OkGivesWhatWasTypedAndCancelGivesOne) {
  std::string typed;
  g_script.typed = "ann";
  EXPECT_EQ(ask(PasswdPromptKind::kLogin, &typed), 0);
  EXPECT_EQ(typed, "ann");
  EXPECT_EQ(g_script.hint, "") << "no blank password may browse: no hint";
  EXPECT_EQ(dbwin_password_prompt_window(), 0) << "the window is gone";

  // The script still types "ann" before clicking icon 1, so the empty result below shows that
  // Cancel drops typed text.
  g_script.icon = 1;
  EXPECT_EQ(ask(PasswdPromptKind::kLogin, &typed), 1);
  EXPECT_EQ(typed, "");
  g_script = Script();
  g_script.typed = "pw";
  g_script.key = 13;
  EXPECT_EQ(ask(PasswdPromptKind::kConfirm, &typed), 0) << "Return is OK";
  EXPECT_EQ(typed, "pw");
  g_script.key = 27;
  EXPECT_EQ(ask(PasswdPromptKind::kConfirm, &typed), 1) << "Escape cancels";
}

TEST_F(PasswordPrompt, TheHintShowsWhenABlankPasswordMayBrowse) {
  uint32_t guest = 0;
  ASSERT_FALSE(passwd_new_id(&block_, false, &guest));
  ASSERT_FALSE(passwd_set_entry(&block_, guest, "Guest"));
  ASSERT_FALSE(passwd_set_rights(&block_, kPwPublic, kPwBrowse, 0, 1));
  std::string typed;
  // With typed left null and icon 0 clicked, this is OK on a blank field: answer 0 with an empty
  // password.
  EXPECT_EQ(ask(PasswdPromptKind::kLogin, &typed), 0);
  EXPECT_EQ(g_script.hint, "[Use blank password for limited access]");
  EXPECT_EQ(typed, "");
}

TEST_F(PasswordPrompt, TheEngineAsksThroughIt) {
  dbwin_install_password_prompt();
  // The owner was made with "pw", so this login also shows that case is ignored.
  g_script.typed = "PW";
  uint32_t user = 0, rights = 0;
  ASSERT_FALSE(passwd_login(nullptr, &block_, nullptr, 0, &user, &rights));
  EXPECT_EQ(user, owner_);
  EXPECT_EQ(rights, kPwAllRights);
  passwd_set_prompt_hook(nullptr);
}

}  // namespace QB_FILE_NS
