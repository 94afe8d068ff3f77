// The Choices dialogue: filling it from the choices, Set, Save and reload,
// Revert showing the saved values without changing those in force, the
// prefix cut to 31 characters, the keys, and its picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <cstring>
#include <string>

#include "desktop/core/dialog_registry.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "host/services/profile.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/app/choices.h"
#include "shell/dialogues/choices_dialogue.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// Drives the Choices dialogue with synthetic Wimp events and direct icon calls, then compares
// three copies of the settings: what the icons show, what g_choices holds in force, and what the
// profile file stores. The fixture opens a window from a freshly loaded template store before each
// of its tests and puts the process-wide state back afterwards: the choices, the profile path, the
// changed hook and the templates. ChoicesWords needs no window, so it reads words through
// choices_load alone and does its own clearing up.
int g_changes = 0;
void count_change() { ++g_changes; }

class ChoicesDialogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    dialog_registry_set_scale(2048, 2048);
    templates_release_all();  // a store left by an earlier test
    ASSERT_TRUE(template_store_load("Template3D").ok());
    // The profile is moved into the test's own directory before the dialogue opens, so a click on
    // Save writes there.
    profile_set_path(dir_.path("profile.ini"));
    g_choices = ChoicesSettings();
    g_changes = 0;
    // Installed after the counter is cleared, so g_changes counts the calls made from here on.
    choices_set_changed_hook(count_change);
    ASSERT_TRUE(choices_dialogue_open().ok());
    w_ = choices_dialogue_window();
    ASSERT_NE(w_, 0);
  }
  void TearDown() override {
    // Two tests end with a key that has already closed the window, so the result of this second
    // close is ignored.
    choices_dialogue_close().ignore();
    choices_set_changed_hook(nullptr);
    g_choices = ChoicesSettings();
    profile_set_path("");
    templates_release_all();
    dialog_registry_set_scale(0, 0);
  }
  bool on(int32_t icon) { return wimp_icon_is_selected(w_, icon); }
  // An Err tests true on failure, so EXPECT_FALSE round a call asserts success, just as ok() does.
  // The masked flag word becomes true when the shaded bit is set.
  bool shaded(int32_t icon) {
    uint8_t block[wimp::kIconSize] = {};
    EXPECT_FALSE(wimp_get_icon_state(w_, icon, block));
    return wimp::uword(block, wimp::kIconFlags) & wimp::kIconShaded;
  }
  // Word 0 holds the event code, so the Wimp's own block starts at word 1: the window, then the
  // icon (-1 for none), with the key code at byte 24 of the block, which is word 7.
  int key(int32_t code) {
    WimpEvent e;
    e.word[0] = wimp::kKeyPressed;
    e.word[1] = w_;
    e.word[2] = -1;
    e.word[7] = code;
    int claimed = 0;
    EXPECT_FALSE(wind_process_event(&e, &claimed));
    return claimed;
  }
  // Buttons follow the Wimp: 4 is Select and 1 is Adjust. The result is the claimed flag, 1 when a
  // handler took the event.
  int click(int32_t icon, int32_t buttons) {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = buttons;
    e.word[4] = w_;
    e.word[5] = icon;
    int claimed = 0;
    EXPECT_FALSE(wind_process_event(&e, &claimed));
    return claimed;
  }

  TestDir dir_{"shell_choices_dialogue"};
  WindowHandle w_ = 0;
};

TEST_F(ChoicesDialogueTest, FillsFromTheChoicesInForce) {
  EXPECT_FALSE(on(kPrefPromptRecord));
  EXPECT_TRUE(on(kPrefPromptFile));
  EXPECT_TRUE(on(kPrefHeadings));
  EXPECT_FALSE(on(kPrefDial));
  EXPECT_TRUE(shaded(kPrefDialPrefix)) << "the prefix is shaded while dialling is off";
  EXPECT_STREQ(wimp_get_icon_text(w_, kPrefDialPrefix), "9P");
  // The unit icons are numbered consecutively in the order of the unit values, so the base icon
  // plus the unit gives its radio icon.
  EXPECT_TRUE(on(kPrefPageUnits + int32_t(kUnitMm)));
  EXPECT_FALSE(on(kPrefPageUnits + int32_t(kUnitCm)));
  EXPECT_TRUE(on(kPrefRulerUnits + int32_t(kUnitCm)));
  EXPECT_TRUE(on(kPrefFrameOutlines));
  EXPECT_FALSE(on(kPrefPrintBorders));
  EXPECT_TRUE(on(kPrefSubstrings));
  EXPECT_TRUE(on(kPrefExpressions));
  WindowHandle again = 0;
  ASSERT_TRUE(choices_dialogue_open().ok());
  again = choices_dialogue_window();
  EXPECT_EQ(again, w_) << "opening again brings the same window forward";
}

