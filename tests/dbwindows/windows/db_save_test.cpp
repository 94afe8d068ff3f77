// Saving database windows: save-as and reopening, the checks and questions
// before a file is replaced, exports over other files, temporary names, and
// a full disc at every write leaving the old file whole.
#include <gtest/gtest.h>

#include "dbwindows/records/record_navigation.h"

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/files/db_save.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/pointer_events.h"
#include "dbwindows/views/refresh_windows.h"
#include "dbwindows/views/window_modes.h"
#include "dbwindows/views/window_suspend.h"
#include "catalogue/database/database_catalogue.h"
#include "storage/handles/database_handle.h"
#include "dbwindows/views/view_state.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/default_databases.h"
#include "storage/files/open_files.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "desktop/core/handlers.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/wimp_calls.h"
#include "dbwindows/views/view_kinds.h"
#include "engine_database.h"
#include "host/files/app_directory.h"
#include "host/services/upcalls.h"
#include "language/scripts/language_services.h"
#include "layouts/model/mouse_action.h"
#include "platform/fault_fs.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "transfer/transfer_start.h"

namespace QB_FILE_NS {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The names in a directory that a save might have left behind.
std::vector<std::string> temporary_files(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() >= 3 && n[0] == 'X' && n[1] >= 'A' && n[1] <= 'Z' && n[2] >= 'A' && n[2] <= 'Z') out.push_back(n);
    }
    ::closedir(d);
  }
  return out;
}

std::string make_dir(const char* leaf) {
  const std::string dir = std::string(QB_TEST_TMP) + "/" + leaf;
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return dir;
}

// The layouts of a database file: "number name" in catalogue order.
std::vector<std::string> layouts_of(const std::string& path) {
  std::vector<std::string> out;
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, path.c_str(), kKindAny);
  if (!e) e = dbfile_ensure_loaded(h, false);
  EXPECT_TRUE(e.ok()) << e.text();
  if (e) return out;
  for (LayoutEntry* l = h->catalogue->layouts; l; l = l->next)
    out.push_back(std::to_string(l->number) + " " + cat_layout_name(l));
  EXPECT_TRUE(dbfile_close(h, Err()).ok());
  return out;
}

// A faulty file system installed for a scope; the windows opened
// meanwhile keep files open through it, so they are closed before it goes.
struct FaultFsScope {
  FaultFs fault;
  FileSystem* old = fs_install(&fault);
  ~FaultFsScope() {
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    fs_install(old);
  }
};

class DbSave : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    old_hook_ = set_question_box_hook([this](const std::string& message, const std::vector<std::string>&) {
      questions_.push_back(message);
      return answer_;
    });
  }
  void TearDown() override {
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
    set_question_box_hook(old_hook_);
    db_save_set_prompt_choice(nullptr);
  }
  DocumentWindow* open(const std::string& path) {
    DocumentWindow* w = nullptr;
    Err e = dbwin_open_file(-1, path.c_str(), nullptr, true, &w);
    EXPECT_TRUE(e.ok()) << e.text();
    return w;
  }

  QuestionBoxHook old_hook_;
  std::vector<std::string> questions_;
  int answer_ = 0;
};

const std::vector<EngineLayout> kLayouts = {{300, "Form", 1}, {301, "List", 2}, {302, "Report", 3}};

TEST_F(DbSave, SaveAsWritesTheLayoutsRenamesTheWindowAndReopens) {
  const std::string dir = make_dir("save_as");
  const std::string source = make_engine_database("SaveSource.qb1", kLayouts);
  DocumentWindow* w = open(source);
  ASSERT_NE(w, nullptr);
  const std::string target = dir + "/Copy.qb1";
  Err e = db_save_database(target.c_str(), w, -1);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_is_window(w));
  EXPECT_STREQ(w->view->file_name, target.c_str());
  EXPECT_STREQ(w->view->leaf_name, "Copy");
  EXPECT_NE(std::string(w->title).find("Copy"), std::string::npos) << w->title;
  EXPECT_EQ(layouts_of(target), layouts_of(source));
  EXPECT_EQ(layouts_of(target).size(), 3u);
  EXPECT_TRUE(temporary_files(dir).empty());
  // The window now works on the saved file: a second save onto its own
  // name writes in place and the file stays sound.
  e = db_save_database(target.c_str(), w, -1);
  ASSERT_TRUE(e.ok()) << e.text();
  const std::string check = std::string(QB_QBTOOL) + " check '" + target + "' > /dev/null";
  EXPECT_EQ(std::system(check.c_str()), 0);
  // And it opens again in a window of its own.
  DocumentWindow* again = open(target);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(cat_layout_name(view_current_layout(again->view)), "Form");
}

