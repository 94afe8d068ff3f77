/*
 * Answers window, key, message and icon bar events at task level. Each handler chooses by the
 * event's reason, reads its arguments from the event's data words and returns no error for what it
 * does not handle. app_task_handler sets *claimed for the events it acts on, while app_task_events
 * never sets it and reads it just for keys. app_task_events also compares the screen's eigen
 * values with those kept in app_start_state and repaints all windows when they differ.
 */
#include "shell/app/task_handlers.h"

#include "desktop/core/event_queue.h"
#include "desktop/core/redraw.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/task.h"
#include "desktop/core/transfer.h"
#include "desktop/core/window.h"
#include "host/files/filetype.h"
#include "host/services/keys.h"
#include "render/fonts/font_records.h"
#include "render/graphics/modevars.h"
#include "shell/app/app_start.h"
#include "shell/documents/quillbase_doc.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr int32_t kMessageModeChange = 0x400C1, kMessagePaletteChange = 9;

bool is_message(int32_t reason) {
  return reason == wimp::kUserMessage || reason == wimp::kUserMessageRecorded;
}

// Opens the window where asked unless it is a pane (its parent places it).
Err open_unless_pane(WimpEvent* event) {
  WindowState state;
  QB_TRY(wimp_get_window_state(event->data()[0], &state));
  // The state is asked for first because the flags are not in the event's own data. A pane returns
  // without an error and stays where it is.
  if (state.flags & wimp::kWindowPane) return Err();
  WindowOpen open;
  std::memcpy(static_cast<void*>(&open), event->data(), sizeof open);
  return wimp_open_window(&open);
}

Err load_offered_file(WimpEvent* event) {
  return xfer_reply(event, task_load_file, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

Err app_redraw_empty(int32_t* redraw_block) {
  RedrawBlock block;
  // Works on a copy, so the event's own block is not changed by the calls below.
  std::memcpy(static_cast<void*>(&block), redraw_block, sizeof block);
  int more = 0;
  // Once the update has begun, rectangles must be fetched until none is left, even with nothing to
  // draw; that is what completes the update.
  QB_TRY(wimp_update_window(&block, &more));
  while (more) QB_TRY(wimp_get_rectangle(&block, &more));
  return Err();
}

Err app_task_events(WimpEvent* event, void*, int* claimed) {
  int32_t* d = event->data();
  switch (event->reason()) {
    case wimp::kRedrawWindow:
      return app_redraw_empty(d);
    case wimp::kOpenWindow:
      // A handle of 0 or below is ignored here, without an error.
      if (d[0] > 0) return open_unless_pane(event);
      return Err();
    case wimp::kCloseWindow:
      return wimp_close_window(d[0]);
    case wimp::kKeyPressed:
      // A key that another handler has claimed is not passed on, or it would act twice.
      if (!*claimed) wimp_process_key(d[6]);
      return Err();
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded: {
      const int32_t action = d[wimp::kMsgAction];
      if (action != kMessageModeChange && action != kMessagePaletteChange) return Err();
      // Fonts are checked after a mode change but not after a palette change; both then go on to
      // the comparison below.
      if (action == kMessageModeChange) QB_TRY(font_check_resolution());
      AppStartState& s = app_start_state();
      const int32_t eigen[2] = {bbc_modevar(-1, 4), bbc_modevar(-1, 5)};
      // Repaints when either value differs, then keeps the new pair. From 1, 1 to 2, 2 all windows
      // are redrawn once; a second message with 2, 2 redraws nothing.
      if (eigen[0] != s.eigen[0] || eigen[1] != s.eigen[1]) {
        windows_force_redraw_all();
        s.eigen[0] = eigen[0];
        s.eigen[1] = eigen[1];
      }
      return Err();
    }
    default:
      return Err();
  }
}

Err app_task_handler(WimpEvent* event, void*, int* claimed) {
  int32_t* d = event->data();
  switch (event->reason()) {
    case wimp::kRedrawWindow:
      *claimed = 1;
      return app_redraw_empty(d);
    case wimp::kOpenWindow:
      // Returns before *claimed is set, so the event stays open to other handlers.
      if (d[0] <= 0) return Err();
      *claimed = 1;
      return open_unless_pane(event);
    case wimp::kCloseWindow:
      *claimed = 1;
      return wimp_close_window(d[0]);
    case wimp::kUserMessage:
    case wimp::kUserMessageRecorded:
      if (d[wimp::kMsgAction] != 0) return Err();
      // Message_Quit: the orderly end, with status 0, once the dispatch under
      // way is over; the exit handlers close and flush the databases.
      *claimed = 1;
      ::shell().app_exit(0);
      return Err();
    default:
      return Err();
  }
}

Err app_menu_messages(WimpEvent* event, void*, int* claimed) {
  // Menu selections reach their owners through the desktop's menu routing
  // until the shell's menu driver takes them here.
  if (!is_message(event->reason())) return Err();
  int32_t* d = event->data();
  // Graph files are left unclaimed for another handler; other files offered for opening are
  // claimed and loaded.
  if (d[wimp::kMsgAction] == xfer::kDataOpen && d[10] != kFileTypeGraph) {
    *claimed = 1;
    return load_offered_file(event);
  }
  return Err();
}

Err app_iconbar_handler(WimpEvent* event, void*, int* claimed) {
  int32_t* d = event->data();
  if (event->reason() == wimp::kMouseClick) {
    *claimed = 1;
    const int32_t buttons = d[2];
    // The click is already claimed whatever the button, but a new document is made just for button
    // value 4 while key -2 is up.
    if (buttons == 4 && !os_key_down(-2)) return quillbase_doc_new();
    return Err();
  }
  if (is_message(event->reason())) {
    const int32_t action = d[wimp::kMsgAction];
    if (action == wimp::kActionDataSave || action == wimp::kActionDataLoad) return load_offered_file(event);
  }
  return Err();
}

}  // namespace qb::shell
