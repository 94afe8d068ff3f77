// The set-password dialogue, driven by a script at idle moments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbwindows/passwords/passwd_set_dialog.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "host/base/bytes.h"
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

// The dialogue's shape as it first stood open: its height and the top of
// the new password's label (work area units), and the old row's fields.
struct Shape {
  int32_t height = 0, new_label_top = 0;
  bool old_row = false;
};
Shape g_shape;

void measure(int32_t w) {
  WindowState s;
  uint8_t icon[40] = {};
  if (wimp_get_window_state(w, &s) || wimp_get_icon_state(w, 5, icon)) return;
  g_shape.height = s.visible[3] - s.visible[1];
  g_shape.new_label_top = static_cast<int32_t>(get_le32(icon + 12));
  uint8_t old[40] = {};
  g_shape.old_row = !wimp_get_icon_state(w, 4, old) && !(get_le32(old + 16) & wimp::kIconDeleted);
}

Err step_when_idle(void*, uint32_t* due) {
  *due = clock_tick_ms();
  // One step per turn of the dialogue's own poll: a pointer move over the
  // new window posts null events from inside that poll, and two steps taken
  // in one turn would leave the dialogue only the second to check.
  if (wimp_dispatch_depth() > 0) return Err();
  const int32_t w = dbwin_password_set_window();
  if (!w || g_steps.empty()) return Err();
  if (g_shape.height == 0) measure(w);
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
    g_shape = Shape();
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

// A user with a password gives the old one first, in the top row; one
// without has no such row, and the dialogue is shorter by it: the new
// password's row stands at the top, with no blank band above it.
TEST_F(PasswordSetDialog, WithoutAPasswordTheDialogueHasNoOldRowAndShrinksByIt) {
  struct Case {
    const char* entry;
    bool owner;
  };
  Shape shapes[2];
  const Case cases[] = {{"Owner\tpw", true}, {"Ann", false}};
  for (int k = 0; k < 2; ++k) {
    char entry[256];
    std::strcpy(entry, cases[k].entry);
    g_shape = Shape();
    g_steps = {{nullptr, nullptr, nullptr, 1}};  // Cancel once measured
    EXPECT_EQ(dbwin_password_set_dialog(&block_, cases[k].owner ? owner_ : ann_, entry, sizeof entry), 1);
    shapes[k] = g_shape;
  }
  const Shape with = shapes[0], without = shapes[1];
  ASSERT_GT(with.height, 0);
  EXPECT_TRUE(with.old_row);
  EXPECT_FALSE(without.old_row);
  const int32_t row = without.new_label_top - with.new_label_top;
  EXPECT_GT(row, 0) << "the new password's row moves up";
  // Within a pixel (two units): the window's height is kept in pixels.
  EXPECT_NEAR(with.height - without.height, row, 2) << "the dialogue shrinks by the row it lost";
}

}  // namespace QB_FILE_NS
