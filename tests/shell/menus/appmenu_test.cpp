// The application menus' commands: exact look-up by name ("ErMnu" for a
// name not in the table), the dispatch table reached through the driver,
// the reserved entries doing nothing, and Choices opened from the bar.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>

#include <string>

#include "desktop/core/boxes.h"
#include "desktop/core/dialog_registry.h"
#include "desktop/core/menus.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/template_store.h"
#include "host/services/profile.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/commands/app_commands.h"
#include "shell/app/app_hooks.h"
#include "shell/app/application.h"
#include "shell/menus/appmenu.h"
#include "shell/app/choices.h"
#include "shell/dialogues/choices_dialogue.h"
#include "shell/menus/command_names.h"
#include "shell/app/main_frame.h"
#include "shell/menus/menu_driver.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// Follows a menu command from its name or its command id to the code that runs it. The plain tests
// call the look-up, the by-name runner and the dispatch directly, without a window. The fixture
// tests load the menus and come in through app_on_command or a triggered QAction, which reach the
// same dispatch as the driver's select operation. A name's position in command_names is the entry
// number the dispatch takes, and kFirstMenuCommand added to it is the command id. Hooks, handlers,
// choices and loaded menus are global, so the fixture sets them up before each test and resets
// them after it.
TEST(AppMenuLookUp, NamesAreFoundExactlyAndOthersGiveErMnu) {
  struct Case {
    const char* name;
    int32_t entry;  // -1: not found
  };
  // The misses are near ones: "addrec" differs only in case, "Quit " has a trailing space and
  // "Zoom2" runs on past a real name, so a look-up by prefix or without regard to case would fail
  // here.
  const Case cases[] = {
      {"AddRec", 0},    {"Bold", 17},   {"Cut", 24},      {"EdLayout", 54}, {"FLsave", 115},
      {"IconMenu", 189}, {"Queries", 303}, {"SaveData", 328}, {"Zoom", 396},  {"Prefs", 298},
      {"NoSuch", -1},   {"addrec", -1}, {"Quit ", -1},    {"", -1},         {"Zoom2", -1},
  };
  for (const Case& c : cases) {
    // -7 is neither an entry number nor the -1 of "not found", so any write made by a failing
    // look-up shows up.
    int32_t entry = -7;
    const Err e = appmenu_find_entry(c.name, &entry);
    if (c.entry >= 0) {
      EXPECT_TRUE(e.ok()) << c.name;
      EXPECT_EQ(entry, c.entry) << c.name;
    } else {
      EXPECT_STREQ(e.token(), "ErMnu") << c.name;
      EXPECT_EQ(std::string(e.text()), "Menu identifier '" + std::string(c.name) + "' not found");
      EXPECT_EQ(entry, -7) << "untouched";
    }
  }
  EXPECT_STREQ(appmenu_find_entry(nullptr, nullptr).token(), "ErMnu");
}

TEST(AppMenuLookUp, RunningAnUnknownNameGivesErMnuAndAReservedNameDoesNothing) {
  const Err e = appmenu_run_by_name(nullptr, "NoSuch");
  EXPECT_STREQ(e.token(), "ErMnu");
  EXPECT_STREQ(e.text(), "Menu identifier 'NoSuch' not found");
  // "Y_sum" is in the name table but has nothing to run, so the result is success and not ErMnu.
  EXPECT_TRUE(appmenu_run_by_name(nullptr, "Y_sum").ok());
}

// The record commands need a database window: without one they do nothing;
// the editing commands go to the input focus as keys, with or without one.
TEST(AppMenuDispatch, RecordAndEditingCommandsHaveRows) {
  for (const char* name : {"AddRec", "DupRec", "DelRec", "Delete1", "Delete2", "GotoW", "Cut", "Copy", "Paste",
                           "Delete", "SelectAl", "Clear", "Dial", "EdQuery", "EdSort", "EdUpdate", "EdUpdate1",
                           "EdUpdate2", "EdSQL", "EdTables", "EdRels", "TableMain", "TableName"}) {
    EXPECT_TRUE(appmenu_has_command(command_name_find(name))) << name;
    // Success is also what a command that does nothing returns, so the row itself is checked
    // separately above; a name missing from the table would fail here with ErMnu.
    EXPECT_TRUE(appmenu_run_by_name(nullptr, name).ok()) << name;
  }
}

