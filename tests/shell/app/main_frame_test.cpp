// The main frame (tool bar, status bar, bar 128, accelerators), the show
// states, the child frames' "showchild", and the start-up dialogue,
// answered by scripts and saved as a picture to look at.
#include <gtest/gtest.h>

#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>
#include <QMdiArea>
#include <QMenuBar>
#include <QPainter>
#include <QRadioButton>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>

#include <cstddef>
#include <fstream>
#include <string>

#include "desktop/core/boxes.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menu_changes.h"
#include "desktop/core/coords.h"
#include "desktop/core/menus.h"
#include "desktop/core/submenu_dbox.h"
#include "desktop/core/window.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "dbwindows/views/document_window.h"
#include "graphs/graph_list.h"
#include "shell/app/change_counter.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "host/files/filetype.h"
#include "shell/menus/command_names.h"
#include "desktop/core/upper_hooks.h"
#include "platform/window_system.h"
#include "shell/documents/open_filters.h"
#include "shell/app/task_handlers.h"
#include "host/services/profile.h"
#include "platform/modal_run.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/commands/app_commands.h"
#include "shell/app/app_hooks.h"
#include "shell/menus/app_popup.h"
#include "shell/app/application.h"
#include "shell/app/main_frame.h"
#include "shell/dialogues/startup_dialog.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// Drives a real MainFrame with no user present: scripts answer the modal dialogues and message
// boxes, and the tests then read the widgets, the profile, the window list or what the scripts
// noted down. Each test gets a new frame and a profile file in its own directory. The hooks,
// scripts, menus, graphs and upper hooks are state shared by the whole process, so whatever a test
// changes there has to be put back, either in its own last lines or in TearDown.
class MainFrameTest : public ::testing::Test {
 protected:
  // The order matters. Qt needs its application object before any widget is made, and the profile
  // path is set before the frame exists, so that what the frame reads or stores lands in the
  // test's own file. If create() fails, the fatal assertion skips the test body, but TearDown
  // still runs.
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    desktop_install_boxes();
    app_install_shell_hooks();
    profile_set_path(dir_.path("profile.ini"));
    frame_ = new MainFrame();
    ASSERT_TRUE(frame_->create());
    frame_->resize(800, 560);
  }
  // The modal script goes first, because it usually holds references to locals of the test body,
  // which has already returned. The hooks are emptied as well, since some tests install their own;
  // the next SetUp installs the shell's again.
  void TearDown() override {
    set_modal_script(nullptr);
    set_app_hooks(AppHooks{});
    delete frame_;
    profile_set_path("");
  }

  // The directory is a member, so it is destroyed only after TearDown has deleted the frame, and
  // the profile path is still valid while the frame closes.
  TestDir dir_{"shell_main_frame"};
  // Owned by the fixture through a plain pointer and deleted in TearDown; it stays null if SetUp
  // stops before creating it.
  MainFrame* frame_ = nullptr;
};