TEST_F(DbSave, SaveAsOverAnotherFileAsksAndReplacesItOnlyWhenWhole) {
  const std::string dir = make_dir("save_over");
  const std::string source = make_engine_database("OverSource.qb1", kLayouts);
  DocumentWindow* w = open(source);
  ASSERT_NE(w, nullptr);
  const std::string target = dir + "/Notes.qb1";
  write_file(target, "old words\n");
  // No: the file stays as it was, and the window keeps its own.
  answer_ = 1;
  Err e = db_save_database(target.c_str(), w, -1);
  EXPECT_EQ(e.status_code(), 1);
  EXPECT_EQ(read_file(target), "old words\n");
  EXPECT_STREQ(w->view->file_name, source.c_str());
  // Closed without an answer: the same.
  answer_ = -1;
  e = db_save_database(target.c_str(), w, -1);
  EXPECT_EQ(e.status_code(), 1);
  EXPECT_EQ(read_file(target), "old words\n");
  // Yes: replaced.
  answer_ = 0;
  ASSERT_TRUE(db_save_database(target.c_str(), w, -1).ok());
  EXPECT_EQ(layouts_of(target).size(), 3u);
  const std::vector<std::string> asked(3, "Do you want to overwrite the existing file?");
  EXPECT_EQ(questions_, asked);
  // With the overwrite choice off nothing is asked.
  questions_.clear();
  db_save_set_prompt_choice(+[] { return false; });
  ASSERT_TRUE(db_save_database((dir + "/Other.qb1").c_str(), w, -1).ok());
  write_file(dir + "/Other2.qb1", "x");
  ASSERT_TRUE(db_save_database((dir + "/Other2.qb1").c_str(), w, -1).ok());
  EXPECT_TRUE(questions_.empty());
}

TEST_F(DbSave, ADiscThatFillsAtAnyWriteLeavesTheOldFileAndTheWindowsName) {
  const std::string dir = make_dir("save_full");
  const std::string source = make_engine_database("FullSource.qb1", kLayouts);
  const std::string target = dir + "/Full.qb1";
  write_file(target, "the old file stays exactly as it was\n");
  const std::string before = read_file(target);
  DocumentWindow* w = open(source);
  ASSERT_NE(w, nullptr);
  int failures = 0;
  // Files opened through the faulty file system stay open in the window:
  // it stays installed (without faults) until the window is closed.
  FaultFsScope faulty;
  FaultFs& fault = faulty.fault;
  for (int skip = 0; skip < 400; ++skip) {
    fault.fail_nth(FsOp::kWrite, skip, ENOSPC);
    Err e = db_save_database(target.c_str(), w, -1);
    fault.clear_faults();
    ASSERT_TRUE(dbwin_is_window(w));
    if (e.ok()) break;
    ++failures;
    EXPECT_TRUE(e.is_error());
    EXPECT_STREQ(e.text(), "Disc full") << "write " << skip;
    EXPECT_TRUE(temporary_files(dir).empty()) << "write " << skip;
    EXPECT_STREQ(w->view->file_name, source.c_str());
    if (read_file(target) == before) continue;
    // The save itself was whole; reading the saved file again failed, so
    // the window stays on the file it reads, and the new file is complete.
    EXPECT_EQ(layouts_of(target).size(), 3u) << "write " << skip;
    write_file(target, before);
  }
  EXPECT_GT(failures, 0);
  EXPECT_STREQ(w->view->file_name, target.c_str());
  EXPECT_EQ(layouts_of(target).size(), 3u);
}

// The disc runs out in the middle of a write, as a real full disc does (the
// write puts what fits): whatever room is left, less than the new file
// needs, the save says "Disc full", the old file stays byte for byte, no
// temporary file is left and the window keeps its name.
TEST_F(DbSave, ADiscThatRunsOutInsideAWriteSaysSoAndLeavesTheOldFile) {
  const std::string dir = make_dir("save_short");
  const std::string source = make_engine_database("ShortSource.qb1", kLayouts);
  const std::string target = dir + "/Short.qb1";
  write_file(target, "the old file stays exactly as it was\n");
  const std::string before = read_file(target);
  const uint64_t size = read_file(source).size();
  ASSERT_GT(size, 1000u);
  DocumentWindow* w = open(source);
  ASSERT_NE(w, nullptr);
  FaultFsScope faulty;
  for (uint64_t room : {uint64_t(0), uint64_t(1), uint64_t(511), size / 4, size / 2, size - 1}) {
    faulty.fault.set_space_left(room);
    Err e = db_save_database(target.c_str(), w, -1);
    faulty.fault.clear_faults();
    EXPECT_STREQ(e.text(), "Disc full") << "room " << room;
    EXPECT_EQ(read_file(target), before) << "room " << room;
    EXPECT_TRUE(temporary_files(dir).empty()) << "room " << room;
    ASSERT_TRUE(dbwin_is_window(w));
    EXPECT_STREQ(w->view->file_name, source.c_str()) << "room " << room;
  }
  ASSERT_TRUE(db_save_database(target.c_str(), w, -1).ok());
  EXPECT_EQ(layouts_of(target).size(), 3u);
}

