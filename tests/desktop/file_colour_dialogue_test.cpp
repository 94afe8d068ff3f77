// Saving through the file dialogue (Qt's own, offscreen, answered by test
// scripts), the colour dialogue, windows opened as menu dialogues, and
// opening windows centred.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QFileDialog>
#include <QLineEdit>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/classes/colour_dialogue.h"
#include "desktop/classes/file_dialogue.h"
#include "desktop/classes/menu_dialogue.h"
#include "desktop/core/menus.h"
#include "desktop/core/render_hooks.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window_place.h"
#include "host/services/profile.h"
#include "host/services/upcalls.h"
#include "platform/modal_run.h"
#include "platform/screen.h"
#include "platform/window_system.h"
#include "qt_window_support.h"

namespace QB_FILE_NS {

// What the save callback was given, in order; an empty list means that nothing was saved.
struct Saved {
  std::vector<std::string> paths;
};
Saved g_saved;

// The callback handed to filedlg_run. It writes no file, so the tests judge a save by the path
// that arrives here.
Err save(const char* path, void*, int safe) {
  EXPECT_EQ(safe, 1);
  g_saved.paths.push_back(path);
  return Err();
}

// Fills in the filters whatever the file type asked for. The scripts select them by position
// counted from 1: text, comma-separated, every file.
void three_filters(FileDialogueRequest* r, int32_t, SaveProc) {
  // The first description shows its pattern already, as most of the
  // program's own do: the box must not show it twice.
  r->filters = {{"Text (*.txt)", "*.txt"}, {"Comma-separated values", "*.csv"}, {"All files", "*.*"}};
}

// A dialogue here blocks its caller, so each test first installs a script and then makes the call
// that opens the dialogue. The script runs inside that call and answers through the session; what
// it left behind is checked after the call returns.
class FileDialogueTest : public testsupport::QtWindowTest {
 protected:
  void SetUp() override {
    QtWindowTest::SetUp();
    ASSERT_TRUE(template_store_load("Template3D").ok());
    // The test windows again, after the program's: a name in both (the
    // tool box) means the test's window here.
    ASSERT_TRUE(template_store_load("TestTemplates").ok());
    // This is a file-wide variable, so paths saved by an earlier test would otherwise still be
    // counted.
    g_saved = Saved();
    // The custom colours are kept in a profile of the test's own.
    std::remove(tmp("colours.ini").c_str());
    profile_set_path(tmp("colours.ini"));
    shell_standin::record() = shell_standin::Record();
    ShellServices s{};
    s.filedlg_save_setup = three_filters;
    set_shell_services(s);
    errors_.clear();
    // The hook holds a pointer to this fixture, so TearDown must put the old one back before the
    // fixture goes.
    old_errors_ = set_error_box_hook([this](const std::string& text) { errors_.push_back(text); });
  }
  void TearDown() override {
    set_error_box_hook(old_errors_);
    set_modal_script(nullptr);
    set_message_box_script(nullptr);
    set_shell_services(ShellServices{});
    // An open menu dialogue is let go before the base class takes the windows down.
    menu_open_reset();
    colour_picker_reset();
    profile_set_path("");
    QtWindowTest::TearDown();
  }
  std::string tmp(const char* leaf) { return std::string(QB_TEST_TMP) + "/" + leaf; }
  std::vector<std::string> errors_;
  ErrorBoxHook old_errors_;
};

TEST_F(FileDialogueTest, AFilterChangeSwapsTheExtensionAndTheChosenPathIsSavedTo) {
  const WindowHandle box = make("SaveBox");
  ASSERT_TRUE(window_set_icon_text(box, 1, "report.txt").ok());
  // The script captures nothing, so it can only reach the path through a static.
  static std::string target;
  target = tmp("report.csv");
  // A failed ASSERT in here leaves only the script, not the test; the checks after filedlg_run
  // still run.
  set_modal_script([](ModalSession& session) {
    ASSERT_EQ(session.kind(), ModalKind::kFileDialogue);
    auto* dialogue = qobject_cast<QFileDialog*>(session.widget());
    ASSERT_NE(dialogue, nullptr);
    EXPECT_EQ(dialogue->windowTitle(), "Save as");
    EXPECT_EQ(dialogue->nameFilters().value(0), "Text (*.txt)");
    // The description had no pattern of its own, so the box adds "(*.csv)"; the first filter
    // already showed one and is left alone.
    EXPECT_EQ(dialogue->nameFilters().value(1), "Comma-separated values (*.csv)");
    // The name offered at the start is the text put into icon 1 above.
    EXPECT_EQ(session.file_name(), "report.txt");
    // The second filter is *.csv, so report.txt becomes report.csv.
    session.select_filter(2);
    EXPECT_EQ(session.file_name(), "report.csv");
    session.select_filter(3);  // every file: the name stays
    EXPECT_EQ(session.file_name(), "report.csv");
    session.set_file_name("notes");
    session.select_filter(1);  // no "." in the name: only the default extension changes
    EXPECT_EQ(session.file_name(), "notes");
    // With no extension in the name to swap, the change of filter shows only in the suffix Qt adds
    // to a bare name.
    EXPECT_EQ(dialogue->defaultSuffix(), "txt");
    session.select_filter(2);
    // A full path replaces the typed name, and the filter is set back to 2 just before, which is
    // the number expected in the record below.
    session.set_file_name(target);
    EXPECT_TRUE(session.accept());
  });
  ASSERT_TRUE(filedlg_run(box, 0xDFE, 0, save, nullptr, 0, nullptr).ok());
  ASSERT_EQ(g_saved.paths.size(), 1u);
  EXPECT_EQ(g_saved.paths[0], target);
  EXPECT_EQ(wimp_get_control_text(box, 1), target);  // the whole path, in icon 1
  EXPECT_EQ(shell_standin::record().filter_index[0], 2);
  EXPECT_EQ(shell_standin::record().filter_index[1], -1);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(wimp_current_menu(), 0u);
}

TEST_F(FileDialogueTest, APathLongerThanTheNameBufferIsReportedAndNothingIsSaved) {
  // The name icon of this box has a short buffer, already holding "x.csv".
  const WindowHandle box = make("savesmall");
  set_modal_script([](ModalSession& session) {
    session.set_file_name(std::string(QB_TEST_TMP) + "/a-name-too-long-for-sixteen-bytes.csv");
    session.accept();
  });
  // The call itself succeeds: the complaint goes to the error box, so a caller has no error to
  // show a second time.
  ASSERT_TRUE(filedlg_run(box, 0xDFE, 0, save, nullptr, 0, nullptr).ok());
  EXPECT_TRUE(g_saved.paths.empty());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("is too long to save under"), std::string::npos) << errors_[0];
  EXPECT_EQ(wimp_get_control_text(box, 1), "x.csv");  // the buffer is not cut into
}