TEST_F(MainFrameTest, BarsAndAccelerators) {
  QMenuBar* bar = frame_->menuBar();
  // This is a fatal check because the next lines index up to element 2.
  ASSERT_EQ(bar->actions().size(), 3);
  EXPECT_EQ(bar->actions()[0]->text(), "&File");
  EXPECT_EQ(bar->actions()[2]->text(), "&Help");
  // Menu actions are found by object name, which is the command number in decimal.
  EXPECT_NE(bar->findChild<QAction*>("1098"), nullptr);   // Choices...
  EXPECT_NE(bar->findChild<QAction*>("32802"), nullptr);  // the first web page
  auto* tools = frame_->findChild<QToolBar*>("ToolBar132");
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->actions().size(), 10);
  EXPECT_EQ(tools->actions()[1]->toolTip(), "Open");
  EXPECT_EQ(frame_->status_text(), "Ready");
  // The pane's name is the decimal form of the number: 0xE701 gives "59137".
  EXPECT_NE(frame_->statusBar()->findChild<QWidget*>(QString::number(0xE701)), nullptr);
  // Non-character keys come as shortcuts, in every window but dialogues.
  int shortcuts = 0;
  for (QShortcut* s : frame_->findChildren<QShortcut*>()) {
    EXPECT_EQ(s->context(), Qt::ApplicationShortcut);
    EXPECT_TRUE(s->isEnabled());
    ++shortcuts;
  }
  EXPECT_EQ(shortcuts, 112);
  EXPECT_NE(frame_->findChild<QShortcut*>("Ctrl+Print"), nullptr);
  EXPECT_NE(frame_->findChild<QShortcut*>("Ins"), nullptr);
  // The field editor's page and word-extending keys.
  for (const char* keys : {"PgUp", "Shift+PgDown", "Ctrl+Shift+Right"})
    EXPECT_NE(frame_->findChild<QShortcut*>(keys), nullptr) << keys;
  // With no menu owner the bar stays bar 128: idle passes build nothing.
  EXPECT_EQ(frame_->menu_resource_id(), 128);
  // The count is compared with itself rather than with a fixed number, so the test does not depend
  // on how many builds creation needed. Even one rebuild in the 50 passes would fail it.
  const int builds = frame_->menu_builds();
  for (int i = 0; i < 50; ++i) app_on_idle(0);
  EXPECT_EQ(frame_->menu_builds(), builds);
}

// Case is ignored when the word is read. An empty or unknown word means maximised, while "hide" is
// taken as normal, so a profile can't make the frame start out of sight.
TEST_F(MainFrameTest, ShowStateWords) {
  const std::pair<const char*, int> cases[] = {
      {"MiNiMiZeD", kShowMinimized}, {"bogus", kShowMaximized}, {"", kShowMaximized},
      {"normal", kShowNormal},       {"hide", kShowNormal},     {"MAXIMIZED", kShowMaximized}};
  for (auto [word, state] : cases) {
    profile_put_string("Windows", "showmain", word);
    EXPECT_EQ(read_show_state("showmain"), state) << word;
  }
  // Showing the frame also stores its state. The loop left "MAXIMIZED" in the profile, so finding
  // "minimized" in lower case proves that a new word was written.
  frame_->show_with_state(kShowMinimized);
  EXPECT_TRUE(frame_->windowState() & Qt::WindowMinimized);
  EXPECT_EQ(profile_read_string("Windows", "showmain", ""), "minimized");
  frame_->show_with_state(kShowNormal);
  EXPECT_EQ(profile_read_string("Windows", "showmain", ""), "normal");
}

TEST_F(MainFrameTest, MaximisingAChildWritesShowChildOnce) {
  frame_->show_with_state(kShowNormal);
  // The remembered state starts as normal, so the first maximising below is a real change and has
  // to be stored.
  set_child_show_state(kShowNormal);
  ChildFrame* children[2];
  for (int i = 0; i < 2; ++i) {
    children[i] = new ChildFrame(129);
    children[i]->setWidget(new QWidget);
    // Adding the child to the MDI area gives it a parent inside the frame, so deleting the frame
    // in TearDown deletes the child too.
    frame_->mdi()->addSubWindow(children[i]);
    EXPECT_EQ(child_frame_pending(), children[i]);
    // Before its first activation a child's changes store nothing.
    children[i]->showMaximized();
    children[i]->showNormal();
    EXPECT_EQ(profile_read_string("Windows", "showchild", "none"), "none");
    // The first activation ends the creating phase: creating() turns false and the child is no
    // longer the pending one. Only after this are its state changes stored.
    children[i]->activate_frame(-1);
    EXPECT_FALSE(children[i]->creating());
    EXPECT_EQ(child_frame_pending(), nullptr);
  }
  int writes = 0;
  // "none" serves as a marker that the shell does not write itself. If it is still there after a
  // call, nothing was stored; if "maximized" has replaced it, there was a write.
  profile_put_string("Windows", "showchild", "none");
  children[0]->showMaximized();
  if (profile_read_string("Windows", "showchild", "") == "maximized") ++writes;
  profile_put_string("Windows", "showchild", "none");
  // The same state again (the other child follows the MDI area): nothing.
  children[1]->showMaximized();
  // The remembered state was already maximised when the second child was maximised, so the marker
  // put back before that call must survive.
  EXPECT_EQ(profile_read_string("Windows", "showchild", ""), "none");
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(child_show_state(), kShowMaximized);
}

