// Message and ask boxes, driven by the events their handler sees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/core/dialog_registry.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/pointer.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/message_box.h"
#include "desktop_test_support.h"
#include "host/files/resources.h"
#include "platform/clock.h"
#include "platform/screen.h"

namespace QB_FILE_NS {

// Shared between the three callbacks and the test that provoked them: the callbacks add to made
// and read keep, and SetUp replaces the whole object so nothing carries over from an earlier test.
struct Calls {
  std::vector<int> made;  // choice numbers, in order
  int32_t keep = 0;       // what the next callback leaves in the keep-open word
};
Calls g_calls;

// Overwrites whatever the box had in the keep-open word with the test's own value, so a test can
// set g_calls.keep just before an event and decide whether the box survives it.
Err choice(int n, int32_t* keep) {
  g_calls.made.push_back(n);
  *keep = g_calls.keep;
  return Err();
}
Err proc0(void*, int32_t* keep) { return choice(0, keep); }
Err proc1(void*, int32_t* keep) { return choice(1, keep); }
Err proc2(void*, int32_t* keep) { return choice(2, keep); }

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_host_window_factory(testsupport::fake_factory);
    // A fixed scale makes the box sizes, and so the expected positions, independent of the
    // dialogue font.
    dialog_registry_set_scale(2048, 2048);
    ASSERT_TRUE(template_store_load("Template3D").ok());
    // At two units a pixel this is a desktop of 2048 by 1536 units, the figures behind the
    // centring test.
    screen_set_pixels(1024, 768);
    g_calls = Calls();
    shell_standin::record() = shell_standin::Record();
  }
  void TearDown() override {
    dbox_close().ignore();
    menu_open_reset();
    wind_free_all();
    window_delete_all();
    wimp_queue_reset();
    pointer_reset();
    set_host_window_factory(nullptr);
    templates_release_all();
    dialog_registry_set_scale(0, 0);
  }
  uint8_t* query(const char* name) { return template_find_block(name); }
  // The trailing 2 is the argument for the "quit" message, which is why its text begins "2 files".
  // All three callbacks are passed even for a two-button template, so a wrong mapping shows up as
  // a wrong number in made.
  Err show(const char* name, int32_t x = kDboxCentred, int32_t y = 0) {
    return dbox_show(x, y, query(name), "quit", proc0, proc1, proc2, nullptr, 2);
  }
  // A key event carries its window in word 1, while click() below has to put it in word 4.
  // Dispatch is synchronous, so the callback has run by the time either helper returns.
  static void key(int32_t code) {
    WimpEvent e;
    e.word[0] = wimp::kKeyPressed;
    e.word[1] = dbox_window();
    e.word[7] = code;
    wimp_dispatch_event(&e);
  }
  static void click(int32_t icon, int32_t buttons) {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = buttons;
    e.word[4] = dbox_window();
    e.word[5] = icon;
    wimp_dispatch_event(&e);
  }
  // Icon text may end at a carriage return as well as at a zero, so it is cut at whichever comes
  // first. An icon without text gives an empty string.
  static std::string message(int icon) {
    const char* t = wimp_get_icon_text(dbox_window(), icon);
    return t ? std::string(t, std::strcspn(t, "\r")) : std::string();
  }
};

TEST_F(MessageBoxTest, TheMessageIsFormattedAndTheBoxCentredAsAMenuDialogue) {
  ASSERT_TRUE(show("query_quit").ok());
  ASSERT_NE(dbox_window(), 0);
  EXPECT_EQ(message(3), "2 files edited but not saved in Quillbase: are you sure you want to quit?");
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(dbox_window(), &s).ok());
  EXPECT_NE(s.flags & wimp::kWindowOpen, 0u);
  // Top left at ((2048 - 600) / 2, (1536 + 132 + 240) / 2).
  EXPECT_EQ(s.visible[0], 724);
  EXPECT_EQ(s.visible[3], 954);
  EXPECT_EQ(wimp_current_menu(), static_cast<uint32_t>(dbox_window()));
  EXPECT_EQ(shell_standin::record().change_count, 1);
  // The main window stays disabled while the box is up; the Escape test sees this count return to
  // 0.
  EXPECT_EQ(shell_standin::record().mainframe_disables, 1);
}

TEST_F(MessageBoxTest, ALongMessageIsCutToTheIconsBufferAndTerminated) {
  const std::string long_text(600, 'x');
  ASSERT_TRUE(dbox_show(kDboxCentred, 0, query("query"), "ErTest:%s", proc0, proc1, proc2, nullptr,
                        long_text.c_str())
                  .ok());
  // Of the 600 characters 255 remain, which with a terminator makes 256 bytes. The "ErTest:" in
  // front of the format does not reach the icon.
  EXPECT_EQ(message(3), std::string(255, 'x'));
}

TEST_F(MessageBoxTest, EscapeInATwoButtonBoxChoosesTheSecondButton) {
  ASSERT_TRUE(show("query_quit").ok());
  // Kept because dbox_window() is 0 once the box has closed, and the old handle must be shown to
  // name no window.
  const WindowHandle w = dbox_window();
  key(27);
  EXPECT_EQ(g_calls.made, (std::vector<int>{1}));
  EXPECT_EQ(dbox_window(), 0);
  EXPECT_EQ(window_lookup(w), nullptr);
  EXPECT_EQ(shell_standin::record().mainframe_disables, 0);  // the menu dialogue ended
}

