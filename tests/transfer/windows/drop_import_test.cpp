// Files dropped from the file manager onto a database window, through the
// window's own drop handling: a text file's records join the table the
// window shows, a damaged file is refused with the reader's error and adds
// nothing, the database's own file adds nothing, and a window designing a
// layout takes no file.  Picture: winshots/drop_import.png.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "desktop/classes/editor_window.h"
#include "desktop/classes/view.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/transfer.h"
#include "desktop/core/upper_hooks.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "desktop/widgets/widevent.h"
#include "host/services/upcalls.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "storage/cursors/store_cursor.h"
#include "transfer/import_database.h"
#include "transfer/import_driver.h"
#include "transfer/import_table.h"

namespace QB_FILE_NS {

// Gives each test an open window on a newly imported two-record database, then plays a file drop
// on it and looks at what changed. The error box hook gathers messages in shown_, and count_of
// reads the number the window itself displays, so message and count are judged together. Where the
// stored records matter, the test closes the window first and has the command-line tool list the
// database file.
int count_of(const DocumentWindow* w) { return std::atoi(w->record_count); }

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DropImport : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    ASSERT_FALSE(widevent_init(wind_register_event_handler, nullptr));
    // The templates are loaded only if an earlier test in the same process has not already done
    // so.
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_FALSE(loaded) << loaded.text();
    dbwin_cascade_reset();
    old_hooks_ = upper();
    // Works on a copy of the current hooks, so import_file is the only one replaced and old_hooks_
    // can be put back whole.
    UpperHooks hooks = old_hooks_;
    hooks.import_file = import_file;
    set_upper_hooks(hooks);
    shown_.clear();
    // The lambda captures this fixture, so TearDown must put the old hook back before the fixture
    // is destroyed.
    old_box_ = set_error_box_hook([this](const std::string& text) { shown_.push_back(text); });
    // A table of names and ages with two records.
    const std::string first = dir_.path("first.csv");
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // import reads them.
    std::ofstream(first, std::ios::binary) << "Name,Age\r\nAda,36\r\nBo,41\r\n";
    db_ = dir_.path("people.qb1");
    ASSERT_FALSE(import_into_new_database(first.c_str(), kFileCsv, db_.c_str(), nullptr));
    ASSERT_FALSE(dbwin_open_file_ex(-1, db_.c_str(), 0xC27, nullptr, 1, 1, &w_));
    // The heading line is not counted as a record: three lines give 2, the baseline for the counts
    // in the tests.
    ASSERT_EQ(count_of(w_), 2);
  }
  void TearDown() override {
    set_error_box_hook(old_box_);
    set_upper_hooks(old_hooks_);
    // The import driver is reset and the windows closed while the window layer still stands; its
    // handlers, windows and queue are cleared after that.
    import_driver_reset();
    while (dbwin_first()) EXPECT_FALSE(dbwin_close(dbwin_first(), Err()));
    menu_open_reset();
    wind_free_all();
    window_delete_all();
    wimp_queue_reset();
  }

  // The file dropped where the window system delivers it, at a point
  // inside the window's client area.
  void drop(const std::string& path) {
    WindowObject* object = nullptr;
    for (WindowObject* o : window_objects())
      if (o->handle == w_->handle) object = o;
    // A fatal assertion here leaves only drop(); the calling test carries on with its own checks.
    ASSERT_NE(object, nullptr);
    HostDrop d;
    d.has_file = true;
    d.name = path;
    d.x = 40;
    d.y = 40;
    // What every window's drop receiver does with it (message_drop).
    wimp_drop_files(object, d);
    // Whatever the drop queued (acknowledgements) is delivered.
    for (int i = 0; i < 50; ++i) {
      WimpEvent e;
      // Stops as soon as the queue is empty; the limit of 50 keeps events that queue further
      // events from looping for ever.
      if (!wimp_take_event(&e)) break;
      int claimed = 0;
      EXPECT_FALSE(wind_process_event(&e, &claimed));
    }
  }
  std::string records() {
    // Error output is joined to the listing, so a failed run shows its reason in r.out.
    const ToolRun r = run_tool(std::string(QB_QBTOOL) + " records " + db_ + " first 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  }

  TestDir dir_{"drop_import"};
  std::string db_;
  DocumentWindow* w_ = nullptr;
  UpperHooks old_hooks_{};
  ErrorBoxHook old_box_;
  std::vector<std::string> shown_;
};

TEST_F(DropImport, ACsvFileDroppedOnTheWindowAddsItsRecordsToTheTable) {
  const std::string more = dir_.path("more.csv");
  std::ofstream(more, std::ios::binary) << "Name,Age\r\nCy,3\r\nDee,58\r\n";
  drop(more);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(shown_.empty()) << shown_.front();
  // The two records from SetUp plus the two dropped make 4.
  EXPECT_EQ(count_of(w_), 4) << "the window shows the new count at once";
  ASSERT_TRUE(dbwin_refresh(w_, kMoveLast).ok());
  const int32_t visible[4] = {100, 100, 1000, 700};
  ASSERT_TRUE(dbwin_open_with_panes(w_, visible, false).ok());
  for (int i = 0; i < 100; ++i) {
    WimpEvent e;
    // A null event means nothing is left to handle, so the window is ready to be drawn.
    if (wimp_poll(0, &e) == 0 && e.word[0] == wimp::kNull) break;
    int claimed = 0;
    ASSERT_FALSE(wind_process_event(&e, &claimed));
  }
  QApplication::processEvents();
  HostWindow* host = window_host(w_->handle);
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(host->save_image((std::string(QB_WINSHOTS) + "/drop_import.png").c_str()));
  ASSERT_FALSE(dbwin_close(w_, Err()));
  w_ = nullptr;
  const std::string listed = records();
  for (const char* name : {"Ada", "Bo", "Cy", "Dee"}) EXPECT_NE(listed.find(name), std::string::npos) << name;
}

TEST_F(DropImport, ADamagedDatabaseDroppedOnTheWindowIsRefusedAndAddsNothing) {
  // The header of a database file followed by nothing it promises.
  const std::string bytes = file_bytes(db_);
  const std::string damaged = dir_.path("damaged.qb1");
  // Keeps at most the first 64 bytes of the real database and adds 200 filler bytes, so the file
  // starts like a database but its contents are junk.
  std::ofstream(damaged, std::ios::binary) << bytes.substr(0, 64) << std::string(200, '\xA5');
  drop(damaged);
  // Fatal, because the next line calls front(), which needs at least one message.
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_FALSE(shown_.front().empty());
  EXPECT_EQ(count_of(w_), 2);
  ASSERT_FALSE(dbwin_close(w_, Err()));
  w_ = nullptr;
  const std::string listed = records();
  EXPECT_NE(listed.find("Ada"), std::string::npos);
}

TEST_F(DropImport, TheDatabasesOwnFileDroppedOnItAddsNothing) {
  drop(db_);
  EXPECT_TRUE(shown_.empty()) << shown_.front();
  EXPECT_EQ(count_of(w_), 2);
  // Through another spelling of its name too.
  drop(dir_.path("./people.qb1"));
  EXPECT_TRUE(shown_.empty()) << shown_.front();
  EXPECT_EQ(count_of(w_), 2);
}

TEST_F(DropImport, AWindowDesigningALayoutTakesNoFile) {
  ASSERT_FALSE(dbwin_switch_show(w_, 0));
  // Confirms that the switch took effect, so the refusal below is really tested on a window with a
  // layout.
  ASSERT_TRUE(view_has_layout(w_->view));
  const std::string more = dir_.path("more.csv");
  std::ofstream(more, std::ios::binary) << "Name,Age\r\nCy,3\r\n";
  drop(more);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_.front(), "Drag the file to the icon bar to open the database");
  // Switches back to showing records before the count is compared with the original 2.
  ASSERT_FALSE(dbwin_switch_show(w_, 1));
  EXPECT_EQ(count_of(w_), 2);
}

}  // namespace QB_FILE_NS