TEST_F(DbSave, ChecksAndQuestionsBeforeAFileIsReplaced) {
  const std::string dir = make_dir("save_check");
  DbSaveFlow flow;
  std::snprintf(flow.name, sizeof flow.name, "%s", dir.c_str());
  const char* question = "x";
  Err e = db_save_check(flow, 0x1000, &question);
  ASSERT_TRUE(e.is_error());
  EXPECT_EQ(std::string(e.text()), "'" + dir + "' is a directory");
  struct Case {
    int merge;
    const char* token;
    int32_t existing;
    bool choice;
    const char* asked;
    bool own_file = false;
  };
  // A save-as or an export (no merge) over a file that exists asks too: it
  // would replace the file whole.  Saving onto the window's own file does
  // not.
  const Case cases[] = {
      {1, "que4", kSaveTypeDatabase, true, "que4"},  {1, "que4", kSaveTypeTemplate, true, "que4"},
      {1, "que4", kSaveTypeText, true, "que7"},      {1, nullptr, kSaveTypeDatabase, true, "que7"},
      {0, "que4", kSaveTypeDatabase, true, "que7"},  {0, nullptr, kSaveTypeDatabase, true, "que7"},
      {0, nullptr, kSaveTypeCsv, true, "que7"},      {0, nullptr, kSaveTypeDatabase, true, nullptr, true},
      {0, nullptr, -1, true, nullptr},               {0, nullptr, kSaveTypeDatabase, false, nullptr},
      {1, "que4", -1, true, nullptr},                {1, "que4", kSaveTypeDatabase, false, nullptr},
  };
  for (const Case& c : cases) {
    flow.merge = c.merge;
    flow.question = c.token;
    flow.own_file = c.own_file;
    db_save_set_prompt_choice(c.choice ? nullptr : +[] { return false; });
    ASSERT_TRUE(db_save_check(flow, c.existing, &question).ok());
    EXPECT_STREQ(question ? question : "-", c.asked ? c.asked : "-") << c.merge << " " << c.existing;
  }
}

TEST_F(DbSave, SavingOntoADirectoryOrMergingLayoutsIsRefused) {
  const std::string dir = make_dir("save_refused");
  const std::string source = make_engine_database("MergeSource.qb1", kLayouts);
  DocumentWindow* w = open(source);
  ASSERT_NE(w, nullptr);
  Err e = db_save_que4(dir.c_str(), w, -1);
  ASSERT_TRUE(e.is_error());
  EXPECT_EQ(std::string(e.text()), "'" + dir + "' is a directory");
  // Merging into an existing database asks first, then refuses layouts.
  const std::string other = make_engine_database("MergeTarget.qb1", {{300, "Other", 1}});
  const std::string before = read_file(other);
  e = db_save_que4(other.c_str(), w, -1);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], "Do you want to merge the database into the existing file?");
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "Sorry, layouts cannot be merged like this");
  EXPECT_EQ(read_file(other), before);
  // Declining the question writes nothing.
  answer_ = 1;
  e = db_save_que4(other.c_str(), w, -1);
  EXPECT_EQ(e.status_code(), 1);
  EXPECT_EQ(read_file(other), before);
  EXPECT_STREQ(w->view->file_name, source.c_str());
}

// A record edit pending in the saving window is stored first: a design
// change is never refused for it.
TEST_F(DbSave, ARecordBeingEditedIsStoredBeforeTheSave) {
  const std::string dir = make_dir("save_locked");
  const std::string source = make_engine_database("LockedSource.qb1", kLayouts);
  DocumentWindow* w = open(source);
  ASSERT_NE(w, nullptr);
  // A new record with something typed into it.
  ASSERT_TRUE(dbwin_add_record(w, 0).ok());
  ASSERT_TRUE(w->view->editing);
  ASSERT_TRUE(dbwin_edit_changed(w).ok());
  Err e = db_save_database((dir + "/Locked.qb1").c_str(), w, -1);
  EXPECT_FALSE(e.is_error()) << e.text();
  EXPECT_TRUE(file_exists(dir + "/Locked.qb1"));
  EXPECT_FALSE(w->view->editing);
}

TEST_F(DbSave, TemporaryNamesKeepSevenLeafCharactersAndRunOut) {
  const std::string dir = make_dir("temp_names");
  char out[257];
  ASSERT_TRUE(view_temp_name((dir + "/LongLeafName.qb1").c_str(), out).ok());
  EXPECT_EQ(std::string(out), dir + "/XAALongLea");
  write_file(out, "");
  ASSERT_TRUE(view_temp_name((dir + "/LongLeafName.qb1").c_str(), out).ok());
  EXPECT_EQ(std::string(out), dir + "/XABLongLea");
  ASSERT_TRUE(view_temp_name((dir + "/ab").c_str(), out).ok());
  EXPECT_EQ(std::string(out), dir + "/XAAab");
  for (char a = 'A'; a <= 'Z'; ++a)
    for (char b = 'A'; b <= 'Z'; ++b) write_file(dir + "/X" + a + b + "ab", "");
  Err e = view_temp_name((dir + "/ab").c_str(), out);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "Sorry, your scrap directory is full. Try opening it and deleting some unused files.");
  e = view_temp_name((dir + "/" + std::string(240, 'n')).c_str(), out);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "Filename too long");
}

}  // namespace