TEST_F(MainFrameTest, ExitDuringADispatchOnlyBeeps) {
  // The counter is static because the hook is a lambda without captures, which can't reach a
  // local. It is set to 0 separately so that repeating the test in one process starts afresh.
  static int beeps;
  beeps = 0;
  AppHooks h{};
  h.beep = [] { ++beeps; };
  set_app_hooks(h);
  frame_->show_with_state(kShowNormal);
  // Enter and leave bracket the command as if it came from inside an event handler. They must
  // balance, or later tests would still count as being in a dispatch. Within the pair the exit
  // command beeps once and the frame stays visible.
  wimp_dispatch_enter();
  app_on_command(kIdAppExit);
  wimp_dispatch_leave();
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(frame_->isVisible());
}

TEST_F(MainFrameTest, StartupDialogueOffersTheOpenDialogue) {
  frame_->show_with_state(kShowNormal);
  std::vector<ModalKind> runs;
  int choice = -1, rows = -1, row = -1;
  bool list_enabled = false, shortcuts_in_dialogue = true;
  // The script is called once for each modal run. It copies the dialogue's values into locals
  // while the dialogue is open, and the checks follow after app_run_startup_dialog has returned.
  // Accepting choice 2 with row 0 leads to a second run, the file dialogue, which is cancelled.
  set_modal_script([&](ModalSession& s) {
    runs.push_back(s.kind());
    if (s.kind() == ModalKind::kDialogueBox) {
      auto* d = static_cast<StartupDialog*>(s.widget());
      choice = d->choice();
      rows = d->list()->count();
      row = d->row();
      list_enabled = d->list()->isEnabled();
      // A picture of the frame with the dialogue over it, to look at.
      QImage image(frame_->size(), QImage::Format_RGB32);
      frame_->render(&image);
      d->adjustSize();
      QPainter p(&image);
      // The dialogue with a caption bar of its own, as the desktop frames it.
      const int caption = 24;
      // Adding the caption height before halving centres the dialogue and its caption as one
      // block. With a frame 560 high and a dialogue 300 high, y is (560 - 300 + 24) / 2 = 142, so
      // the outer box starts at 118 and leaves nearly the same space below.
      const QPoint at((image.width() - d->width()) / 2, (image.height() - d->height() + caption) / 2);
      // The outer box adds one pixel at the left, right and bottom as a border, and the caption
      // height at the top.
      const QRect outer(at - QPoint(1, caption), d->size() + QSize(2, caption + 1));
      p.fillRect(outer.translated(4, 4), QColor(0, 0, 0, 60));
      p.fillRect(outer, QColor(0x30, 0x50, 0x80));
      p.setPen(Qt::white);
      p.drawText(QRect(outer.topLeft() + QPoint(8, 0), QSize(outer.width() - 16, caption)),
                 Qt::AlignVCenter | Qt::AlignLeft, d->windowTitle());
      d->render(&p, at);
      p.end();
      image.save(QString::fromStdString(std::string(QB_TEST_TMP) + "/shell_main_frame.png"));
      // Focus is put in the dialogue and follow_active_window() is called directly, so the
      // shortcuts are switched without waiting for the desktop to report a change of active
      // window.
      d->findChild<QWidget*>("1")->setFocus();
      frame_->follow_active_window();
      shortcuts_in_dialogue = frame_->findChild<QShortcut*>("Return")->isEnabled();
      s.accept();
    } else {
      s.cancel();  // the File > Open dialogue
    }
  });
  app_run_startup_dialog(2);
  EXPECT_EQ(choice, 2);
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(row, 0);
  EXPECT_TRUE(list_enabled);
  EXPECT_FALSE(shortcuts_in_dialogue);  // Return is the dialogue's own
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1], ModalKind::kFileDialogue);
}

