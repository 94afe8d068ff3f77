/*
 * Answers a Save box with the host's file dialogue. The request is built from the box's title and
 * icon 1 and completed by the shell; the path chosen is written back into icon 1's buffer and
 * passed to the save or send procedure. While the dialogue runs, filter changes come back through
 * a callback that shares the remembered extension with this run.
 */
#include "desktop/classes/file_dialogue.h"

#include <algorithm>
#include <cstring>

#include "desktop/classes/modal_idle.h"
#include "desktop/core/coroutine.h"
#include "desktop/core/icon_data.h"
#include "desktop/core/menus.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"

namespace {

constexpr size_t kPathMax = 256;  // a full path, terminator included

}  // namespace

void filedlg_type_change(const std::vector<FileFilter>& filters, FileDialogueControl& dialogue,
                         std::string* remembered) {
  // The index counts from 1; 0 or one past the list changes nothing.
  const int index = dialogue.filter_index();
  if (index < 1 || static_cast<size_t>(index) > filters.size()) return;
  const std::string& pattern = filters[static_cast<size_t>(index) - 1].pattern;
  // "*." is cut off and the rest kept to 3 characters: "*.html" gives "htm".
  std::string extension = pattern == "*.*" || pattern.size() < 2 ? std::string() : pattern.substr(2);
  if (extension.size() > 3) extension.resize(3);
  // The same extension again leaves the name alone, so one the user typed is kept.
  if (extension == *remembered) return;
  *remembered = extension;
  // "No extension" has been remembered by now, so going from "*.csv" to "*.*" and back applies
  // "csv" again.
  if (extension.empty()) return;
  dialogue.set_default_extension(extension);
  const std::string name = dialogue.file_name();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return;
  // Only the last part is replaced: "a.b.txt" becomes "a.b.csv".
  dialogue.set_file_name(name.substr(0, dot + 1) + extension);
}

Err filedlg_run(WindowHandle save_box, int32_t file_type, int32_t, SaveProc save, SendProc send, int32_t,
                void* reference) {
  // The Save box counts as the open menu while the dialogue runs, so that
  // opening it as a menu again does nothing meanwhile.
  wimp_set_current_menu(static_cast<uint32_t>(save_box));
  const char* leaf = wimp_get_icon_text(save_box, 1);
  const uint8_t* def = window_definition(save_box);
  if (!def) return err_make(1, "BadHandle");
  const uint8_t* icon = wimp::icon_count(def) > 1 ? wimp::icon(def, 1) : nullptr;
  size_t room = 0;
  char* buffer = icon && (wimp::uword(icon, wimp::kIconFlags) & wimp::kIconIndirected)
                     ? addr32_resolve(get_le32(icon + wimp::kIconData), &room)
                     : nullptr;
  if (!leaf || !buffer) return err_make(1, "SaveIcon");
  // The icon's length word is not relied on beyond the memory region that holds the buffer.
  const size_t buffer_size = std::min<size_t>(room, get_le32(icon + wimp::kIconData + 8));

  FileDialogueRequest request;
  request.save = true;
  const char* title = wimp_window_title_text(save_box);
  request.title.assign(title ? title : "", icon_text_length(title, 256));
  request.file_name.assign(leaf, icon_text_length(leaf, buffer_size));
  request.not_latin1_message = msgs_lookup("FileLatin1");
  shell_services().filedlg_save_setup(&request, file_type, save);
  // The callback below refers to these two locals, so it must not be called after this function
  // returns.
  std::string remembered = request.default_extension;
  const std::vector<FileFilter> filters = request.filters;
  request.on_filter_change = [&filters, &remembered](FileDialogueControl& d) {
    filedlg_type_change(filters, d, &remembered);
  };

  hourglass_on();
  const FileDialogueAnswer answer = file_dialogue_run(request, desktop_modal_idle());
  hourglass_off();
  // Stored even when the dialogue was cancelled.
  shell_services().filedlg_store_filter_index(answer.filter_index);
  // Cleared only if it is still this box: another menu may have become current meanwhile.
  if (wimp_current_menu() == static_cast<uint32_t>(save_box)) wimp_set_current_menu(0);
  if (!answer.chosen) return Err();

  // The whole path goes into icon 1's buffer; one that does not fit is
  // refused rather than cut (a save under a cut name would write elsewhere).
  if (answer.path.size() + 1 > std::min(buffer_size, kPathMax)) {
    report_error_box(err_make(1, "SavePathLong", answer.path.c_str())).ignore();
    return Err();
  }
  std::memcpy(buffer, answer.path.c_str(), answer.path.size() + 1);
  int32_t type = file_type;
  // The shell may replace either procedure according to the filter; when both are set, save is
  // used and send is not.
  shell_services().filedlg_save_answer(answer.filter_index, &type, &save, &send);
  Err e;
  if (save)
    e = save(answer.path.c_str(), reference, 1);
  else if (send)
    e = send(reference, answer.path.c_str());
  if (e.is_error()) report_error_box(e).ignore();
  return Err();
}