namespace QB_FILE_NS {

TEST_F(DbSave, CsvOverATextFileReplacesItOnceTheUserSaysYes) {
  transfer_install_drivers();
  const std::string dir = make_dir("save_csv");
  const std::string source = make_engine_database("CsvSource.qb1", kLayouts);
  DocumentWindow* w = open(source);
  ASSERT_NE(w, nullptr);
  const std::string target = dir + "/People.txt";
  write_file(target, "words that were there before\n");
  answer_ = 1;
  Err e = db_save_csv(target.c_str(), w, -1);
  EXPECT_EQ(e.status_code(), 1);
  EXPECT_EQ(read_file(target), "words that were there before\n");
  answer_ = 0;
  e = db_save_csv(target.c_str(), w, -1);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_EQ(read_file(target).find("words"), std::string::npos);
  EXPECT_TRUE(temporary_files(dir).empty());
  EXPECT_STREQ(w->view->file_name, source.c_str());
}

}  // namespace

namespace QB_FILE_NS {

TEST_F(DbSave, AWindowsScriptSurvivesSaveAndReopenAndRunsOnAClick) {
  language_install_services();
  const std::string dir = make_dir("save_script");
  const std::string source = make_engine_database("ScriptSource.qb1", kLayouts);
  DocumentWindow* w = open(source);
  ASSERT_NE(w, nullptr);
  WindowRecord* chain = w->view->first_chain;
  ASSERT_NE(chain, nullptr);
  const char* script = "On ClickLeft\n  Dim x As Integer\n  x = 1 Div 0\n";
  ASSERT_TRUE(action_get_set(&chain->action, &script, 0).ok());
  cat_layout_mark_dirty(view_current_layout(w->view));
  const std::string target = dir + "/Scripted.qb1";
  Err e = db_save_database(target.c_str(), w, -1);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_close(w, Err()).ok());
  DocumentWindow* again = open(target);
  ASSERT_NE(again, nullptr);
  WindowRecord* reopened = again->view->first_chain;
  ASSERT_NE(reopened, nullptr);
  const char* text = nullptr;
  ASSERT_TRUE(action_get_set(&reopened->action, &text, 2).ok());
  EXPECT_STREQ(text, script);
  // A Select click in record entry runs it: its error is shown.
  std::vector<std::string> shown;
  ErrorBoxHook old = set_error_box_hook([&shown](const std::string& t) { shown.push_back(t); });
  reopened->flags |= kModeEntry;
  bool claimed = false;
  e = dbwin_pointer_click(reopened, kButtonSelect, 0, 0, &claimed);
  set_error_box_hook(old);
  EXPECT_TRUE(claimed);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Division by Zero"), std::string::npos) << shown[0];
  // Adjust has no section: the click goes on to the window.
  shown.clear();
  claimed = false;
  old = set_error_box_hook([&shown](const std::string& t) { shown.push_back(t); });
  dbwin_pointer_click(reopened, kButtonAdjust, 0, 0, &claimed).ignore();
  set_error_box_hook(old);
  EXPECT_TRUE(shown.empty());
}

}  // namespace

namespace QB_FILE_NS {

TEST_F(DbSave, WindowsOnALayoutAreRedrawnAndRefittedKindsSevenToNineAreNot) {
  const std::string source = make_engine_database("RefreshSource.qb1", kLayouts);
  DocumentWindow* a = open(source);
  DocumentWindow* b = open(source);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  DocumentWindow* c = nullptr;
  ASSERT_TRUE(dbwin_open_file(7, source.c_str(), nullptr, true, &c).ok());
  ASSERT_NE(c, nullptr);
  const int32_t before[3] = {a->forced_redraws, b->forced_redraws, c->forced_redraws};
  ASSERT_TRUE(windows_refresh_table(a, true).ok());
  EXPECT_EQ(a->forced_redraws, before[0] + 1);
  EXPECT_EQ(b->forced_redraws - before[1], b->view->first_chain == a->view->first_chain ? 1 : 0);
  EXPECT_EQ(c->forced_redraws, before[2]);
  ASSERT_TRUE(windows_refresh_table(a, false).ok());
  EXPECT_EQ(a->forced_redraws, before[0] + 1);
}

}  // namespace