// The dialogue is built directly and never run, so no modal script is needed. Clicking the other
// button changes the choice from 0 to 2, enables the list and leaves its first row chosen.
TEST_F(MainFrameTest, BlankChoiceDisablesTheList) {
  StartupDialog d(0);
  EXPECT_FALSE(d.list()->isEnabled());
  d.findChild<QRadioButton*>("1221")->click();
  EXPECT_TRUE(d.list()->isEnabled());
  EXPECT_EQ(d.choice(), 2);
  EXPECT_EQ(d.row(), 0);
}

// The first argument is the program's name and is skipped; "--print" sets a flag and does not
// count as a file, so four arguments give two files.
TEST(CommandLine, FilesAndOptions) {
  const char* ok[] = {"quillbase", "a.qb1", "--print", "b.qb1"};
  CommandLine c = parse_command_line(4, ok);
  ASSERT_TRUE(c.error.ok());
  EXPECT_TRUE(c.print);
  ASSERT_EQ(c.files.size(), 2u);
  EXPECT_EQ(c.files[0], "a.qb1");
  // Arguments arrive as UTF-8 and are kept as Latin-1: the two bytes C3 A9 become the single byte
  // E9. A character beyond FF can't be converted and makes the whole parse an error rather than a
  // changed name.
  const char* latin[] = {"quillbase", "caf\xC3\xA9.qb1"};
  c = parse_command_line(2, latin);
  ASSERT_TRUE(c.error.ok());
  EXPECT_EQ(c.files[0], "caf\xE9.qb1");
  const char* wide[] = {"quillbase", "\xE2\x82\xAC.qb1"};  // the euro sign has no Latin-1 code
  c = parse_command_line(2, wide);
  EXPECT_TRUE(c.error.is_error());
  // The count rules, not the array: with 1 only the program's name is looked at, although more
  // strings follow.
  EXPECT_EQ(parse_command_line(1, ok).files.size(), 0u);
}

TEST_F(MainFrameTest, AMissingFileIsReportedByName) {
  // Static, because the message box hook has no captures to reach a local through.
  static std::string shown;
  AppHooks h{};
  h.message_box = [](const char* text) { shown = text; };
  set_app_hooks(h);
  EXPECT_FALSE(app_open_document_file(dir_.path("none.qb1")));
  EXPECT_EQ(shown, "Could not find the file '" + dir_.path("none.qb1") + "'");
  // The request is noted even though opening failed, so this flag tells that a document was asked
  // for, not that one is open.
  EXPECT_TRUE(app_document_requested());
}

}  // namespace