TEST(AppMenuDispatch, OnlyTheApplicationCommandsHaveRowsAndTheReservedEntriesDoNothing) {
  EXPECT_TRUE(appmenu_has_command(command_name_find("Prefs")));
  EXPECT_TRUE(appmenu_has_command(command_name_find("Quit")));
  EXPECT_TRUE(appmenu_has_command(command_name_find("Passwords")));
  EXPECT_TRUE(appmenu_run_by_name(nullptr, "Passwords").ok()) << "without a database window nothing happens";
  // "DefineRel" is a name in the table and an item of a menu, yet has no row: a name alone does
  // not make a command runnable.
  EXPECT_FALSE(appmenu_has_command(command_name_find("DefineRel")));
  for (int32_t entry = 390; entry <= 396; ++entry) {
    EXPECT_FALSE(appmenu_has_command(entry)) << entry;
    // Starts at 0, so the 1 expected below must have been written by the dispatch.
    int32_t handled = 0;
    EXPECT_TRUE(appmenu_dispatch(nullptr, entry, nullptr, nullptr, &handled).ok()) << entry;
    EXPECT_EQ(handled, 1) << "counted as handled: " << entry;
  }
  // 396 ("Zoom") was still counted as handled; 397 is the first number past it. The variable
  // starts at 1 so that the 0 has to come from the call.
  int32_t handled = 1;
  EXPECT_TRUE(appmenu_dispatch(nullptr, 397, nullptr, nullptr, &handled).ok());
  EXPECT_EQ(handled, 0);
  EXPECT_TRUE(appmenu_dispatch(nullptr, -1, nullptr, nullptr, &handled).ok());
  EXPECT_EQ(handled, 0);
}

// Commands of the bar (id 800 + entry) reach the dispatch through the
// driver's selection operation.
class AppMenuCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    desktop_install_boxes();
    app_install_shell_hooks();
    set_shell_hooks(ShellHooks{});  // the recording defaults: no real exit
    // The tests compare exit_requests with exact counts, so the record must start afresh for each
    // of them.
    shell_record() = ShellRecord();
    // The profile is kept in the test's own directory, so no test reads or changes the user's
    // settings.
    profile_set_path(dir_.path("profile.ini"));
    dialog_registry_set_scale(2048, 2048);
    templates_release_all();
    ASSERT_TRUE(template_store_load("Template3D").ok());
    g_choices = ChoicesSettings();
    // The names passed here tie the items of the menu file to their entry numbers; without them no
    // command id could be worked out.
    ASSERT_TRUE(menus_load("Menus", command_names).ok());
  }
  // The dialogue is closed first, while its templates are still loaded. The profile path is moved
  // off the test directory before dir_ is destroyed along with the fixture.
  void TearDown() override {
    choices_dialogue_close().ignore();
    menu_set_handlers(nullptr, nullptr);
    set_app_hooks(AppHooks{});
    set_shell_services(ShellServices{});
    set_shell_hooks(ShellHooks{});
    menus_free_all();
    templates_release_all();
    dialog_registry_set_scale(0, 0);
    g_choices = ChoicesSettings();
    profile_set_path("");
  }
  TestDir dir_{"shell_appmenu"};
};

TEST_F(AppMenuCommandTest, QuitByCommandIdRunsTheQuitProtocol) {
  // There is no MainFrame in this test to attach the dispatch, so it is done by hand.
  appmenu_attach_handlers();
  EXPECT_EQ(menu_driver_state().select, &appmenu_select);
  EXPECT_TRUE(app_on_command(kFirstMenuCommand + command_name_find("Quit")));
  EXPECT_EQ(shell_record().exit_requests, 1);
  EXPECT_EQ(shell_record().exit_status, 0);
  // A reserved entry by command id: nothing.
  EXPECT_TRUE(app_on_command(kFirstMenuCommand + 392));
  // Still 1: the reserved entry asked for no second exit.
  EXPECT_EQ(shell_record().exit_requests, 1);
  EXPECT_EQ(choices_dialogue_window(), 0);
}

TEST_F(AppMenuCommandTest, ChoosingChoicesFromTheBarOpensTheDialogue) {
  MainFrame frame;
  ASSERT_TRUE(frame.create());
  frame.resize(800, 560);
  EXPECT_EQ(menu_driver_state().select, &appmenu_select) << "the frame attached the dispatch";
  // Each action looked up this way has its command id in decimal as its object name: "Prefs" is
  // entry 298, so the name is 800 + 298, "1098". findChild searches nested children too.
  QAction* choices =
      frame.menuBar()->findChild<QAction*>(QString::number(kFirstMenuCommand + command_name_find("Prefs")));
  ASSERT_NE(choices, nullptr);
  EXPECT_EQ(choices->text(), "C&hoices...");
  // No dialogue may be open yet, or the check after the trigger would prove nothing.
  ASSERT_EQ(choices_dialogue_window(), 0);
  choices->trigger();
  EXPECT_NE(choices_dialogue_window(), 0);
  EXPECT_EQ(shell_record().exit_requests, 0);
}

}  // namespace
