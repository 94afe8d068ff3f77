#include "transfer/import_driver.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/refresh_windows.h"
#include "dbwindows/views/view_state.h"
#include "storage/handles/database_handle.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/scrap.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_place.h"
#include "host/files/file_ops.h"
#include "host/text/messages.h"
#include "storage/files/file_drivers.h"
#include "transfer/byte_source.h"
#include "transfer/import_choice.h"
#include "transfer/import_table.h"
#include "transfer/jndb_layout.h"
#include "transfer/key_directory.h"
#include "transfer/merge_files.h"
#include "transfer/text_driver.h"
#include "transfer/text_layout.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

constexpr int32_t kFirstRadio = 3, kLastRadio = 12, kContinue = 13, kCancel = 14;
constexpr int32_t kSelect = 4, kAdjust = 1;
// Radio icons of the chooser, in icon order from 3 (ViewStore files are
// tab-separated text).
constexpr int32_t kRadioTypes[] = {kFileDataKing, kFileDataCard, kFileBrindle, kFileKey,   kFileKeyPlus,
                                   kFileGrass,    kFileQuest,    kFileQuestD,  kFileOurFacts, kFileText};
// A selected radio icon of the chooser's exclusive group.
constexpr uint32_t kRadioMask = 0x3F0000, kRadioSelected = 0x210000;
// Where a first table of a foreign file is: the one table it has.
constexpr int32_t kFirstUserTable = 3;

Err import_chooser_event(WimpEvent* event, void*, int* claimed);
Err import_subfile_menu_event(WimpEvent* event, void*, int* claimed);

// The chooser's definition: the start-up set's, else the template store's.
Err chooser_definition(const uint8_t** stored) {
  *stored = template_named("ImportDBox");
  if (!*stored) *stored = template_find_block("ImportDBox");
  if (!*stored) {
    QB_TRY(template_store_load("Template3D"));
    *stored = template_find_block("ImportDBox");
  }
  if (!*stored) return err_make(0x81A07, "NoTemp", "ImportDBox");
  return Err();
}

Err create_chooser(ImportDriver& d) {
  const uint8_t* stored = nullptr;
  QB_TRY(chooser_definition(&stored));
  d.chooser_block.assign(wimp::window_size(wimp::icon_count(stored)), 0);
  QB_TRY(template_copy(d.chooser_block.data(), d.chooser_block.size(), stored));
  put_le32(d.chooser_block.data() + wimp::kSpriteArea, 1);
  QB_TRY(wimp_create_window(d.chooser_block.data(), &d.chooser));
  return wind_register_event_handler(d.chooser, nullptr, nullptr, import_chooser_event, nullptr);
}

// Opens the chooser with the remembered type's radio icon selected, and
// runs the desktop until it has closed (or the poll fails).
Err run_chooser(ImportDriver& d) {
  if (!d.chooser) {
    Err e = create_chooser(d);
    if (e) return import_chooser_close(e);
    for (int32_t icon = kFirstRadio; icon <= kLastRadio; ++icon)
      if ((e = wimp_set_icon_selected(d.chooser, icon, import_radio_type(icon) == d.remembered_type)))
        return import_chooser_close(e);
    if ((e = wimp_open_window_at(d.chooser, kPlaceScreenCentre))) return import_chooser_close(e);
  }
  QB_TRY(wimp_set_icon_shaded(d.chooser, kContinue, false));
  while (d.chooser) {
    WimpEvent event;
    int claimed = 0;
    QB_TRY(wind_poll_once(0, &event, &claimed));
  }
  return Err();
}

// The import itself, once the format (and a Key file's sub-file) is known.
Err run_import(ImportDriver& d, int32_t type) {
  const std::string path = d.path;
  // A type the chooser lets by that no driver reads would open as an
  // empty database: say that the program does not read it.
  if (!file_type_is_database(type) && !file_driver_for_type(type)) return err_bad_type(type);
  if (!d.destination) {
    std::string title;
    if (type == kFileKeyPlus) title = import_keyplus_title(path);
    KeySubfileScope subfile(d.chosen_subfile);
    DocumentWindow* window = nullptr;
    // A "JnDb" file shows its own form.  Text files and the other foreign
    // formats bring no layout: their table gets one captioned frame per
    // field, so that the window shows the records rather than a blank page.
    const DefaultLayoutMaker layout = type == kFileJnDb ? jndb_form_layout : text_default_layout;
    QB_TRY(dbwin_open_file_ex(type == 0xC27 ? -1 : 0, path.c_str(), type, title.empty() ? nullptr : title.c_str(),
                              1, 1, &window, layout));
    // Characters read as "?" are told once the window shows the file.
    return text_type(type) ? text_open_warning(window->view->handle) : Err();
  }
  DocumentWindow* window = dbwin_find_by_handle(d.destination);
  const DocumentViewData* view = window ? window->view : nullptr;
  if (!view || !view->handle) return err_make(1, "ErNoDB");
  // A window with no file of its own (a new database not yet saved) still
  // has the file its handle keeps; a file shown read-only (a foreign file
  // opened as a database) takes no records.
  const int32_t destination_type = view->handle->link.file_type();
  const char* destination = view->file_name[0] ? view->file_name : view->handle->link.file_name();
  if (view->read_only || !file_type_is_database(destination_type) || !destination || !*destination)
    return err_make(1, "BadMrg2");
  KeySubfileScope subfile(d.chosen_subfile);
  QB_TRY(merge_files_ex(path.c_str(), nullptr, kFirstUserTable, type, destination, destination_type,
                        view_current_table(view), 0));
  // The window and the others on the file show the new count at once.
  return db_refresh_windows(window, 1, 1);
}