namespace QB_FILE_NS {

TEST_F(DbSave, ADrawPictureOfTheLayoutReplacesAFileWhenWhole) {
  const std::string dir = make_dir("save_draw");
  const std::string source = make_engine_database("DrawSource.qb1", kLayouts);
  DocumentWindow* w = open(source);
  ASSERT_NE(w, nullptr);
  const std::string target = dir + "/Picture";
  write_file(target, "not a picture\n");
  Err e = db_save_draw(target.c_str(), w, -1);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(read_file(target).substr(0, 4), "Draw");
  EXPECT_TRUE(temporary_files(dir).empty());
  EXPECT_EQ(questions_, std::vector<std::string>{"Do you want to overwrite the existing file?"});
}

}  // namespace

namespace QB_FILE_NS {

TEST_F(DbSave, TheDefaultDatabaseIsReplacedWhenWholeAndOpenedAgain) {
  const std::string dir = make_dir("save_default");
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/Defaults'").c_str()), 0);
  app_directory_set(dir);
  const std::string old_default = make_engine_database("OldDefault.qb1", {{300, "Old", 1}});
  ASSERT_EQ(std::system(("cp '" + old_default + "' '" + default_database_path(0) + "'").c_str()), 0);
  ASSERT_EQ(std::system(("cp '" + old_default + "' '" + default_database_path(1) + "'").c_str()), 0);
  ASSERT_TRUE(default_databases_open().ok());
  const std::string source = make_engine_database("NewDefault.qb1", kLayouts);
  DocumentWindow* w = open(source);
  ASSERT_NE(w, nullptr);
  // A full disc at the first write: the old default stays as it was, open.
  const std::string before = read_file(default_database_path(0));
  {
    FaultFs fault;
    FileSystem* old = fs_install(&fault);
    fault.fail_nth(FsOp::kWrite, 0, ENOSPC);
    EXPECT_STREQ(db_save_default(w).text(), "Disc full");
    fault.clear_faults();
    ASSERT_TRUE(default_databases_close(Err()).ok());
    fs_install(old);
    ASSERT_TRUE(default_databases_open().ok());
  }
  EXPECT_TRUE(read_file(default_database_path(0)) == before);
  EXPECT_TRUE(temporary_files(dir + "/Defaults").empty());
  Err e = db_save_default(w);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_STREQ(w->view->file_name, source.c_str());
  ASSERT_NE(default_database(0), nullptr);
  int layouts = 0;
  for (LayoutEntry* l = default_database(0)->catalogue->layouts; l; l = l->next) ++layouts;
  EXPECT_EQ(layouts, 3);
  ASSERT_TRUE(default_databases_close(Err()).ok());
  app_directory_set("");
}

// The default database saved while the disc fills, or the file system
// fails, at each call in turn: every failed save says so and leaves the
// old default byte for byte as it was (or, when only opening the defaults
// again after a whole save failed, the whole new one), with no temporary
// file beside it, and the defaults open again; once the call succeeds the
// save goes through.
TEST_F(DbSave, AFailureAtAnyCallOfTheDefaultSaveLeavesTheOldDefault) {
  const std::string dir = make_dir("save_default_full");
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/Defaults'").c_str()), 0);
  app_directory_set(dir);
  const std::string old_default = make_engine_database("OldDefaultFull.qb1", {{300, "Old", 1}});
  const std::string source = make_engine_database("NewDefaultFull.qb1", kLayouts);
  DocumentWindow* w = open(source);
  ASSERT_NE(w, nullptr);
  struct Case {
    const char* what;
    FsOp op;
    int error;
  };
  const Case cases[] = {{"write", FsOp::kWrite, ENOSPC},    {"open", FsOp::kOpen, EIO},
                        {"truncate", FsOp::kTruncate, ENOSPC}, {"sync", FsOp::kSync, EIO},
                        {"rename", FsOp::kRename, EIO},     {"create", FsOp::kCreateUnique, ENOSPC},
                        {"close", FsOp::kClose, EIO},       {"directory sync", FsOp::kSyncDir, EIO}};
  int failures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(std::system(("cp '" + old_default + "' '" + default_database_path(0) + "'").c_str()), 0);
    ASSERT_EQ(std::system(("cp '" + old_default + "' '" + default_database_path(1) + "'").c_str()), 0);
    ASSERT_TRUE(default_databases_open().ok());
    const std::string before = read_file(default_database_path(0));
    bool saved = false;
    for (int skip = 0; skip < 400 && !saved; ++skip) {
      FaultFs fault;
      FileSystem* old = fs_install(&fault);
      fault.fail_nth(c.op, skip, c.error);
      Err e = db_save_default(w);
      fault.clear_faults();
      // The defaults are read again through the plain file system.
      ASSERT_TRUE(default_databases_close(Err()).ok());
      fs_install(old);
      ASSERT_TRUE(default_databases_open().ok()) << "call " << skip;
      ASSERT_TRUE(dbwin_is_window(w));
      EXPECT_STREQ(w->view->file_name, source.c_str());
      EXPECT_TRUE(temporary_files(dir + "/Defaults").empty()) << "call " << skip;
      if (e.ok()) {
        saved = true;
        break;
      }
      ++failures;
      EXPECT_TRUE(e.is_error()) << "call " << skip;
      if (c.error == ENOSPC) {
        EXPECT_STREQ(e.text(), "Disc full") << "call " << skip;
      }
      if (read_file(default_database_path(0)) == before) continue;
      // The save itself was whole; opening the defaults again afterwards
      // failed and said so: the new default is complete.
      EXPECT_EQ(layouts_of(default_database_path(0)).size(), 3u) << "call " << skip << ": " << e.text();
      ASSERT_TRUE(default_databases_close(Err()).ok());
      ASSERT_EQ(std::system(("cp '" + old_default + "' '" + default_database_path(0) + "'").c_str()), 0);
      ASSERT_TRUE(default_databases_open().ok());
    }
    EXPECT_TRUE(saved);
    ASSERT_NE(default_database(0), nullptr);
    int layouts = 0;
    for (LayoutEntry* l = default_database(0)->catalogue->layouts; l; l = l->next) ++layouts;
    EXPECT_EQ(layouts, 3);
    ASSERT_TRUE(default_databases_close(Err()).ok());
    const std::string check = std::string(QB_QBTOOL) + " check '" + default_database_path(0) + "' > /dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0);
  }
  EXPECT_GT(failures, int(std::size(cases))) << "more than one call of some kind was made to fail";
  app_directory_set("");
}

}  // namespace

