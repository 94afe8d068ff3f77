// "Unsaved import" of the imports menu: ticked while a map window holds an
// import not saved, shaded otherwise, and chosen it runs that import as
// the window's Merge does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "desktop/widgets/message_box.h"
#include "desktop/widgets/widevent.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/menus/appmenu.h"
#include "shell/menus/command_names.h"
#include "shell/menus/import_menus.h"
#include "support/test_dir.h"
#include "transfer/map_window.h"
#include "transfer/merge_files.h"
#include "transfer/record_merge.h"
#include "transfer/import_table.h"
#include "../transfer/windows/name_qty_files.h"

namespace QB_FILE_NS {

// Checks that the ImportN entry under RMimport follows the state of the map window. SetUp loads
// the templates and menus and installs map_window_open as the way a merge opens that window. The
// test starts a merge whose field names do not match, which leaves a map window waiting, then
// finishes it through the menu command. shown() is read before, during and after, so the entry is
// seen going from shaded to ticked and back to shaded.
class UnsavedImport : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    ASSERT_FALSE(widevent_init(wind_register_event_handler, nullptr));
    // An earlier test in the same run may have loaded the templates already, so the file is loaded
    // only when the query_dcs block is not found.
    Err loaded = template_find_block("query_dcs") ? Err() : template_store_load("Template3D");
    ASSERT_FALSE(loaded) << loaded.text();
    ASSERT_FALSE(menus_load("Menus", command_names));
    merge_set_map_window(map_window_open);
    transfertest::write_file(csv_, "Label,Count\r\na,3\r\nb,5\r\n");
    item_ = transfertest::make_target(db_);
  }
  void TearDown() override {
    map_window_close_all();
    merge_set_map_window(nullptr);
    dbox_close().ignore();
    menus_free_all();
    wind_free_all();
    window_delete_all();
    wimp_queue_reset();
  }
  // The imports menu's pass: "t" ticked, "s" shaded.
  static std::string shown() {
    // The parent menu's update pass has to run before the flags are read, or they would show the
    // state of an earlier pass.
    int32_t entry = command_name_find("RMimport");
    EXPECT_FALSE(appmenu_update(&entry, nullptr));
    int tick = 0, shade = 0;
    menu_getflags(command_name_find("ImportN"), &tick, &shade);
    return std::string(tick ? "t" : "") + (shade ? "s" : "");
  }

  TestDir dir_{"import_unsaved"};
  std::string csv_ = dir_.path("rows.csv"), db_ = dir_.path("target.qb1");
  int32_t item_ = -1;
};

TEST_F(UnsavedImport, TheMapWindowsImportRunsFromTheMenu) {
  EXPECT_EQ(shown(), "s") << "no map window";
  EXPECT_FALSE(import_unsaved_exists());
  ASSERT_TRUE(appmenu_run_by_name(nullptr, "ImportN").ok()) << "nothing to run";

  // A mismatch is not an error: the call succeeds, but it stops with the map window open and the
  // target still empty.
  ASSERT_FALSE(merge_files_ex(csv_.c_str(), nullptr, 3, kFileCsv, db_.c_str(), 0xC27, item_, 0));
  ASSERT_NE(map_window_handle(), 0) << "names that do not match need the user";
  EXPECT_TRUE(import_unsaved_exists());
  EXPECT_EQ(shown(), "t");
  EXPECT_EQ(transfertest::records(db_), std::vector<std::string>{}) << "nothing merged yet";

  const Err e = appmenu_run_by_name(nullptr, "ImportN");
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(map_window_handle(), 0) << "the window ends with the merge";
  // Paired by position: Label to Name, Count to Qty.
  EXPECT_EQ(transfertest::records(db_), (std::vector<std::string>{"a 3", "b 5"}));
  EXPECT_EQ(shown(), "s");
}

}  // namespace QB_FILE_NS