TEST_F(FileDialogueTest, ANameLatin1CannotHoldIsRefusedAndTheDialogueStays) {
  const WindowHandle box = make("SaveBox");
  // Static for the captureless script, and cleared by hand because it would keep its contents if
  // the test were repeated in one run.
  static std::vector<std::string> shown;
  shown.clear();
  set_message_box_script([](const std::string& text, const std::vector<std::string>&) {
    shown.push_back(text);
    return 0;
  });
  set_modal_script([](ModalSession& session) {
    // The three escaped bytes are the euro sign in UTF-8, a character that has no code in Latin-1.
    session.set_file_name(std::string(QB_TEST_TMP) + "/\xe2\x82\xac" "uro.qb1");  // the euro sign
    // The refusal leaves the session running, so the same script can go on to give a name that is
    // accepted.
    EXPECT_FALSE(session.accept());
    EXPECT_FALSE(session.ended());
    session.set_file_name(std::string(QB_TEST_TMP) + "/euro.qb1");
    EXPECT_TRUE(session.accept());
  });
  ASSERT_TRUE(filedlg_run(box, 0xC27, 0, save, nullptr, 0, nullptr).ok());
  // One message for two attempts: the accepted name raised none.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("cannot use this file name"), std::string::npos);
  ASSERT_EQ(g_saved.paths.size(), 1u);
  EXPECT_EQ(g_saved.paths[0], tmp("euro.qb1"));
}

TEST_F(FileDialogueTest, CancellingSavesNothingAndIsNoError) {
  const WindowHandle box = make("SaveBox");
  set_modal_script([](ModalSession& session) { session.cancel(); });
  // A cancelled save returns plain ok, unlike the cancelled colour dialogue below, which returns a
  // status.
  ASSERT_TRUE(filedlg_run(box, 0xC27, 0, save, nullptr, 0, nullptr).ok());
  EXPECT_TRUE(g_saved.paths.empty());
  EXPECT_TRUE(errors_.empty());
}