// The same icon number means different things in different templates: icon 3 is "Discard" in
// query_dcs but the message in query. The exact list also shows that each box answered had closed,
// since one still open would add its cancel choice when the next was shown.
TEST_F(MessageBoxTest, ButtonsMapToChoicesByTheTemplatesIconCount) {
  ASSERT_TRUE(show("query_dcs").ok());
  click(3, 4);  // "Discard"
  ASSERT_TRUE(show("query_dcs").ok());
  key(27);  // "Cancel"
  ASSERT_TRUE(show("query_dcs").ok());
  key(13);  // "Save"
  ASSERT_TRUE(show("query").ok());
  click(2, 4);  // "Yes"
  ASSERT_TRUE(show("query").ok());
  click(3, 4);  // the message: no choice
  EXPECT_EQ(g_calls.made, (std::vector<int>{1, 2, 0, 0}));
  EXPECT_NE(dbox_window(), 0);
}

// Both clicks are the same Adjust click on the same icon; only the value the callback leaves in
// the keep-open word differs. With 1 the box stays and can be clicked again, with 0 it goes.
TEST_F(MessageBoxTest, AnAdjustClickKeepsTheBoxOpenUnlessTheCallbackSaysOtherwise) {
  ASSERT_TRUE(show("query").ok());
  g_calls.keep = 1;
  click(1, 1);  // Adjust on "No": the callback keeps it open
  EXPECT_NE(dbox_window(), 0);
  g_calls.keep = 0;
  click(1, 1);
  EXPECT_EQ(dbox_window(), 0);
  EXPECT_EQ(g_calls.made, (std::vector<int>{1, 1}));
}

// The first box has three buttons, so its cancel choice is 2, and its callback runs inside the
// second show().
TEST_F(MessageBoxTest, ASecondBoxClosesTheFirstWithItsCancelChoice) {
  ASSERT_TRUE(show("query_dcs").ok());
  const WindowHandle first = dbox_window();
  ASSERT_TRUE(show("query").ok());
  EXPECT_EQ(g_calls.made, (std::vector<int>{2}));
  EXPECT_EQ(window_lookup(first), nullptr);
  EXPECT_NE(dbox_window(), 0);
  EXPECT_EQ(shell_standin::record().mainframe_disables, 1);  // disabled once
}

// Acts at the first null event while dbox_ask waits.
int g_idle_action = 0;
// dbox_ask does not return until it has an answer, so the test's event has to come from inside its
// wait. The due time is put far ahead so that this does not run again during the test.
Err act_when_idle(void*, uint32_t* due) {
  *due = clock_tick_ms() + 1000000;
  if (g_idle_action == 1) {
    // An Adjust click on "Yes".
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = 1;
    e.word[4] = dbox_window();
    e.word[5] = 2;
    wimp_dispatch_event(&e);
  } else {
    wimp_close_window(dbox_window()).ignore();  // closed from outside
  }
  g_idle_action = 0;
  return Err();
}

TEST_F(MessageBoxTest, AskWaitsForTheChoiceAndAnAdjustClickStillCloses) {
  g_idle_action = 1;
  ASSERT_TRUE(wind_idle_claim(act_when_idle, nullptr, clock_tick_ms()).ok());
  int result = 0;
  ASSERT_TRUE(dbox_ask(kDboxCentred, 0, query("query"), "quit1", &result).ok());
  // The answer is the choice number plus one: "Yes" is choice 0, so 1 comes back.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(dbox_window(), 0);
  wind_idle_release(act_when_idle, nullptr).ignore();
}

// A box waiting for its answer asks the poll for nothing: no null events
// are claimed, so the wait does not keep the processor busy.
TEST_F(MessageBoxTest, AWaitingBoxClaimsNoNullEvents) {
  // Compared with the count at the start rather than with zero, so only claims made by the box
  // itself matter.
  const int claims = wind_null_claims();
  ASSERT_TRUE(show("query_quit").ok());
  EXPECT_EQ(wind_null_claims(), claims);
  EXPECT_FALSE(wind_null_events_wanted());
  ASSERT_TRUE(dbox_close().ok());
  EXPECT_EQ(wind_null_claims(), claims);
}

TEST_F(MessageBoxTest, ABoxClosedFromOutsideEndsTheAskWithItsCancelChoice) {
  g_idle_action = 2;
  ASSERT_TRUE(wind_idle_claim(act_when_idle, nullptr, clock_tick_ms()).ok());
  int result = 0;
  ASSERT_TRUE(dbox_ask(kDboxCentred, 0, query("query_quit"), "quit1", &result).ok());
  // A close from outside answers 3 even though this box has two buttons, unlike Escape, which
  // takes the second button.
  EXPECT_EQ(result, 3);
  EXPECT_EQ(dbox_window(), 0);
  wind_idle_release(act_when_idle, nullptr).ignore();
}

}  // namespace