TEST_F(ChoicesDialogueTest, SetWithAdjustStaysOpenSaveReloadsAndRevertKeepsTheChoicesInForce) {
  // The icon is selected before the click is sent, because the dialogue's handler does not toggle
  // it but only brings the prefix's shading into line.
  ASSERT_FALSE(wimp_set_icon_selected(w_, kPrefDial, true));
  EXPECT_EQ(click(kPrefDial, 4), 1);
  EXPECT_FALSE(shaded(kPrefDialPrefix)) << "dialling on unshades the prefix";
  ASSERT_FALSE(window_set_icon_text(w_, kPrefDialPrefix, "0044"));
  // No click passes through the radio group here, so the old unit has to be deselected by hand as
  // well as the new one selected.
  ASSERT_FALSE(wimp_set_icon_selected(w_, kPrefPageUnits + int32_t(kUnitMm), false));
  ASSERT_FALSE(wimp_set_icon_selected(w_, kPrefPageUnits + int32_t(kUnitIn), true));
  ASSERT_FALSE(wimp_set_icon_selected(w_, kPrefPromptRecord, true));
  EXPECT_EQ(click(kPrefSave, 1), 1);
  EXPECT_EQ(choices_dialogue_window(), w_) << "Adjust leaves it open";
  EXPECT_TRUE(g_choices.dial);
  EXPECT_EQ(g_choices.pageunits, kUnitIn);
  EXPECT_EQ(g_changes, 0) << "nothing the database windows show changed";

  // Change the dialogue and the choices by Set only, then revert.
  ASSERT_FALSE(wimp_set_icon_selected(w_, kPrefPrintBorders, true));
  ASSERT_FALSE(wimp_set_icon_selected(w_, kPrefPromptRecord, false));
  // Set changes the choices in force but not the profile. The two now differ both ways: borders
  // are on in force and off when saved, the record prompt is off in force and on when saved.
  EXPECT_EQ(click(kPrefSet, 1), 1);
  EXPECT_TRUE(g_choices.showprintborders);
  EXPECT_EQ(g_changes, 1);
  EXPECT_EQ(key(0x182), 1) << "F2: Revert";
  EXPECT_FALSE(on(kPrefPrintBorders)) << "the saved value is shown";
  // The record prompt is off by default, so seeing it on proves that Revert read the saved value
  // and not the defaults.
  EXPECT_TRUE(on(kPrefPromptRecord));
  EXPECT_TRUE(g_choices.showprintborders) << "the choices in force stay";
  EXPECT_FALSE(g_choices.promptrecord);
  EXPECT_FALSE(on(kPrefRevert)) << "Adjust by key deselects after";

  // What was saved reads back.
  g_choices = ChoicesSettings();
  // The choices were put back to their defaults just before, so the values checked below can only
  // come from the profile.
  ASSERT_TRUE(choices_load().ok());
  EXPECT_TRUE(g_choices.dial);
  EXPECT_TRUE(g_choices.promptrecord);
  EXPECT_EQ(g_choices.pageunits, kUnitIn);
  EXPECT_STREQ(g_choices.dialprefix, "0044");
  EXPECT_EQ(profile_read_string("Choices", "pageunits", ""), "in");

  EXPECT_EQ(key(13), 1) << "Return: Set, and close";
  EXPECT_EQ(choices_dialogue_window(), 0);
}

TEST_F(ChoicesDialogueTest, EscapeCancelsAndLongPrefixesAreCut) {
  const std::string forty(40, '5');
  g_choices.dial = true;
  // SetUp filled the window while dialling was off, so it is filled again after the change.
  ASSERT_TRUE(choices_dialogue_fill(w_).ok());
  ASSERT_FALSE(window_set_icon_text(w_, kPrefDialPrefix, forty.c_str()));
  ASSERT_TRUE(choices_dialogue_read(w_, 1).ok());
  EXPECT_EQ(std::string(g_choices.dialprefix), forty.substr(0, 31));
  // Writing the 40 characters straight to the profile goes round the dialogue, which shows that
  // loading makes its own cut to 31.
  profile_put_string("Choices", "dialprefix", forty.c_str());
  ASSERT_TRUE(choices_load().ok());
  EXPECT_EQ(std::strlen(g_choices.dialprefix), 31u);
  EXPECT_EQ(key(27), 1);
  EXPECT_EQ(choices_dialogue_window(), 0);
}

// Two settings with opposite defaults are needed to tell an unknown word from "off": "yes" leaves
// them false and true, whereas "OFF" makes both false.
TEST(ChoicesWords, AnyCaseReadsOnAndUnknownWordsTakeTheDefault) {
  TestDir dir("shell_choices_words");
  profile_set_path(dir.path("profile.ini"));
  const struct {
    const char* word;
    bool promptrecord;  // default off
    bool headings;      // default on
  } cases[] = {{"ON", true, true}, {"On", true, true}, {"on", true, true}, {"yes", false, true},
               {"OFF", false, false}, {"", false, true}, {"1", false, true}};
  for (const auto& c : cases) {
    profile_put_string("Choices", "promptrecord", c.word);
    profile_put_string("Choices", "headings", c.word[0] == 'y' ? "yes" : c.word);
    ASSERT_TRUE(choices_load().ok());
    EXPECT_EQ(g_choices.promptrecord, c.promptrecord) << c.word;
    EXPECT_EQ(g_choices.headings, c.headings) << c.word;
  }
  profile_set_path("");
  g_choices = ChoicesSettings();
}

TEST_F(ChoicesDialogueTest, Picture) {
  g_choices.dial = true;
  ASSERT_TRUE(choices_dialogue_fill(w_).ok());
  // Lets Qt deliver pending paint events, so that the saved image shows the refilled icons.
  QApplication::processEvents();
  HostWindow* host = window_host(w_);
  ASSERT_NE(host, nullptr);
  const std::string path = std::string(QB_TEST_TMP) + "/shell_choices.png";
  ASSERT_TRUE(host->save_image(path.c_str()));
  const QImage image(QString::fromStdString(path));
  // A QImage that could not be read has width 0, so these sizes also prove that the file was
  // written as an image.
  EXPECT_EQ(image.width(), 570);
  EXPECT_EQ(image.height(), 320);
  g_choices.dial = false;
  ASSERT_TRUE(choices_dialogue_fill(w_).ok());
  QApplication::processEvents();
  ASSERT_TRUE(host->save_image((std::string(QB_TEST_TMP) + "/shell_choices_dial_off.png").c_str()));
}

}  // namespace