// The calls are counted because a colour of 0 alone could not tell "black was chosen" from "never
// called".
struct Picked {
  int calls = 0;
  uint32_t colour = 0;
};
Err picked(void* argument, uint32_t colour) {
  auto* p = static_cast<Picked*>(argument);
  ++p->calls;
  p->colour = colour;
  return Err();
}

TEST_F(FileDialogueTest, TheColourPickerAnswersWithAPaletteWordOrNothingWhenCancelled) {
  const WindowHandle w = make("controls");
  Picked p;
  // This only ties the colour dialogue to the window; the dialogue runs when the window is next
  // asked for as a menu.
  ASSERT_TRUE(colour_picker_target(w, 0, 0xFFBB0000u, 0, picked, &p).ok());
  set_modal_script([](ModalSession& session) {
    ASSERT_EQ(session.kind(), ModalKind::kColourDialogue);
    auto* dialogue = qobject_cast<QColorDialog*>(session.widget());
    ASSERT_NE(dialogue, nullptr);
    EXPECT_EQ(dialogue->windowTitle(), "Controls");
    // A palette word holds blue in its top byte, then green, then red, with the lowest byte over:
    // 0xFFBB0000 is blue FF, green BB, red 00.
    EXPECT_EQ(dialogue->currentColor(), QColor(0, 187, 255));  // red 0, green 187, blue 255
    session.cancel();
  });
  Err cancelled = wimp_create_menu(w, 100, 100);  // the picker's window asked for as a menu
  // A cancel is a status with code 1, and the callback is not called.
  EXPECT_TRUE(cancelled.is_status());
  EXPECT_EQ(cancelled.status_code(), 1);
  EXPECT_EQ(p.calls, 0);

  set_modal_script([](ModalSession& session) {
    // The session takes a host colour, which has no spare low byte: blue FF, green BB, red 00 is
    // 0xFFBB00. Moved up eight bits it is the palette word 0xFFBB0000.
    session.set_colour(0xFFBB00u);
    session.accept();
  });
  // The target set before the cancel still holds, so the same window can be asked for again
  // without setting it anew.
  ASSERT_TRUE(wimp_create_menu(w, 100, 100).ok());
  EXPECT_EQ(p.calls, 1);
  EXPECT_EQ(p.colour, 0xFFBB0000u);  // the same palette word back
  // Sixteen custom colours from the desktop palette, kept for the run.
  EXPECT_EQ(QColorDialog::customCount(), 16);
  const uint32_t* custom = colour_picker_custom_colours();
  // The custom colours are host colours, so each palette word is converted before it is compared.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(custom[i], palette_to_host_colour(render().desktop_palette()[i])) << i;
}

