#include "desktop/core/task.h"

#include "desktop/core/handlers.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/template_store.h"
#include "desktop/core/transfer_messages.h"
#include "desktop/core/upper_hooks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/message_box.h"
#include "host/files/file_ops.h"
#include "host/files/riscos_names.h"
#include "storage/handles/database_handle.h"

namespace {

int32_t g_version = 0;

// Closes the newest database window until none is left; the last error.
// A window that stays after its close failed ends the walk.
Err close_every_window() {
  Err last;
  while (DocumentWindow* w = upper().dbwin_list()) {
    if (Err e = upper().dbwin_close(w, Err())) {
      last = e;
      if (upper().dbwin_list() == w) break;
    }
  }
  return last;
}

Err ask(const char* token, DboxProc go_on, ...) {
  uint8_t* box = template_find_block("query_quit");
  if (!box) return err_make(1, "NoTemp", "query_quit");
  va_list args;
  va_start(args, go_on);
  // Cancel (the default) and closing the box end the protocol.
  Err e = dbox_vshow(kDboxCentred, 0, box, token, nullptr, go_on, nullptr, nullptr, args);
  va_end(args);
  return e;
}

// Step 4: the menu closed, every database window closed, the end asked for.
Err quit_finally() {
  QB_TRY(shell_services().app_close_menu());
  QB_TRY(close_every_window());
  shell().app_exit(0);
  return Err();
}

Err quit_after_flush(void*, int32_t*) {
  QB_TRY(dbfile_flush_all());
  return quit_finally();
}

// Step 3: other stations still using this one are a reason to ask.
Err quit_stations() {
  char text[256];
  if (upper().station_quit_message(text, sizeof text)) return ask("QuitNet:%s", quit_after_flush, text);
  return quit_finally();
}

Err quit_discarding(void*, int32_t*) {
  QB_TRY(close_every_window());
  return quit_stations();
}

}  // namespace

void wimp_set_version(int32_t version) { g_version = version; }
int32_t wimp_initialise(const char*) { return kWimpVersion; }
WindowHandle wimp_task_handle() { return wimp::kTaskHandle; }
Err wimp_close_down() { return Err(); }

Err task_load_file(void*, const char* path, int32_t file_type, int safe) {
  if (!safe) return err_make(1, "SafeLoad");
  // Path variables begin a name ("<Quillbase$Dir>..."); a host path may
  // hold "<" and ">" of its own and is taken as it is.
  char expanded[256];
  if (path[0] == '<')
    QB_TRY(path_expand(path, expanded, sizeof expanded));
  else
    QB_TRY(xfer::host_path_of(path, expanded, sizeof expanded));
  if (file_type < 0) {
    int type = -1;
    QB_TRY(file_read_catinfo(expanded, &type, nullptr, nullptr, nullptr));
    if (type == -1) return err_make(1, "ErNoFile", expanded);
    file_type = type;
  }
  return upper().import_file(0, file_type, expanded);
}

Err task_command_line(int argc, const char* const* argv) { return shell_services().cmdline_read(argc, argv); }

Err app_prequit() {
  const int unsaved = upper().dbwin_unsaved_count();
  if (unsaved > 0) return ask(unsaved == 1 ? "quit1" : "quit", quit_discarding, unsaved);
  return quit_stations();
}

Err pane_follow_top(PaneDescriptor* pane, const WindowOpen* parent, const WindowOpen* previous) {
  if (previous && previous->visible[3] >= parent->visible[3]) return Err();
  WindowState s;
  QB_TRY(wimp_get_window_state(pane->pane, &s));
  const int32_t height = s.visible[3] - s.visible[1];
  WindowOpen open{pane->pane,
                  {parent->visible[0], parent->visible[3] - height, parent->visible[2], parent->visible[3]},
                  parent->scroll_x,
                  s.scroll_y,
                  parent->behind};
  pane->last_placed = pane->pane;
  return wimp_open_window(&open);
}

Err icon_press(WindowHandle window, int32_t icon, int32_t buttons, WimpEvent* event) {
  QB_TRY(wimp_set_icon_state(window, icon, wimp::kIconSelected, wimp::kIconSelected));
  event->word[0] = wimp::kMouseClick;
  event->word[3] = buttons;
  event->word[4] = window;
  event->word[5] = icon;
  int claimed = 0;
  Err result = wind_call_handlers(window, event, &claimed);
  if (buttons & 1) {
    if (Err e = wimp_set_icon_state(window, icon, 0, wimp::kIconSelected)) return e;
  }
  return result;
}