namespace QB_FILE_NS {

// The event handler is a plain function given a null context, so the codes it collects live in a
// static reached through this function. Tests clear it before use.
std::vector<int32_t>& keys_seen() {
  static std::vector<int32_t> k;
  return k;
}
// Reason 8 is the Wimp's key press, with the key code in word 6 of its data. Claiming it marks the
// key as dealt with; other events pass through unclaimed.
Err record_key(WimpEvent* e, void*, int* claimed) {
  if (e->reason() == 8) {
    keys_seen().push_back(e->data()[6]);
    *claimed = 1;
  }
  return Err();
}

TEST_F(MainFrameTest, KeyCommandsPostTheirCodes) {
  // The handler must be removed at the end with the same function and context, as the registration
  // is not tied to the frame and would go on claiming keys in later tests.
  ASSERT_TRUE(wind_register_event_handler(0, nullptr, nullptr, record_key, nullptr).ok());
  keys_seen().clear();
  const uint32_t changes = menu_change_count();
  for (int32_t id : {700, 652, 694}) EXPECT_TRUE(app_on_command(id));
  // The codes are there as soon as app_on_command returns, in the order of the commands: 700 gives
  // 0x1CD, 652 gives 0x1B and 694 gives 0x1FC.
  EXPECT_EQ(keys_seen(), (std::vector<int32_t>{0x1CD, 0x1B, 0x1FC}));
  EXPECT_GT(menu_change_count(), changes);
  // Through the window's shortcut, as the key itself would.
  keys_seen().clear();
  QShortcut* insert = frame_->findChild<QShortcut*>("Ins");
  ASSERT_NE(insert, nullptr);
  // Emitting the signal tests the shortcut's connection without depending on which window has the
  // focus. It must give the same code as command 700 above.
  Q_EMIT insert->activated();
  EXPECT_EQ(keys_seen(), (std::vector<int32_t>{0x1CD}));
  ASSERT_TRUE(wind_deregister_event_handler(0, record_key, nullptr).ok());
}

// Holds the types passed to the import hook, which has no captures and so needs a static.
std::vector<int32_t>& imported() {
  static std::vector<int32_t> types;
  return types;
}

// One text file is opened twice, with only the filter differing. Filter 5 imposes its own type,
// while filter 19 leaves the decision to the file, so the hook sees 0xDFE and then 0xFFF. The hook
// stands in for the importer and reads nothing.
TEST_F(MainFrameTest, TheOpenFilterDecidesTheTypeAFileIsOpenedAs) {
  const std::string path = dir_.path("list.txt");
  { std::ofstream(path) << "a,b\n"; }
  UpperHooks u{};
  u.import_file = [](int32_t, int32_t type, const char*) {
    imported().push_back(type);
    return Err();
  };
  // The new table replaces all the upper hooks, not just the import, so the old one is kept and
  // put back before the fatal check below could leave the test early.
  const UpperHooks before = upper();
  set_upper_hooks(u);
  imported().clear();
  for (int filter : {5, 19}) {
    set_modal_script([&](ModalSession& s) {
      s.select_filter(filter);
      s.set_file_name(path);
      s.accept();
    });
    app_on_command(kIdFileOpen);
    EXPECT_EQ(open_as_file_type(), -1);  // reset after every dialogue
  }
  set_upper_hooks(before);
  ASSERT_EQ(imported().size(), 2u);
  EXPECT_EQ(imported()[0], 0xDFE);      // "CSV files"
  EXPECT_EQ(imported()[1], 0xFFF);      // "All Files": by its own type, text
}

TEST_F(MainFrameTest, AGraphFileGoesToTheGraphTemplate) {
  // A damaged graph file gives the reader's error and no graph.
  const std::string path = dir_.path("chart.gr1");
  { std::ofstream(path) << "##NoSuchCommand 1\r\n"; }
  std::vector<std::string> boxes;
  set_message_box_script([&](const std::string& text, const std::vector<std::string>&) {
    boxes.push_back(text);
    return 0;
  });
  EXPECT_FALSE(app_open_document_file(path));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Error in Graph file at line 1 (Command expected but found 'NoSuchCommand')");
  EXPECT_EQ(graph_count(), 0);

  // A sound one opens in a graph window named by its full path.
  ASSERT_TRUE(graph_start().ok());
  // Templates stay loaded for the whole process, so they are loaded only if an earlier test has
  // not done so. An Err is true when it holds an error, hence ASSERT_FALSE.
  if (!template_find_block("toolboxgr")) { ASSERT_FALSE(template_store_load("TemplGr3D")); }
  {
    // Opening the stream empties the file, so the damaged text is replaced. The stream is a
    // temporary that closes at the end of the statement, before the file is read.
    std::ofstream(path) << "##GraphStyle Flat KeyVertical Grid YSum\r\n##XAxis \"Month\"\r\n##YAxis \"Sales\"\r\n"
                           "##DataTreatment Column\r\n##ColumnLabels \"Month\",\"Sales\"\r\n##DataSet \"Shops\"\r\n"
                           "\"Jan\",3\r\n\"Feb\",5\r\n";
  }
  EXPECT_TRUE(app_open_document_file(path));
  set_message_box_script(nullptr);
  // Still the single box from the damaged file: the sound one was opened without a message.
  EXPECT_EQ(boxes.size(), 1u) << boxes.back();
  ASSERT_EQ(graph_count(), 1);
  const std::string title = wimp_window_title_text(graph_at(0)->window);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // rest of the title is left open.
  EXPECT_EQ(title.rfind(path + " at ", 0), 0u) << title;
  EXPECT_FALSE(graph_close_all());
}

}  // namespace

