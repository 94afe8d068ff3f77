/*
 * Shows the properties of a database file in a box reached from the menus. Opening it closes any
 * earlier box, copies the template into a buffer that lives as long as the window, registers the
 * click handler and fills the icons from the owning window's view and the file on disc. One box
 * exists at a time, and its definition and handle are kept together in g_info_box. The attach
 * function ties the box to its two menu entries and is needed again after the menus are loaded
 * anew.
 */
#include "shell/dialogues/file_info_box.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "host/files/host_files.h"
#include "host/text/messages.h"
#include "shell/app/change_counter.h"
#include "shell/menus/command_names.h"
#include "shell/app/main_frame.h"
#include "storage/handles/database_handle.h"
#include "storage/files/stdb_format.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr int32_t kInfoSelectButton = 4;
// Format versions from here on are the second generation's.
constexpr uint32_t kSecondFormatVersion = 25;

struct FileInfoState {
  std::vector<uint8_t> block;  // the window's definition, which it keeps using
  WindowHandle window = 0;
};
FileInfoState g_info_box;

Err close_info_box(bool close_menus) { return app_close_box_window(&g_info_box.window, close_menus); }

// Nanoseconds are cut to whole seconds and shown in local time. A time of 0 stands for no file and
// gives the present time.
std::string info_date_text(int64_t unix_ns) {
  const std::time_t when = unix_ns ? static_cast<std::time_t>(unix_ns / 1000000000) : std::time(nullptr);
  std::tm local{};
  localtime_r(&when, &local);
  char text[41];
  // When the text does not fit, strftime returns 0 and leaves the buffer's contents undefined, so
  // it is emptied.
  if (std::strftime(text, sizeof text, "%H:%M:%S %d-%b-%Y", &local) == 0) text[0] = 0;
  return text;
}

// A handle that is a database window wins; otherwise the main frame's menu owner is taken, if it
// still is one. Null is a valid answer, which fill_info_box copes with.
DocumentWindow* info_owner_of(void* handle) {
  if (handle && dbwin_is_window(handle)) return static_cast<DocumentWindow*>(handle);
  if (MainFrame* f = main_frame(); f && f->menu_owner() && dbwin_is_window(f->menu_owner()))
    return static_cast<DocumentWindow*>(f->menu_owner());
  return nullptr;
}

// Works without an owner, a view or an open file: the box then says "No" for modified, has an
// empty size, shows the present time and gives the first generation's version text. The name icon
// keeps the template's text when the view has no file name.
Err fill_info_box(WindowHandle window, const DocumentWindow* owner) {
  const DocumentViewData* v = owner ? owner->view : nullptr;
  const bool named = v && v->file_name[0];
  if (named) QB_TRY(window_set_icon_text(window, kFileInfoName, v->file_name));
  QB_TRY(window_set_icon_text(window, kFileInfoModified, msgs_lookup(v && v->modified ? "Yes" : "No")));
  const DatabaseFile* file = v && v->handle ? v->handle->file : nullptr;
  std::string type = msgs_lookup("File$Type_C27");
  if (file && blockfile_is_scrambled(file->header.version)) type += " (S)";
  QB_TRY(window_set_icon_text(window, kFileInfoType, type.c_str()));
  FsStat st;
  // The name is tested first, so an empty one is never looked up. An Err is true on failure, hence
  // the negation, and anything but a plain file counts as not found.
  const bool found = named && !host_files()->stat(v->file_name, &st) && st.type == FsObject::kFile;
  char size[32] = "";
  if (found) std::snprintf(size, sizeof size, "%" PRIu64, st.size);
  QB_TRY(window_set_icon_text(window, kFileInfoSize, size));
  QB_TRY(window_set_icon_text(window, kFileInfoDate, info_date_text(found ? st.mtime_ns : 0).c_str()));
  // Version 24 shows the text "QB1" and version 25 the text "QB2".
  const bool second = file && file->header.version >= kSecondFormatVersion;
  return window_set_icon_text(window, kFileInfoVersion, msgs_lookup(second ? "QB2" : "QB1"));
}

}  // namespace

WindowHandle fileinfo_window() { return g_info_box.window; }

Err fileinfo_open(void*, const int32_t*, void* handle, SubmenuRecord* record) {
  // The old window must go before the block is assigned again below, because it still uses that
  // memory.
  QB_TRY(close_info_box(false));
  const uint8_t* stored = template_named("fileInfo");
  if (!stored) return err_make(0x81A07, "NoTemp", "fileInfo");
  // The room needed depends on the template's icon count. The buffer must not be resized while the
  // window exists, since that could move it.
  g_info_box.block.assign(wimp::window_size(wimp::icon_count(stored)), 0);
  QB_TRY(template_copy(g_info_box.block.data(), g_info_box.block.size(), stored));
  WindowHandle window = 0;
  QB_TRY(wimp_create_window(g_info_box.block.data(), &window));
  // Stored before the steps that can fail, so that close_info_box can remove the window after an
  // error.
  g_info_box.window = window;
  Err e = wind_register_event_handler(window, nullptr, nullptr, fileinfo_event, nullptr);
  if (!e) e = fill_info_box(window, info_owner_of(handle));
  if (e) {
    close_info_box(false).ignore();
    return e;
  }
  if (record) record->window = window;
  return Err();
}

Err fileinfo_event(WimpEvent* event, void*, int* claimed) {
  if (!g_info_box.window) return Err();
  // Only a Select click on the close icon is claimed; other events are left unclaimed.
  if (event->reason() != wimp::kMouseClick) return Err();
  if (event->word[3] != kInfoSelectButton || event->word[5] != kFileInfoClose) return Err();
  *claimed = 1;
  // Closing by the button takes the menus away too, unlike the closes made while opening a box,
  // which pass false.
  return close_info_box(true);
}

Err fileinfo_attach_entries() {
  // Once per loading of the menus: an entry that has its box keeps it.
  for (const char* name : {"FDinfo", "FLinfo"}) {
    const int32_t entry = command_name_find(name);
    if (entry < 0 || menu_kind(entry) == kMenuDialogue) continue;
    uint32_t record = 0;
    // Both entries share one callback, which does not use the name it is given, so they open the
    // same box.
    QB_TRY(submenu_new_record(const_cast<char*>(name), fileinfo_open, &record));
    menu_set_kind4(entry, record);
  }
  return Err();
}

}  // namespace qb::shell