TEST_F(FileDialogueTest, CustomColoursChangedAreKeptForTheNextRunOfTheProgram) {
  const WindowHandle w = make("controls");
  Picked p;
  ASSERT_TRUE(colour_picker_target(w, 0, 0xFFBB0000u, 0, picked, &p).ok());
  // Run 1: nothing changed, nothing written; then the user adds two
  // colours and cancels (what was added stays).
  set_modal_script([](ModalSession& session) { session.cancel(); });
  EXPECT_TRUE(wimp_create_menu(w, 100, 100).is_status());
  // The section appears only once a custom colour differs, so merely opening the dialogue leaves
  // the profile as it was.
  EXPECT_FALSE(profile_has_section("Colours"));
  set_modal_script([](ModalSession& session) {
    // Qt counts custom colours from 0 and the profile from 1, so colour 3 is kept as Custom4 and
    // colour 15 as Custom16, both written as red, green, blue in hexadecimal.
    QColorDialog::setCustomColor(3, QColor(0x12, 0x34, 0x56));
    QColorDialog::setCustomColor(15, QColor(255, 0, 0));
    session.cancel();
  });
  EXPECT_TRUE(wimp_create_menu(w, 100, 100).is_status());
  std::stringstream file;
  file << std::ifstream(tmp("colours.ini")).rdbuf();
  EXPECT_NE(file.str().find("Custom4=123456"), std::string::npos) << file.str();
  EXPECT_NE(file.str().find("Custom16=FF0000"), std::string::npos) << file.str();

  // Run 2 of the program: the kept colours show; a damaged value gives the
  // palette's colour back.
  ASSERT_TRUE(profile_write_string("Colours", "Custom1", "12345g"));
  // Dropping the colours in memory and then reading the profile afresh stands for a restart; what
  // shows afterwards must have come from the file.
  colour_picker_reset();
  profile_reload();
  ASSERT_TRUE(colour_picker_target(w, 0, 0xFFBB0000u, 0, picked, &p).ok());
  set_modal_script([](ModalSession& session) {
    EXPECT_EQ(QColorDialog::customColor(3), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(QColorDialog::customColor(15), QColor(255, 0, 0));
    session.cancel();
  });
  EXPECT_TRUE(wimp_create_menu(w, 100, 100).is_status());
  const uint32_t* custom = colour_picker_custom_colours();
  // A host colour has red in the lowest byte, so red 12, green 34, blue 56 reads as 0x563412, the
  // reverse of the order in the profile.
  EXPECT_EQ(custom[3], 0x563412u);
  // Custom1 ended in "g", which is no hexadecimal digit, so the whole value is dropped, not just
  // its last digit.
  EXPECT_EQ(custom[0], palette_to_host_colour(render().desktop_palette()[0]));
}

TEST_F(FileDialogueTest, AnotherMenuDialogueClosesTheFirstAndTheFrameIsDisabledOnce) {
  const WindowHandle first = make("controls");
  const WindowHandle second = make("toolpane");
  ASSERT_TRUE(wimp_create_menu(first, 0, 0).ok());  // 0, 0: centred on the screen
  // The record holds disables not yet undone: 1 while a menu dialogue is open, 0 when none is.
  EXPECT_EQ(shell_standin::record().mainframe_disables, 1);
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(first, &s).ok());
  EXPECT_NE(s.flags & wimp::kWindowOpen, 0u);
  // The window is 800 units wide, so half of what remains of the screen lies to its left.
  EXPECT_EQ(s.visible[0], (screen_width_os() - 800) >> 1);
  ASSERT_TRUE(wimp_create_menu(second, 300, 900).ok());
  // Changing from one dialogue to the next must not disable the frame a second time, or a single
  // close would leave it disabled.
  EXPECT_EQ(shell_standin::record().mainframe_disables, 1);
  ASSERT_TRUE(wimp_get_window_state(first, &s).ok());
  EXPECT_EQ(s.flags & wimp::kWindowOpen, 0u);
  ASSERT_TRUE(wimp_get_window_state(second, &s).ok());
  // The position given is the top left corner: x is the left edge in visible[0], and y the top
  // edge in visible[3].
  EXPECT_EQ(s.visible[0], 300);
  EXPECT_EQ(s.visible[3], 900);
  EXPECT_EQ(menu_dialogue_current(), window_lookup(second));
  ASSERT_TRUE(wimp_create_menu(second, 300, 900).ok());  // the menu already open: nothing
  // The handle -1 names no window and closes the current menu dialogue, which also enables the
  // frame again.
  ASSERT_TRUE(wimp_create_menu(-1, 0, 0).ok());
  EXPECT_EQ(shell_standin::record().mainframe_disables, 0);
  EXPECT_EQ(menu_dialogue_current(), nullptr);
  ASSERT_TRUE(wimp_get_window_state(second, &s).ok());
  EXPECT_EQ(s.flags & wimp::kWindowOpen, 0u);
}

TEST_F(FileDialogueTest, OpeningAtThePointerCentresAClosedWindowOnTheScreen) {
  const WindowHandle w = make("toolpane");  // 200 x 100 OS units
  ASSERT_TRUE(wimp_open_window_at(w, kPlacePointerCentre).ok());
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(w, &s).ok());
  EXPECT_EQ(s.visible[0], (screen_width_os() - 200) >> 1);
  // The bottom edge is (height - 100) / 2 and the top lies 100 above it, which gives (height +
  // 100) / 2.
  EXPECT_EQ(s.visible[3], (screen_height_os() + 100) >> 1);
  // An open window asked to centre on the pointer stays where it is.
  WindowOpen moved{w, {100, 100, 300, 200}, 0, 0, -1};
  // The box is left 100, bottom 100, right 300, top 200: the same size, but well away from the
  // centre, so that a second centring would show.
  ASSERT_TRUE(wimp_open_window(&moved).ok());
  ASSERT_TRUE(wimp_open_window_at(w, kPlacePointerCentre).ok());
  ASSERT_TRUE(wimp_get_window_state(w, &s).ok());
  EXPECT_EQ(s.visible[0], 100);
  EXPECT_EQ(s.visible[3], 200);
}

}  // namespace
