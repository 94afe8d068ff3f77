// The File menu's lists of saved imports: made from the window's database
// when it owns the menus, and a choice opens the saved import's map window.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/menus/appmenu.h"
#include "shell/menus/command_names.h"
#include "shell/menus/import_menus.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "support/test_dir.h"
#include "transfer/import_database.h"
#include "transfer/import_table.h"
#include "transfer/map_window.h"
#include "transfer/saved_imports.h"

namespace QB_FILE_NS {

// Takes a saved import from the database to its map window by way of the menus. A small CSV file
// is imported into a new database, a saved import is stored in its catalogue, and a window showing
// that database is made the owner of the menus. The lists are then checked, a choice is made, and
// the lists are withdrawn before the database is closed.
TEST(ImportMenus, TheWindowsSavedImportsAreListedAndAChoiceOpensOne) {
  qt_application();
  render_install_desktop_services();
  set_host_window_factory(nullptr);
  ASSERT_FALSE(widevent_init(wind_register_event_handler, nullptr));
  ASSERT_FALSE(menus_load("Menus", command_names));
  TestDir dir("import_menus");
  const std::string csv = dir.path("more.csv"), db = dir.path("shop.qb1");
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the import reads it.
  std::ofstream(csv, std::ios::binary) << "Name,Age\r\nCy,3\r\n";
  ASSERT_FALSE(import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), nullptr));
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open_ex(&h, db.c_str(), -1, 0xC27, false, false));
  // Starting from null gives the first real table, the one the import has just made; its number
  // becomes the saved import's destination.
  TableDesc* table = cat_next_real_table(h->catalogue, nullptr);
  ASSERT_NE(table, nullptr);
  SavedImport again;
  again.name = "Again";
  again.path = csv;
  again.source_table = 3;
  again.destination_table = tabledesc_number(table);
  again.options = 4;
  int32_t id = 0;
  ASSERT_FALSE(import_store(h->catalogue, db.c_str(), &id, &again));

  DocumentViewData view;
  view.database = h->catalogue;
  std::strncpy(view.file_name, db.c_str(), sizeof view.file_name - 1);
  // Only the view is filled in, which is what the import menus need to find the catalogue and the
  // file.
  DocumentWindow window;
  window.view = &view;
  ASSERT_FALSE(import_menus_install(&window));
  EXPECT_EQ(import_menus_count(), 1);
  int spliced = 0, shaded = 0;
  EXPECT_NE(menu_get_target(command_name_find("Import"), &spliced, &shaded), 0u);
  EXPECT_EQ(spliced, 1);
  EXPECT_NE(menu_get_target(command_name_find("ImpEdit"), &spliced, &shaded), 0u);
  // The imports menu's "Import records" holds the same list and runs a
  // choice as "Import" does.
  EXPECT_NE(menu_get_target(command_name_find("ImportR"), &spliced, &shaded), 0u);
  EXPECT_EQ(spliced, 1);
  EXPECT_TRUE(appmenu_has_command(command_name_find("ImportR")));

  // Paths end with -1. With one saved import only index 0 exists, so 1 is the first choice outside
  // the list and must open nothing without giving an error.
  const int32_t outside[2] = {1, -1};
  ASSERT_FALSE(import_menus_choose(&window, outside));
  EXPECT_EQ(map_window_handle(), 0);
  const int32_t first[2] = {0, -1};
  Err e = import_menus_choose(&window, first);
  ASSERT_FALSE(e) << e.text();
  // The title is read through this handle, so the test stops if no window opened.
  ASSERT_NE(map_window_handle(), 0);
  EXPECT_STREQ(wimp_window_title_text(map_window_handle()), "Import 'Again'");
  // The map window goes before the lists and the database it was opened from.
  map_window_close_all();

  // Without a window the lists are emptied and both entries lose their targets.
  ASSERT_FALSE(import_menus_install(nullptr));
  EXPECT_EQ(import_menus_count(), 0);
  EXPECT_EQ(menu_get_target(command_name_find("Import"), &spliced, &shaded), 0u);
  EXPECT_EQ(menu_get_target(command_name_find("ImportR"), &spliced, &shaded), 0u);
  EXPECT_FALSE(dbfile_close(h, Err()));
  menus_free_all();
  wind_free_all();
  window_delete_all();
}

}  // namespace QB_FILE_NS