namespace QB_FILE_NS {

TEST_F(MainFrameTest, AWritableEntryIsEditedAndFilteredByItsValidation) {
  ASSERT_TRUE(menus_load("Menus", command_names).ok());
  // The memory behind a writable menu entry: the text buffer at offset 0, the validation string at
  // 8 and three words at 16, 28 bytes in all. The words hold the address of the text, the address
  // of the validation string and the buffer's size, 8.
  struct Block {
    char text[8] = "5";
    char validation[8] = "A0-9";
    uint8_t words[12] = {};
  } block;
  uint32_t region = 0;
  // Menu data holds 32-bit addresses, too small for a host pointer on a 64-bit system. Registering
  // the block as a region lets each address be made from the region and an offset.
  ASSERT_TRUE(addr32_region_add(&block, sizeof block, &region).ok());
  put_le32(block.words, addr32_make(region, offsetof(Block, text)));
  put_le32(block.words + 4, addr32_make(region, offsetof(Block, validation)));
  put_le32(block.words + 8, 8);
  const int32_t entry = command_name_find("Zoom");
  menu_set_kind5(entry, addr32_make(region, offsetof(Block, words)));
  std::string typed_into;
  set_modal_script([&](ModalSession& s) {
    EXPECT_EQ(s.kind(), ModalKind::kTextEntry);
    typed_into = s.text();
    // The validation string admits only digits, so the "x" is dropped and "23" is stored.
    s.type("2x3");
    s.accept();
  });
  EXPECT_TRUE(app_on_command(800 + entry));
  EXPECT_EQ(app_current_command_entry(), entry);
  EXPECT_EQ(typed_into, "5");
  EXPECT_STREQ(block.text, "23");  // the first text is selected, so typing replaces it
  // The entry is unhooked before the region is removed, because until then it still points into
  // the block, which is a local.
  menu_set_kind0(entry);
  addr32_region_remove(region);
}

}  // namespace

namespace QB_FILE_NS {

TEST_F(MainFrameTest, TheTextStyleMenuIsTheProgramsOwn) {
  ASSERT_TRUE(menus_load("Menus", command_names).ok());
  PopupMenuTree tree;
  std::vector<int32_t> commands;
  ASSERT_TRUE(app_native_menu(874, &tree, &commands));
  ASSERT_EQ(tree.items.size(), 11u);
  EXPECT_EQ(tree.items[2].text, "Paste");
  EXPECT_TRUE(tree.items[2].separator_after);
  EXPECT_EQ(tree.items[8].text, "Alignment");
  ASSERT_EQ(tree.items[8].submenu.size(), 4u);
  // An item's choice is not a command itself but an index into the commands list filled by the
  // same call.
  EXPECT_EQ(commands[static_cast<size_t>(tree.items[8].submenu[1].choice)], 802);  // centre
  // The tree is reused, and "Key" in first place shows that the call replaces the old items
  // instead of adding to them.
  ASSERT_TRUE(app_native_menu(875, &tree, &commands));
  EXPECT_EQ(tree.items[0].text, "Key");
  EXPECT_FALSE(app_native_menu(876, &tree, &commands));

  int runs = 0;
  set_modal_script([&](ModalSession& s) {
    ++runs;
    EXPECT_EQ(s.kind(), ModalKind::kPopupMenu);
    EXPECT_TRUE(s.choose(5));  // "Italic"
  });
  uint32_t effect = 0, data = 0;
  ASSERT_TRUE(menu_prepare(nullptr, command_name_find("Effect"), &effect).ok());
  ASSERT_TRUE(app_popup_menu(effect, 400, 800).ok());
  EXPECT_EQ(runs, 1);
  // Commands for menu entries are numbered from 800, so command 1005 is entry 205.
  EXPECT_EQ(app_current_command_entry(), 1005 - 800);
  // A database window's bar menu opens nothing here.
  ASSERT_TRUE(menu_prepare(nullptr, command_name_find("DataMenu"), &data).ok());
  ASSERT_TRUE(app_popup_menu(data, 400, 800).ok());
  // The call succeeds without a modal run, so the count stays at 1.
  EXPECT_EQ(runs, 1);
}

}  // namespace

