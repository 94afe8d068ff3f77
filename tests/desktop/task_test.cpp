// The program as the desktop's task: loading offered files, the quit
// protocol through the query box, a pane along its parent's top, and
// pressing an icon by program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbwindows/views/desktop_hooks.h"
#include "desktop/core/menus.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/task.h"
#include "desktop/core/upper_hooks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/widgets/message_box.h"
#include "net/client/desktop_hooks.h"
#include "platform/event_pump.h"
#include "storage/files/open_files.h"
#include "transfer/transfer_start.h"
#include "fake_window_list.h"
#include "transfer_support.h"

namespace QB_FILE_NS {

// The import layer as these tests see it: every call is recorded, a file of
// the program's own database type opens in a database window, and no other
// type is understood.
struct ImportCall {
  int32_t file_type;
  std::string path;
};
// The list lives in a function-local static, so it outlasts each test and is shared by the
// recorder and the tests. SetUp empties it, without which the size checks would count calls from
// earlier tests.
std::vector<ImportCall>& import_calls() {
  static std::vector<ImportCall> calls;
  return calls;
}
// Records the call before judging the type, so a refused file still leaves an entry. A path with
// type 0xC27 gets a list entry with window handle 0 and nothing unsaved. Another type, such as
// 0xDFE, opens nothing and gives an error.
Err recording_import_file(int32_t, int32_t file_type, const char* path) {
  import_calls().push_back({file_type, path});
  if (file_type != 0xC27) return err_bad_type(file_type);
  fake_dbwin_open(path, 0, false);
  return Err();
}

// Other stations use this one while it lives: the network's quit warning
// is this text.
class StationsConnected {
 public:
  StationsConnected() {
    UpperHooks h{};
    // The text is written into the caller's buffer and cut to its size by snprintf.
    h.station_quit_message = [](char* buffer, size_t size) {
      std::snprintf(buffer, size, "%s", "rex is still using the server.  Are you sure you want to quit?");
      return 1;
    };
    set_upper_hooks(h);
  }
  // Runs when the object leaves the test body, which is before TearDown, so the warning cannot
  // reach a later quit.
  ~StationsConnected() { net_install_desktop_hooks(); }
};

class TaskTest : public testsupport::TransferFixture {
 protected:
  void SetUp() override {
    TransferFixture::SetUp();
    // The quit box is made from a template in this set. A fatal failure here keeps the test body
    // from running.
    ASSERT_TRUE(template_store_load("Template3D").ok());
    // These records are process-wide and the tests compare exact counts, so each test has to start
    // from fresh ones.
    shell_record() = ShellRecord();
    shell_standin::record() = shell_standin::Record();
    import_calls().clear();
    UpperHooks h{};
    h.import_file = recording_import_file;
    set_upper_hooks(h);
    install_fake_window_list();
  }
  void TearDown() override {
    dbox_close().ignore();
    menu_open_reset();
    // Takes the head of the list afresh on each turn, because closing a window removes it from the
    // list.
    while (DocumentWindow* w = fake_dbwin_list()) {
      // A test may have told a window to refuse closing. Its error is cleared first, or the window
      // would stay at the head and this loop would not end.
      fake_dbwin_facts(w)->close_error = Err();
      fake_dbwin_close(w, Err()).ignore();
    }
    event_pump_reset_quit();
    transfer_install_desktop_hooks();
    dbwindows_install_desktop_hooks();
    TransferFixture::TearDown();
  }

