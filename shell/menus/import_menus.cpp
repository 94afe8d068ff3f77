#include "shell/menus/import_menus.h"

#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menu_changes.h"
#include "desktop/core/menus.h"
#include "host/text/messages.h"
#include "shell/menus/command_names.h"
#include "shell/app/main_frame.h"
#include "transfer/field_map.h"
#include "transfer/map_window.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// The lists of the menu bar: there is one bar, so one set of lists.
struct ImportLists {
  DynamicMenu* menu = nullptr;
  std::vector<int32_t> ids;
  std::string database;  // the file the lists were made for
};

ImportLists& lists() {
  static ImportLists l;
  return l;
}

void splice(uint32_t block) {
  for (const char* name : {"Import", "ImpEdit", "ImportR"}) {
    const int32_t entry = command_name_find(name);
    if (entry >= 0) menu_set_kind3(entry, block);
  }
}

// A map window saved or deleted an import: the lists of the window that
// owns the menus are made again and the bar with them.
void imports_changed() {
  MainFrame* frame = main_frame();
  void* owner = frame ? frame->menu_owner() : nullptr;
  if (!owner || !dbwin_is_window(owner)) return;
  import_menus_install(static_cast<DocumentWindow*>(owner)).ignore();
  menu_changed();
  frame->update_menu_bar(1);
}

}  // namespace

void import_menus_install_hooks() { map_window_set_imports_changed(imports_changed); }

Err import_menus_install(DocumentWindow* window) {
  ImportLists& l = lists();
  l.ids.clear();
  l.database.clear();
  const DocumentViewData* view = window ? window->view : nullptr;
  std::vector<std::string> names;
  if (view && view->database && view->file_name[0]) {
    int32_t ticked = -1;
    Err e = imports_menu_names(view->database, 0, &names, &l.ids, &ticked);
    if (e) {
      // A file whose imports cannot be read offers none.
      names.clear();
      l.ids.clear();
    } else {
      l.database = view->file_name;
    }
  }
  if (names.empty()) {
    splice(0);
    return Err();
  }
  if (!l.menu) QB_TRY(menu_new(&l.menu));
  const std::string title = msgs_lookup("ImpMenu");
  for (int build = 0; build < 2; ++build) {
    QB_TRY(menu_begin(l.menu, title.c_str(), build));
    for (const std::string& name : names) QB_TRY(menu_add_item(l.menu, name.c_str(), 0, 0, build));
  }
  splice(menu_block_word(l.menu));
  return Err();
}

Err import_menus_choose(DocumentWindow* window, const int32_t* path) {
  const ImportLists& l = lists();
  if (!path || path[0] < 0 || size_t(path[0]) >= l.ids.size() || l.database.empty()) return Err();
  const DocumentViewData* view = window ? window->view : nullptr;
  // Only the window whose lists they are.
  if (!view || l.database != view->file_name) return Err();
  return map_window_open_saved(l.database.c_str(), l.ids[size_t(path[0])]);
}

bool import_unsaved_exists() {
  const FieldMap* map = map_window_handle() ? map_window_map() : nullptr;
  return map && fieldmap_needs_save(*map);
}

void import_unsaved_show() {
  const int32_t entry = command_name_find("ImportN");
  const bool unsaved = import_unsaved_exists();
  if (entry >= 0) menu_setflags(entry, unsaved ? 1 : 0, unsaved ? 0 : 1);
}

Err import_run_unsaved() {
  if (!import_unsaved_exists()) return Err();
  // The map window's own Merge (icon 2), as a Select click there.
  constexpr int32_t kMergeIcon = 2, kSelect = 4;
  WimpEvent e;
  e.word[0] = wimp::kMouseClick;
  e.word[3] = kSelect;
  e.word[4] = static_cast<int32_t>(map_window_handle());
  e.word[5] = kMergeIcon;
  int claimed = 0;
  return wind_process_event(&e, &claimed);
}

int32_t import_menus_count() { return int32_t(lists().ids.size()); }

}  // namespace qb::shell