namespace QB_FILE_NS {

// Called to make the box's window when the submenu record needs one. It fills an 88-byte Wimp
// window definition with the visible area at offset 0 and the work area's extent at 40. The extent
// runs from -200 to 0 because work area coordinates go down from the origin. On an error it
// returns early and leaves the record's window unset.
Err make_box(void*, const int32_t*, void*, SubmenuRecord* record) {
  static uint8_t definition[88];
  std::memset(definition, 0, sizeof definition);
  const int32_t visible[4] = {0, 0, 400, 200}, extent[4] = {0, -200, 400, 0};
  for (int i = 0; i < 4; ++i) put_le32(definition + 4 * i, static_cast<uint32_t>(visible[i]));
  for (int i = 0; i < 4; ++i) put_le32(definition + 40 + 4 * i, static_cast<uint32_t>(extent[i]));
  put_le32(definition + 64, 1);
  WindowHandle w;
  QB_TRY(wimp_create_window(definition, &w));
  record->window = w;
  return Err();
}

TEST_F(MainFrameTest, ABoxFromTheBarOpensCentredOnTheFrame) {
  ASSERT_TRUE(menus_load("Menus", command_names).ok());
  frame_->show_with_state(kShowNormal);
  frame_->setGeometry(100, 80, 800, 560);
  uint32_t record = 0;
  ASSERT_TRUE(submenu_new_record(nullptr, make_box, &record).ok());
  const int32_t entry = command_name_find("Info");
  menu_set_kind4(entry, record);
  // Only a difference is checked, since the counter runs on through the whole process.
  const uint32_t count = app_change_count();
  EXPECT_TRUE(app_on_command(800 + entry));
  EXPECT_NE(app_change_count(), count);
  const WindowHandle box = submenu_record(record)->window;
  ASSERT_NE(box, 0);
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(box, &s).ok());
  int32_t cx = 0, cy = 0;
  const QPoint centre = frame_->frameGeometry().center();
  // Qt gives the centre in screen pixels with y going down, while the window state is in OS units
  // with y going up, so it is converted before comparing. The margin of 8 units allows for
  // rounding.
  screen_point_to_os(centre.x(), centre.y(), &cx, &cy);
  EXPECT_NEAR((s.visible[0] + s.visible[2]) / 2, cx, 8);
  EXPECT_NEAR((s.visible[1] + s.visible[3]) / 2, cy, 8);
  // The order is from user to used: the menu is closed, the entry lets go of the record, and then
  // the records are cleared.
  app_close_menu().ignore();
  menu_set_kind0(entry);
  submenu_reset();
}

}  // namespace