Err import_chooser_event(WimpEvent* event, void*, int* claimed) {
  if (event->reason() != wimp::kMouseClick) return Err();
  *claimed = 1;
  ImportDriver& d = import_driver();
  const int32_t buttons = event->word[3], icon = event->word[5];
  if (icon == kCancel && buttons == kSelect) return import_chooser_close(Err());
  if (icon != kContinue || (buttons != kSelect && buttons != kAdjust)) return Err();
  d.close_after_import = buttons == kSelect;
  const int32_t type = import_choose_type(d.chooser, -1);
  if (type == -1) return err_make(1, "BadImp");
  if (type == kFileKey && d.chosen_subfile < 0) {
    QB_TRY(import_key_subfile_menu());
    if (d.chosen_subfile < 0) return Err();
  }
  const std::string path = d.path;
  Err e = import_file(d.destination, type, path.c_str());
  if (d.close_after_import) return import_chooser_close(e);
  if (e) return e;
  return d.chooser ? wimp_set_icon_shaded(d.chooser, kContinue, true) : Err();
}

// The data kept for the sub-file menu goes.
void drop_held_copy(ImportDriver& d) {
  if (d.held_copy.empty()) return;
  windfile_remove(d.held_copy.c_str()).ignore();
  d.held_copy.clear();
}

// The pending path names the scrap file, which its transfer deletes once
// the import returns.
bool in_scrap_file(const std::string& path) {
  const char* scrap = scrap_file_path();
  if (!scrap || !*scrap) return false;
  std::error_code ec;
  return path == scrap || std::filesystem::equivalent(path, scrap, ec);
}

// Keeps the pending file's data beside the scrap file (in the program's
// own folder) and makes the copy the pending path.
Err hold_scrap_data(ImportDriver& d) {
  if (!in_scrap_file(d.path)) return Err();
  int type = -1;
  uint32_t length = 0;
  Err e = file_read_catinfo(d.path.c_str(), &type, nullptr, nullptr, &length);
  std::vector<uint8_t> bytes(length);
  if (!e && length) e = windfile_load(d.path.c_str(), bytes.data(), length);
  const std::string copy = std::string(scrap_file_path()) + "-subfile";
  if (!e) e = windfile_save_typed(copy.c_str(), type, bytes.data(), length);
  if (e) return err_make(1, "ImpKeep", e.text());
  d.held_copy = copy;
  d.path = copy;
  return Err();
}

Err close_subfile_menu(ImportDriver& d) {
  Err e;
  if (d.subfile_handler) {
    d.subfile_handler = false;
    e = wind_deregister_event_handler(0, import_subfile_menu_event, nullptr);
  }
  if (d.subfile_menu && wimp_current_menu() == menu_block_word(d.subfile_menu)) {
    Err closed = wimp_create_menu(static_cast<uint32_t>(0), 0, 0);
    if (!e) e = closed;
  }
  return e;
}

Err import_subfile_menu_event(WimpEvent* event, void*, int* claimed) {
  if (event->reason() != wimp::kMenuSelection) return Err();
  ImportDriver& d = import_driver();
  // Another menu opened since ours: the selection is that menu's, and the
  // sub-file menu is given up.
  if (wimp_menus_opened() != d.subfile_menu_count) {
    drop_held_copy(d);
    return close_subfile_menu(d);
  }
  *claimed = 1;
  const int32_t item = event->word[1];
  Err closed = close_subfile_menu(d);
  if (closed || item < 0) {
    drop_held_copy(d);
    return closed;
  }
  d.chosen_subfile = item;
  const std::string path = d.path;
  Err e = import_file(d.destination, d.remembered_type, path.c_str());
  d.chosen_subfile = -1;
  drop_held_copy(d);
  if (d.close_after_import) return import_chooser_close(e);
  return e;
}

}  // namespace