namespace QB_FILE_NS {

// The three metafile saves: each writes a whole file of its kind over an
// old one, leaves no temporary file, and a disc that fills at any write
// leaves the old file byte-identical.
TEST_F(DbSave, MetafilesOfTheLayoutReplaceAFileWhenWhole) {
  const std::string dir = make_dir("save_metafile");
  const std::string source = make_engine_database("MetaSource.qb1", kLayouts);
  DocumentWindow* w = open(source);
  ASSERT_NE(w, nullptr);
  // A coloured section, so that the picture holds a drawing.
  ASSERT_NE(w->view->first_chain, nullptr);
  w->view->first_chain->background = 0x80C0FF00;
  const int32_t section[4] = {0, -40000, 80000, 0};
  std::copy(section, section + 4, w->view->first_chain->box);
  struct Case {
    Err (*save)(const char*, DocumentWindow*, int32_t);
    const char* leaf;
    std::string start;  // the file's first bytes
  };
  const Case cases[] = {
      {db_save_emf, "Picture.emf", std::string("\x01\0\0\0", 4)},
      {db_save_wmf, "Picture.wmf", std::string("\x01\0\x09\0\0\x03", 6)},
      {db_save_placeable_wmf, "Placeable.wmf", std::string("\xD7\xCD\xC6\x9A", 4)},
  };
  for (const Case& c : cases) {
    const std::string target = dir + "/" + c.leaf;
    write_file(target, "not a picture\n");
    Err e = c.save(target.c_str(), w, -1);
    ASSERT_TRUE(e.ok()) << c.leaf << ": " << e.text();
    const std::string bytes = read_file(target);
    EXPECT_EQ(bytes.substr(0, c.start.size()), c.start) << c.leaf;
    EXPECT_GT(bytes.size(), 150u) << c.leaf;
    // The section's fill is in the picture: a brush of its colour.
    EXPECT_NE(bytes.find(std::string("\xFF\xC0\x80\x00", 4)), std::string::npos) << c.leaf;
    EXPECT_TRUE(temporary_files(dir).empty());
  }
  const std::string target = dir + "/Full.emf";
  write_file(target, "the old picture\n");
  const std::string before = read_file(target);
  FaultFs fault;
  FileSystem* old = fs_install(&fault);
  int failures = 0;
  for (int skip = 0; skip < 50; ++skip) {
    fault.fail_nth(FsOp::kWrite, skip, ENOSPC);
    Err e = db_save_emf(target.c_str(), w, -1);
    fault.clear_faults();
    if (e.ok()) break;
    ++failures;
    EXPECT_STREQ(e.text(), "Disc full") << "write " << skip;
    // Either the old file is untouched, or the picture was whole and only
    // recording its file type afterwards failed.
    const std::string now = read_file(target);
    if (now != before) { EXPECT_EQ(now.substr(40, 4), " EMF") << "write " << skip << ": " << e.text(); }
    EXPECT_TRUE(temporary_files(dir).empty()) << "write " << skip;
  }
  fs_install(old);
  EXPECT_GT(failures, 0);
  EXPECT_NE(read_file(target), before);
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

int layout_count(const DocumentViewData* v) {
  int n = 0;
  for (LayoutEntry* l = v && v->database ? v->database->layouts : nullptr; l; l = l->next) ++n;
  return n;
}

// Save-as over a file that another window shows: that window is suspended
// around the save and reads the new file afterwards; the two windows then
// share one open of it.
TEST_F(DbSave, AWindowOnTheReplacedFileShowsTheSavedFile) {
  const std::string dir = make_dir("save_shown");
  const std::string source = make_engine_database("ShownSource.qb1", kLayouts);
  const std::string target = make_engine_database("ShownTarget.qb1", {{300, "Other", 1}});
  DocumentWindow* there = open(target);
  DocumentWindow* w = open(source);
  ASSERT_NE(there, nullptr);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(layout_count(there->view), 1);
  // The other stations are told of the file's suspension and its end.
  static std::vector<int32_t> notices;
  notices.clear();
  const SuspendCalls saved = suspend_calls();
  suspend_calls().notify_others = [](const char*, int32_t mode) {
    notices.push_back(mode);
    return Err();
  };
  Err e = db_save_database(target.c_str(), w, -1);
  suspend_calls() = saved;
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(notices, (std::vector<int32_t>{-1, 3}));
  ASSERT_TRUE(dbwin_is_window(there) && dbwin_is_window(w));
  EXPECT_FALSE(there->suspended || there->view->suspended || w->suspended || w->view->suspended);
  EXPECT_FALSE(dbwin_file_suspended(target.c_str()));
  EXPECT_EQ(layout_count(there->view), 3);
  EXPECT_STREQ(cat_layout_name(view_current_layout(there->view)), "Form");
  EXPECT_EQ(there->view->handle, w->view->handle);
  EXPECT_EQ(there->database, there->view->database);
  EXPECT_GT(there->view_kind, 0);
  EXPECT_STREQ(w->view->file_name, target.c_str());
  EXPECT_EQ(layouts_of(target).size(), 3u);
  // The picture of the window on the replaced file, for people to look at.
  const int32_t asked[4] = {100, 100, 900, 600};
  ASSERT_TRUE(dbwin_open_with_panes(there, asked, false).ok());
  for (int i = 0; i < 100; ++i) {
    WimpEvent event;
    if (wimp_poll(0, &event) == 0) break;
    int claimed = 0;
    ASSERT_TRUE(wind_process_event(&event, &claimed).ok());
  }
  QApplication::processEvents();
  HostWindow* host = window_host(there->handle);
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(host->save_image((std::string(QB_WINSHOTS) + "/save_as_replaced.png").c_str()));
  // Both windows still work on it: a save in place keeps the file sound.
  ASSERT_TRUE(db_save_database(target.c_str(), there, -1).ok());
  const std::string check = std::string(QB_QBTOOL) + " check '" + target + "' > /dev/null";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

// What refuses a save over a file shown elsewhere: the file and every
// window stay as they were.
TEST_F(DbSave, ARefusedReplacementLeavesTheFileAndItsWindows) {
  const std::string source = make_engine_database("RefusedSource.qb1", kLayouts);
  const std::string target = make_engine_database("RefusedTarget.qb1", {{300, "Other", 1}});
  struct Case {
    const char* what;
    bool editing;
    bool held;
    const char* token;
  } cases[] = {
      {"the file held open elsewhere", false, true, "BadSus2"},
  };
  for (const Case& c : cases) {
    DocumentWindow* there = open(target);
    DocumentWindow* w = open(source);
    ASSERT_NE(there, nullptr);
    ASSERT_NE(w, nullptr);
    DatabaseHandle* held = nullptr;
    if (c.held) { ASSERT_TRUE(dbfile_open(&held, target.c_str(), kKindAny).ok()); }
    ASSERT_TRUE(dbfile_flush(there->view->handle, Err()).ok());
    const std::string before = read_file(target);
    there->view->editing = c.editing;
    there->view->edit_changed = c.editing;
    Err e = db_save_database(target.c_str(), w, -1);
    ASSERT_TRUE(e.is_error()) << c.what;
    EXPECT_STREQ(e.token(), c.token) << c.what;
    EXPECT_TRUE(read_file(target) == before) << c.what;
    EXPECT_FALSE(there->suspended || there->view->suspended) << c.what;
    EXPECT_FALSE(dbwin_file_suspended(target.c_str())) << c.what;
    EXPECT_EQ(layout_count(there->view), 1) << c.what;
    EXPECT_STREQ(w->view->file_name, source.c_str()) << c.what;
    there->view->editing = there->view->edit_changed = 0;
    if (held) { ASSERT_TRUE(dbfile_close(held, Err()).ok()); }
    dbwin_close(there, Err()).ignore();
    dbwin_close(w, Err()).ignore();
  }
}


// A save onto the window's own file suspends every window on the file
// around the write: the other stations are told, and each window shows its
// layout again as saved (a one-record window whose layout now browses all
// records shows all records).  The file held open elsewhere ("BadSus2")
// refuses the save: the file stays as it was and no window stays suspended.
TEST_F(DbSave, SavingLayoutsInPlaceSuspendsTheWindowsOnTheFile) {
  const std::string source = make_engine_database("InPlaceSource.qb1", kLayouts);
  DocumentWindow* w = open(source);
  DocumentWindow* other = open(source);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(other->view_kind, 1);
  LayoutEntry* form = view_current_layout(other->view);
  ASSERT_NE(form, nullptr);
  static std::vector<int32_t> notices;
  notices.clear();
  const SuspendCalls saved = suspend_calls();
  suspend_calls().notify_others = [](const char*, int32_t mode) {
    notices.push_back(mode);
    return Err();
  };
  // A record edited in the other window is stored before the save, so it
  // does not refuse it; the file held open by another part of the program
  // (a merge being prepared) refuses: nothing suspended, nothing written,
  // no kind changed.
  ASSERT_TRUE(dbfile_flush(w->view->handle, Err()).ok());
  const std::string before = read_file(source);
  form->page[0] = 2;
  cat_layout_mark_dirty(form);
  DatabaseHandle* held = nullptr;
  ASSERT_TRUE(dbfile_open(&held, source.c_str(), kKindAny).ok());
  Err e = db_save_database(source.c_str(), w, -1);
  ASSERT_TRUE(dbfile_close(held, Err()).ok());
  EXPECT_STREQ(e.token(), "BadSus2");
  EXPECT_EQ(read_file(source), before);
  EXPECT_FALSE(w->suspended || other->suspended || w->view->suspended || other->view->suspended);
  EXPECT_FALSE(dbwin_file_suspended(source.c_str()));
  // Saved: both windows were suspended and resumed.
  // (A refused save resumes the windows in the layout's browse mode as it
  // stands in memory: the window is put back to one record.)
  ASSERT_TRUE(dbwin_switch_show(other, 1).ok());
  ASSERT_EQ(other->view_kind, 1);
  form = view_current_layout(other->view);
  form->page[0] = 2;
  cat_layout_mark_dirty(form);
  notices.clear();
  e = db_save_database(source.c_str(), w, -1);
  suspend_calls() = saved;
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(notices, (std::vector<int32_t>{-1, 3}));
  ASSERT_TRUE(dbwin_is_window(w) && dbwin_is_window(other));
  EXPECT_FALSE(w->suspended || other->suspended || w->view->suspended || other->view->suspended);
  EXPECT_FALSE(dbwin_file_suspended(source.c_str()));
  EXPECT_EQ(other->view_kind, 2);
  EXPECT_STREQ(cat_layout_name(view_current_layout(other->view)), "Form");
  const std::string check = std::string(QB_QBTOOL) + " check '" + source + "' > /dev/null";
  EXPECT_EQ(std::system(check.c_str()), 0);
  // The browse mode is in the file: a window opened on it afresh shows all records.
  dbwin_close(other, Err()).ignore();
  dbwin_close(w, Err()).ignore();
  DocumentWindow* again = open(source);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->view_kind, 2);
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A layout saved into the window's own file while the disc fills at any
// write: the save fails and says so, the file stays byte for byte as it
// was, nothing is left suspended, and the window keeps its file; once
// there is room the save goes through and the file checks clean.
TEST_F(DbSave, ADiscThatFillsDuringALayoutSaveInPlaceLeavesTheFileAsItWas) {
  const std::string source = make_engine_database("InPlaceFull.qb1", kLayouts);
  // The file is opened through the faulty file system, so that its own
  // writes meet the faults; it stays installed until the window is closed.
  FaultFsScope faulty;
  FaultFs& fault = faulty.fault;
  DocumentWindow* w = open(source);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(dbfile_flush(w->view->handle, Err()).ok());
  const std::string before = read_file(source);
  int failures = 0;
  bool saved = false;
  for (int skip = 0; skip < 200 && !saved; ++skip) {
    LayoutEntry* form = view_current_layout(w->view);
    ASSERT_NE(form, nullptr);
    form->page[0] = 2;
    cat_layout_mark_dirty(form);
    fault.fail_nth(FsOp::kWrite, skip, ENOSPC);
    Err e = db_save_database(source.c_str(), w, -1);
    fault.clear_faults();
    ASSERT_TRUE(dbwin_is_window(w));
    if (e.ok()) {
      saved = true;
      break;
    }
    ++failures;
    EXPECT_STREQ(e.text(), "Disc full") << "write " << skip;
    EXPECT_EQ(read_file(source), before) << "write " << skip << ": " << e.text();
    EXPECT_STREQ(w->view->file_name, source.c_str());
    EXPECT_FALSE(w->suspended || w->view->suspended) << "write " << skip;
    EXPECT_FALSE(dbwin_file_suspended(source.c_str())) << "write " << skip;
  }
  EXPECT_GT(failures, 0);
  EXPECT_TRUE(saved);
  ASSERT_TRUE(dbfile_flush(w->view->handle, Err()).ok());
  EXPECT_NE(read_file(source), before);
  const std::string check = std::string(QB_QBTOOL) + " check '" + source + "' > /dev/null";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace QB_FILE_NS
