// What a database window does with a file or data dropped on it, seen at
// the importer's door (a counting stand-in): another file is imported into
// the table the window shows, the database's own file never is, a window
// designing a layout refuses with "ErLayImp", a read-only window takes
// neither typing nor drops, the database's save dragged
// onto its own window is told to save in place, and another database's
// save never gets this database's file name.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_modes.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/transfer.h"
#include "desktop/core/upper_hooks.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "host/services/upcalls.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/windows/view_file_drop.h"
#include "render/graphics/desktop_services.h"
#include "stock_database.h"
#include "support/record_window_fixture.h"

namespace QB_FILE_NS {

struct Import {
  int32_t destination, type;
  std::string path;
};
std::vector<Import> g_imports;
std::vector<std::string> g_saved_to;

Err count_import(int32_t destination, int32_t type, const char* path) {
  g_imports.push_back({destination, type, path});
  return Err();
}
// A save that writes nothing: where it was told to go is all that counts.
Err note_save(const char* path, void*, int) {
  g_saved_to.emplace_back(path);
  return Err();
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ViewFileDrop : public RecordWindowTest {
 protected:
  void SetUp() override {
    start_desktop();
    g_imports.clear();
    g_saved_to.clear();
    old_hooks_ = upper();
    UpperHooks counting = old_hooks_;
    counting.import_file = count_import;
    set_upper_hooks(counting);
    open(make_stock_database("view_file_drop.qb1"));
  }
  void TearDown() override {
    set_upper_hooks(old_hooks_);
    close_windows();
    wind_free_all();
    wimp_queue_reset();
  }
  // A file dropped from the file manager: DataLoad of its path at the window.
  Err drop_load(const std::string& path, int32_t type, int* claimed) {
    WimpEvent drop{};
    drop.word[0] = wimp::kUserMessage;
    int32_t* m = drop.data();
    m[wimp::kMsgAction] = wimp::kActionDataLoad;
    m[wimp::kMsgData] = int32_t(w_->handle);
    m[wimp::kMsgData + 5] = type;
    std::strncpy(reinterpret_cast<char*>(m) + 44, path.c_str(), 252 - 44 - 1);
    m[wimp::kMsgSize] = int32_t((44 + path.size() + 1 + 3) & ~size_t(3));
    *claimed = 0;
    return dbwin_window_events(&drop, w_, claimed);
  }
  // The save of a file of `type` by the window `from`, dragged onto ours.
  void drag_save(WindowHandle from, int32_t type) {
    SaveDescription save;
    save.estimated_size = 100;
    save.file_saver = note_save;
    save.window = w_->handle;
    save.x = 200;
    save.y = -200;
    Err e = xfer_send(from, "Copy", type, save);
    ASSERT_TRUE(e.ok()) << e.text();
    deliver();
  }
  UpperHooks old_hooks_{};
};

TEST_F(ViewFileDrop, AnotherFileIsImportedIntoTheWindowsTable) {
  const std::string csv = std::string(QB_TEST_TMP) + "/view_file_drop.csv";
  std::ofstream(csv) << "Item,Qty\nChair,2\n";
  int claimed = 0;
  Err e = drop_load(csv, 0xDFE, &claimed);
  EXPECT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(claimed, 1);
  ASSERT_EQ(g_imports.size(), 1u);
  EXPECT_EQ(g_imports[0].destination, w_->handle);
  EXPECT_EQ(g_imports[0].type, 0xDFE);
  EXPECT_EQ(g_imports[0].path, csv);
}

TEST_F(ViewFileDrop, TheDatabasesOwnFileIsNeverImported) {
  std::string upper_case = path_;
  const size_t leaf = upper_case.rfind('/') + 1;
  for (size_t i = leaf; i < upper_case.size(); ++i) upper_case[i] = char(std::toupper(upper_case[i]));
  const std::string dotted = path_.substr(0, leaf) + "./" + path_.substr(leaf);
  for (const std::string& name : {path_, upper_case, dotted}) {
    int claimed = 0;
    Err e = drop_load(name, 0xC27, &claimed);
    EXPECT_TRUE(e.ok()) << name << ": " << e.text();
    EXPECT_EQ(claimed, 1) << name;
  }
  EXPECT_TRUE(g_imports.empty());
  EXPECT_EQ(count(), 2);
}

TEST_F(ViewFileDrop, AWindowShowingALayoutRefusesAndImportsNothing) {
  ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
  ASSERT_TRUE(view_has_layout(w_->view));
  const std::string csv = std::string(QB_TEST_TMP) + "/view_file_drop_design.csv";
  std::ofstream(csv) << "Item\nStool\n";
  int claimed = 0;
  Err e = drop_load(csv, 0xDFE, &claimed);
  EXPECT_STREQ(e.token(), "ErLayImp");
  EXPECT_STREQ(e.text(), "Drag the file to the icon bar to open the database");
  EXPECT_EQ(claimed, 1);
  EXPECT_TRUE(g_imports.empty());
  // Layout data dragged between windows is not a file: the layout takes it.
  WimpEvent layout{};
  layout.word[0] = wimp::kUserMessage;
  layout.data()[wimp::kMsgAction] = wimp::kActionDataSave;
  layout.data()[wimp::kMsgData + 5] = 0x42F80;
  EXPECT_FALSE(dbwin_is_file_drop(&layout));
  ASSERT_TRUE(dbwin_switch_show(w_, 1).ok());
  EXPECT_EQ(count(), 2);
}

TEST_F(ViewFileDrop, OtherMessagesAreLeftAlone) {
  WimpEvent open{};
  open.word[0] = wimp::kUserMessage;
  open.data()[wimp::kMsgSize] = 256 - 4 - 4;
  open.data()[wimp::kMsgAction] = 5;  // DataOpen
  int claimed = 0;
  EXPECT_TRUE(dbview_drop_file(w_, &open, &claimed).ok());
  EXPECT_EQ(claimed, 0);
  EXPECT_TRUE(g_imports.empty());
}

TEST_F(ViewFileDrop, ItsOwnSaveDraggedOntoItIsToldToSaveInPlace) {
  const std::string before = file_bytes(path_);
  drag_save(w_->handle, 0xC27);
  ASSERT_EQ(g_saved_to.size(), 1u);
  EXPECT_EQ(g_saved_to[0], path_) << "saved where the database lives";
  EXPECT_TRUE(g_imports.empty()) << "the file saved is its own";
  EXPECT_EQ(file_bytes(path_), before);
}

// Another database's save dragged here is received as any other data
// (through the scrap file, then imported), never told to write over this
// database's file.
TEST_F(ViewFileDrop, AnotherDatabasesSaveIsNeverGivenThisDatabasesName) {
  const std::string other_path = make_stock_database("view_file_drop_other.qb1");
  DocumentWindow* other = nullptr;
  ASSERT_TRUE(dbwin_open_file(-1, other_path.c_str(), nullptr, true, &other).ok());
  const std::string before = file_bytes(path_);
  drag_save(other->handle, 0xC27);
  ASSERT_EQ(g_saved_to.size(), 1u);
  EXPECT_NE(g_saved_to[0], path_);
  ASSERT_EQ(g_imports.size(), 1u);
  EXPECT_EQ(g_imports[0].destination, w_->handle);
  EXPECT_EQ(g_imports[0].path, g_saved_to[0]);
  EXPECT_EQ(file_bytes(path_), before);
}

// A read-only window (its head record flagged 0x10000000): a key typed into
// a frame and a file dropped on the window beep and change nothing, no edit
// is left pending; the same window without the flag takes both.
TEST_F(ViewFileDrop, AReadOnlyWindowTakesNeitherKeysNorDrops) {
  const std::string csv = std::string(QB_TEST_TMP) + "/view_file_drop_read_only.csv";
  std::ofstream(csv) << "Item,Qty\nSofa,1\n";
  LayoutObject* item = frame_of("Item");
  ASSERT_NE(item, nullptr);
  const std::string before = item->frame->text;
  ASSERT_FALSE(before.empty());
  const int records_before = count();
  for (const bool read_only : {true, false}) {
    SCOPED_TRACE(read_only ? "read-only" : "editable");
    dbwin_change_flags(w_->view->first_chain, read_only ? uint32_t(kModeReadOnly) : 0u, kModeReadOnly);
    g_imports.clear();
    const int beeps = record_view_beeps();
    ASSERT_TRUE(texted_set_caret(w_, item->frame, int32_t(before.size())).ok());
    EXPECT_TRUE(key('Z').ok());
    int claimed = 0;
    EXPECT_TRUE(drop_load(csv, 0xDFE, &claimed).ok());
    EXPECT_EQ(claimed, 1);
    if (read_only) {
      EXPECT_EQ(item->frame->text, before);
      EXPECT_FALSE(item->flags & kObjValuePending);
      EXPECT_EQ(w_->view->editing, 0);
      EXPECT_TRUE(g_imports.empty());
      EXPECT_EQ(record_view_beeps(), beeps + 2) << "the key and the drop";
      // Moving between records still works, and the record is as it was.
      ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
      ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
      EXPECT_EQ(shown("Item"), before);
      EXPECT_EQ(count(), records_before);
      item = frame_of("Item");
      ASSERT_NE(item, nullptr);
    } else {
      // The key went into the frame, pending until the record is stored
      // (the drop's import stores it first), and the file was imported.
      EXPECT_EQ(record_view_beeps(), beeps);
      ASSERT_EQ(g_imports.size(), 1u);
      EXPECT_EQ(g_imports[0].path, csv);
      ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
      EXPECT_EQ(shown("Item"), before + "Z");
    }
  }
}

}  // namespace QB_FILE_NS