  // A database window on `file`, shown in an emulated window.
  WindowHandle db_window(const std::string& file, bool unsaved) {
    const WindowHandle w = make("big", 100, 100);
    fake_dbwin_open(file.c_str(), w, unsaved);
    return w;
  }
  // Counts list entries, not emulated windows, so an entry opened with handle 0 counts too.
  static int windows() {
    int n = 0;
    for (DocumentWindow* w = fake_dbwin_list(); w; w = fake_dbwin_next(w)) ++n;
    return n;
  }
  // Reads icon 3 of the open box, where the question stands. The text may end at a carriage return
  // or at a zero byte, and strcspn stops at whichever comes first.
  static std::string box_text() {
    const char* t = wimp_get_icon_text(dbox_window(), 3);
    return t ? std::string(t, std::strcspn(t, "\r")) : std::string();
  }
  // The quit box's buttons: Cancel is the default (Return), Discard icon 1.
  static void press_return() {
    WimpEvent e;
    e.word[0] = wimp::kKeyPressed;
    e.word[1] = dbox_window();
    // 13 is the character code of Return. The key goes to the box as a whole, with no icon named.
    e.word[7] = 13;
    wimp_dispatch_event(&e);
  }
  static void click_discard() {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    // Word 3 is the button code, 4 for Select. Words 4 and 5 say which window and icon were
    // clicked.
    e.word[3] = 4;
    e.word[4] = dbox_window();
    e.word[5] = 1;
    wimp_dispatch_event(&e);
  }
};

TEST_F(TaskTest, TheTaskRegistersAsVersion380WithHandle1) {
  wimp_set_version(300);
  // The answer is 380 although 300 was set just before, so the reply does not follow the earlier
  // setting.
  EXPECT_EQ(wimp_initialise("Quillbase"), 380);
  EXPECT_EQ(wimp_task_handle(), 1);
  // An Err converts to true when it holds an error, so EXPECT_FALSE and ASSERT_FALSE on such calls
  // mean success throughout these tests.
  EXPECT_FALSE(wimp_close_down());
  const char* words[] = {"quillbase", "-print", "Orders.qb1"};
  ASSERT_FALSE(task_command_line(3, words));
  EXPECT_EQ(shell_standin::record().command_line, (std::vector<std::string>{"quillbase", "-print", "Orders.qb1"}));
}

TEST_F(TaskTest, OfferedFilesOpenByTheirTypeButNeverFromAnotherProgramsMemory) {
  const std::string db = dir_.path("Orders");
  // Stores the type with the file, which is what lets the later call with type -1 find 0xC27 by
  // itself.
  ASSERT_FALSE(windfile_save_typed(db.c_str(), 0xC27, "StDB", 4));
  // The last argument is 0 here and 1 in the other loads. With 0 a database is refused before the
  // import hook runs, so the recorder stays empty.
  EXPECT_STREQ(task_load_file(nullptr, db.c_str(), 0xC27, 0).text(),
               "Databases must be loaded from the filing system, not via an application");
  EXPECT_TRUE(import_calls().empty()) << "refused before anything is opened";

  path_variable_set("QbTaskTest", dir_.root().c_str());
  // The variable stands for the test directory, so "<QbTaskTest>/Orders" must reach the import
  // hook already expanded to the same path as db.
  ASSERT_FALSE(task_load_file(nullptr, "<QbTaskTest>/Orders", -1, 1)) << "the type is found out";
  ASSERT_EQ(import_calls().size(), 1u);
  EXPECT_EQ(import_calls()[0].file_type, 0xC27);
  EXPECT_EQ(import_calls()[0].path, db);
  ASSERT_NE(fake_dbwin_list(), nullptr);
  EXPECT_EQ(fake_dbwin_facts(fake_dbwin_list())->file, db) << "a database window on it";
  path_variable_set("QbTaskTest", nullptr);

  // A host path is taken as it stands, even when it holds what looks like a variable.
  const std::string odd = dir_.path("Orders <QbTaskTest>");
  ASSERT_FALSE(windfile_save_typed(odd.c_str(), 0xC27, "StDB", 4));
  ASSERT_FALSE(task_load_file(nullptr, odd.c_str(), 0xC27, 1));
  ASSERT_EQ(import_calls().size(), 2u);
  EXPECT_EQ(import_calls()[1].path, odd);

  const std::string csv = dir_.path("People");
  ASSERT_FALSE(windfile_save_typed(csv.c_str(), 0xDFE, "a,b\n", 4));
  // The type found is 0xDFE, which the recorder turns down. Only part of the message is compared,
  // so the words around it may change.
  EXPECT_NE(std::string(task_load_file(nullptr, csv.c_str(), -1, 1).text()).find("does not understand"),
            std::string::npos);
  // The message names the path in full, as it was given.
  EXPECT_STREQ(task_load_file(nullptr, dir_.path("None").c_str(), -1, 1).text(),
               ("File '" + dir_.path("None") + "' not found").c_str());
}

TEST_F(TaskTest, QuittingWithNothingUnsavedClosesEveryWindowWithoutAsking) {
  const WindowHandle a = db_window("a.qb1", false), b = db_window("b.qb1", false);
  // No error together with no box means that the quit went straight through.
  ASSERT_FALSE(app_prequit());
  EXPECT_EQ(dbox_window(), 0);
  EXPECT_EQ(windows(), 0);
  // Closing the list entry must also delete its emulated window, so the old handles no longer
  // resolve.
  EXPECT_EQ(window_lookup(a), nullptr);
  EXPECT_EQ(window_lookup(b), nullptr);
  // The exit is only noted in the shell record, which lets the test process carry on and look at
  // it.
  EXPECT_EQ(shell_record().exit_requests, 1);
  EXPECT_EQ(shell_record().exit_status, 0);
  EXPECT_EQ(shell_standin::record().close_menu_calls, 1);
}

TEST_F(TaskTest, QuittingWithUnsavedFilesAsksWithTheirCount) {
  db_window("/d/a.qb1", true);
  db_window("/d/A.QB1", true);  // the same file: counted once
  db_window("/d/b.qb1", true);
  db_window("/d/c.qb1", false);
  ASSERT_FALSE(app_prequit());
  ASSERT_NE(dbox_window(), 0);
  // Four windows are open and three are unsaved. Two of those differ only in the case of their
  // names and count as one, which leaves 2.
  EXPECT_EQ(box_text(), "2 files edited but not saved in Quillbase: are you sure you want to quit?");
  press_return();  // Cancel
  EXPECT_EQ(dbox_window(), 0);
  EXPECT_EQ(windows(), 4) << "cancelling keeps every window";
  EXPECT_EQ(shell_record().exit_requests, 0);

  // Asking again after a cancel must start the protocol from the beginning, with nothing kept from
  // the first answer. This time Discard closes the unsaved windows as well.
  ASSERT_FALSE(app_prequit());
  click_discard();
  EXPECT_EQ(windows(), 0);
  EXPECT_EQ(shell_record().exit_requests, 1);
}

TEST_F(TaskTest, OneUnsavedFileIsNamedInTheSingular) {
  db_window("/d/a.qb1", true);
  ASSERT_FALSE(app_prequit());
  // The wording changes with the count: 1 gives "file", 2 gives "files". The box is left open here
  // and TearDown closes it.
  EXPECT_EQ(box_text(), "1 file edited but not saved in Quillbase: are you sure you want to quit?");
}

TEST_F(TaskTest, ConfirmingTheStationsWarningFlushesTheDatabasesFirst) {
  // Has to exist before the first app_prequit and stay until the last one, hence a local of the
  // whole test body.
  StationsConnected stations;
  DatabaseFile* file = nullptr;
  ASSERT_FALSE(blockfile_open(&file, dir_.path("Shared.qb1").c_str(), kKindDatabase, -1, false, false));
  // A newly created file carries this flag until it is flushed, so the test uses it as the sign of
  // whether a flush has happened.
  ASSERT_TRUE(file->flags & kFileCreated);
  // The window has nothing unsaved, so the stations' warning is the only reason for a box.
  db_window("Shared.qb1", false);

  ASSERT_FALSE(app_prequit());
  EXPECT_EQ(box_text(), "rex is still using the server.  Are you sure you want to quit?");
  press_return();
  EXPECT_TRUE(file->flags & kFileCreated) << "cancelled: nothing flushed";
  EXPECT_EQ(windows(), 1);

  ASSERT_FALSE(app_prequit());
  click_discard();
  EXPECT_FALSE(file->flags & kFileCreated) << "flushed";
  EXPECT_EQ(windows(), 0);
  EXPECT_EQ(shell_record().exit_requests, 1);
  // The test opened the file itself and still holds it after the quit, so it must also release it.
  ASSERT_FALSE(blockfile_release(file, Err()));
}

TEST_F(TaskTest, AWindowThatWillNotCloseStopsTheQuitAndTheOthersStayClosed) {
  DocumentWindow* stuck = fake_dbwin_open("stuck.qb1", 0, false);
  // The part before the colon is a tag and does not show in text(), so the caller sees only "The
  // file is busy".
  fake_dbwin_facts(stuck)->close_error = err_make(3, "Stuck:The file is busy");
  db_window("newer.qb1", false);
  Err e = app_prequit();
  EXPECT_STREQ(e.text(), "The file is busy");
  EXPECT_EQ(windows(), 1);
  // The window without an error has gone and the refusing one is left. The error comes back from
  // app_prequit and no exit is asked for.
  EXPECT_EQ(fake_dbwin_list(), stuck);
  EXPECT_EQ(shell_record().exit_requests, 0);
}

TEST_F(TaskTest, APaneFollowsItsParentsTopEdgeKeepingItsHeight) {
  const WindowHandle parent = make("scroller", 100, 100), pane = make("scroller", 0, 0);
  // The box is x0, y0, x1, y1 with y growing upwards, so this pane is 60 high. That height is what
  // must survive the move.
  WindowOpen small{pane, {0, 0, 300, 60}, 0, 0, -1};
  ASSERT_FALSE(wimp_open_window(&small));
  PaneDescriptor d{pane, 0};
  const WindowOpen at{parent, {100, 100, 700, 500}, 30, -40, -1};
  // The third argument is the parent's previous place, and null stands for a first placing.
  ASSERT_FALSE(pane_follow_top(&d, &at, nullptr));
  WindowState s;
  ASSERT_FALSE(wimp_get_window_state(pane, &s));
  // The left, right and top edges come from the parent: 100, 700 and 500. The bottom is the top
  // less the pane's own height, 500 - 60 = 440.
  EXPECT_EQ(std::vector<int32_t>(s.visible, s.visible + 4), (std::vector<int32_t>{100, 440, 700, 500}));
  EXPECT_EQ(s.scroll_x, 30) << "scrolled sideways with its parent";
  EXPECT_EQ(d.last_placed, pane);

  // The parent's top edge did not move up: the pane stays.
  const WindowOpen lower{parent, {150, 50, 750, 450}, 0, 0, -1};
  ASSERT_FALSE(pane_follow_top(&d, &lower, &at));
  ASSERT_FALSE(wimp_get_window_state(pane, &s));
  // The parent's top went from 500 down to 450. Its left edge moved to 150, but the pane is still
  // at 100.
  EXPECT_EQ(s.visible[0], 100);
}

TEST_F(TaskTest, PressingAnIconByProgramClicksItWhileSelected) {
  const WindowHandle w = make("controls", 100, 100);
  struct Seen {
    std::vector<WimpEvent> clicks;
    std::vector<bool> selected;
  } seen;
  // Notes the selection at the moment of the click, since icon_press may change it again before it
  // returns. The error it gives back lets the test see that icon_press passes on the handler's
  // result.
  const WindHandler record = [](WimpEvent* e, void* handle, int* claimed) -> Err {
    if (e->word[0] != wimp::kMouseClick) return Err();
    auto* s = static_cast<Seen*>(handle);
    s->clicks.push_back(*e);
    s->selected.push_back(wimp_icon_is_selected(e->word[4], e->word[5]));
    *claimed = 1;
    return err_make(5, "Pressed:Pressed %d", e->word[3]);
  };
  ASSERT_TRUE(wind_register_event_handler(w, nullptr, nullptr, record, &seen).ok());
  WimpEvent e;
  // Only x and y are filled in by the caller. icon_press must supply the event code, button,
  // window and icon itself and leave these two alone.
  e.word[1] = 123;
  e.word[2] = 456;
  EXPECT_STREQ(icon_press(w, 5, 4, &e).text(), "Pressed 4") << "the handlers' result";
  EXPECT_TRUE(wimp_icon_is_selected(w, 5)) << "a Select click leaves it selected";
  // Code 4 has bit 0 clear and left the icon selected. Code 1 has it set, so the icon is
  // deselected once the handlers have run.
  EXPECT_STREQ(icon_press(w, 5, 1, &e).text(), "Pressed 1");
  EXPECT_FALSE(wimp_icon_is_selected(w, 5)) << "a code with bit 0 deselects it again";
  ASSERT_EQ(seen.clicks.size(), 2u);
  // The handler saw the icon selected both times, also for code 1, so the deselecting comes after
  // the click and not before it.
  EXPECT_EQ(seen.selected, (std::vector<bool>{true, true}));
  EXPECT_EQ(seen.clicks[0].word[4], w);
  EXPECT_EQ(seen.clicks[0].word[5], 5);
  EXPECT_EQ(seen.clicks[0].word[1], 123) << "x and y as they were";
  EXPECT_EQ(seen.clicks[0].word[2], 456);
}

}  // namespace