namespace QB_FILE_NS {

TEST_F(MainFrameTest, AFileDroppedOnTheFrameOpens) {
  // A damaged graph file is enough here: the reader's error proves that the dropped path reached
  // it, and no templates or graph window are needed.
  const std::string path = dir_.path("dropped.gr1");
  { std::ofstream(path) << "##NoSuchCommand 1\r\n"; }
  std::vector<std::string> boxes;
  set_message_box_script([&](const std::string& text, const std::vector<std::string>&) {
    boxes.push_back(text);
    return 0;
  });
  // Both events keep only a pointer to this object, so it has to outlive them.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frame_, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frame_, &drop);
  set_message_box_script(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Error in Graph file at line 1", 0), 0u) << boxes[0];
}

}  // namespace

namespace QB_FILE_NS {

TEST_F(MainFrameTest, TheAboutBoxNamesTheProgramAndItsVersion) {
  std::string text;
  set_modal_script([&](ModalSession& s) {
    QWidget* box = s.widget();
    box->adjustSize();
    QImage image(box->size(), QImage::Format_RGB32);
    box->render(&image);
    image.save(QString::fromStdString(std::string(QB_TEST_TMP) + "/shell_about.png"));
    // The label is read inside the script, while the box is still open. If it is not found, the
    // text stays empty and the checks below fail.
    if (auto* label = box->findChild<QLabel*>("1101")) text = label->text().toStdString();
    s.accept();
  });
  EXPECT_TRUE(app_on_command(kIdAppAbout));
  EXPECT_NE(text.find("Quillbase"), std::string::npos);
  EXPECT_NE(text.find("Version"), std::string::npos);
}

}  // namespace

namespace QB_FILE_NS {

TEST_F(MainFrameTest, AnExampleDatabaseOpensFromItsTemplate) {
  const std::string example = std::string(QB_TEST_TMP) + "/../shell/Examples/Contacts.qbt";
  // Without the file the scripted file box would be asked again and again.
  ASSERT_TRUE(std::filesystem::exists(example)) << example << " is missing: build the examples target";
  // The database window is built from the program's templates.
  Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
  ASSERT_TRUE(loaded.ok()) << loaded.text();
  // The script answers two boxes in turn: the start-up dialogue, where it picks the button for
  // opening a template and accepts, and then the file box, which gets the example's path.
  set_modal_script([&](ModalSession& s) {
    if (s.kind() == ModalKind::kDialogueBox) {
      s.widget()->findChild<QRadioButton*>("1220")->click();
      s.accept();
    } else {
      s.set_file_name(example);
      s.accept();
    }
  });
  app_on_command(kIdFileNew);  // the start-up dialogue with "Blank database" chosen first
  // A template opens in its database window with no file of its own:
  // saving asks for a name.
  DocumentWindow* w = dbwin_first();
  ASSERT_NE(w, nullptr);
  // There is no next window, so the template opened exactly one. The file name is empty although
  // the title shows the template's name.
  EXPECT_EQ(w->next, nullptr);
  EXPECT_EQ(w->view_kind, 1);
  EXPECT_STREQ(wimp_window_title_text(w->handle), "Contacts at 100%");
  EXPECT_STREQ(w->view->file_name, "");
  while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
}

// A file opened from the filer (DataOpen): a graph file is the graph
// part's; any other type is taken here and opened.
TEST_F(MainFrameTest, ADataOpenOfAGraphFileIsLeftToTheGraphPart) {
  std::vector<std::string> boxes;
  set_message_box_script([&](const std::string& text, const std::vector<std::string>&) {
    boxes.push_back(text);
    return 0;
  });
  // Builds the message as the filer would and passes it straight to the handler, returning whether
  // it was claimed. The name starts at word 11, which is byte 44, and the size is rounded up to
  // whole words: a name of 10 characters needs 44 + 11 = 55 bytes and gives 56.
  auto open = [](const std::string& name, int32_t type, Err* result) {
    WimpEvent e;
    e.word[0] = wimp::kUserMessageRecorded;
    int32_t* m = e.data();
    m[0] = static_cast<int32_t>((44 + name.size() + 1 + 3) & ~size_t{3});
    m[1] = 77;
    m[2] = 6;
    m[4] = 5;  // DataOpen
    m[10] = type;
    std::snprintf(reinterpret_cast<char*>(m + 11), 200, "%s", name.c_str());
    int claimed = 0;
    *result = app_menu_messages(&e, nullptr, &claimed);
    return claimed;
  };
  const std::string graph = dir_.path("left.gr1");
  { std::ofstream(graph) << "##NoSuchCommand 1\r\n"; }
  Err r;
  // Leaving the message unclaimed and without an error lets another handler take it. The file is
  // damaged, so reading it here would have shown a box.
  EXPECT_EQ(open(graph, 0xC28, &r), 0);
  EXPECT_FALSE(r);
  EXPECT_TRUE(boxes.empty());  // not read here
  // The type alone decides the claim: this file does not exist, yet the message is taken. The
  // result of opening it is not part of the test and is dropped.
  EXPECT_EQ(open(dir_.path("missing.txt"), 0xFFF, &r), 1);
  r.ignore();
  set_message_box_script(nullptr);
}

}  // namespace