ImportDriver& import_driver() {
  static ImportDriver driver;  // one import at a time
  return driver;
}

int32_t import_radio_type(int32_t icon) {
  return icon >= kFirstRadio && icon <= kLastRadio ? kRadioTypes[icon - kFirstRadio] : -1;
}

int32_t import_type_radio(int32_t type) {
  for (int32_t icon = kFirstRadio; icon <= kLastRadio; ++icon)
    if (kRadioTypes[icon - kFirstRadio] == type) return icon;
  return -1;
}

int32_t import_choose_type(WindowHandle chooser, int32_t type) {
  const int32_t text_type = import_driver().text_import_type;
  const bool passes = type == kFileText || (type != -1 && import_passed_type(type, -1) == type);
  if (passes) return import_passed_type(type, text_type);
  if (!chooser) return text_type;
  int32_t icons[kLastRadio - kFirstRadio + 2];
  if (wimp_which_icon(chooser, kRadioMask, kRadioSelected, icons, sizeof icons / sizeof icons[0])) return -1;
  for (const int32_t icon : icons) {
    if (icon < 0) break;
    if (const int32_t t = import_radio_type(icon); t != -1) return t;
  }
  return -1;
}

int32_t import_type_for_file(int32_t type) {
  const int32_t answer = import_choose_type(0, type);
  return answer == -1 ? import_driver().remembered_type : answer;
}

Err import_file(WindowHandle destination, int32_t type, const char* path) {
  ImportDriver& d = import_driver();
  std::string file;
  int32_t file_type = -1;
  QB_TRY(import_resolve_file(path, type, &file, &file_type));
  // Another import takes the place of one whose sub-file menu waited.
  if (!d.held_copy.empty() && file != d.held_copy) drop_held_copy(d);
  d.destination = destination;
  d.path = file;
  int32_t answer = import_choose_type(d.chooser, file_type);
  if (answer == -1) {
    // The chooser asks; its Continue runs the import and closes it.
    return run_chooser(d);
  }
  d.remembered_type = answer;
  if (answer == kFileKey && d.chosen_subfile < 0) {
    QB_TRY(import_key_subfile_menu());
    if (d.chosen_subfile < 0) return Err();  // the menu's choice finishes the import
  }
  Err e = run_import(d, answer);
  // The sub-file served this import only: the next Key file asks again.
  if (answer == kFileKey) d.chosen_subfile = -1;
  return e;
}

Err import_key_subfile_menu() {
  ImportDriver& d = import_driver();
  PathByteSource source;
  QB_TRY(source.open(d.path.c_str()));
  std::vector<KeySubfile> entries;
  QB_TRY(key_read_directory(&source, &entries));
  if (entries.size() == 1) {
    d.chosen_subfile = 0;
    return Err();
  }
  if (!d.subfile_menu) QB_TRY(menu_new(&d.subfile_menu));
  const std::string title = msgs_lookup("ImpSub");
  for (int build = 0; build < 2; ++build) {
    QB_TRY(menu_begin(d.subfile_menu, title.c_str(), build));
    for (size_t i = 0; i < entries.size(); ++i) {
      const uint32_t tick = static_cast<int32_t>(i) == d.chosen_subfile ? 1u : 0u;
      QB_TRY(menu_add_item(d.subfile_menu, entries[i].name.c_str(), tick, 0, build));
    }
  }
  QB_TRY(hold_scrap_data(d));
  int32_t pointer[5] = {};
  QB_TRY(wimp_get_pointer_info(pointer));
  QB_TRY(wind_register_event_handler(0, nullptr, nullptr, import_subfile_menu_event, nullptr));
  d.subfile_handler = true;
  QB_TRY(wimp_create_menu(menu_block_word(d.subfile_menu), pointer[0] - 64, pointer[1] + 12));
  d.subfile_menu_count = wimp_menus_opened();
  return Err();
}

Err import_chooser_close(Err pending) {
  ImportDriver& d = import_driver();
  if (!d.chooser) return pending;
  const WindowHandle chooser = d.chooser;
  d.chooser = 0;
  Err e = wind_delete_window(chooser);
  return pending ? std::move(pending) : std::move(e);
}

void import_driver_reset() {
  ImportDriver& d = import_driver();
  import_chooser_close(Err()).ignore();
  close_subfile_menu(d).ignore();
  drop_held_copy(d);
  if (d.subfile_menu) menu_delete(d.subfile_menu, Err()).ignore();
  d = ImportDriver();
}

}  // namespace qb::transfer
