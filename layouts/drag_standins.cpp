/*
 * Gives the desktop four drag callbacks, passed over in one table, and logs each call to them as a
 * short string. One shared record holds that log and the settings that steer the answers; the
 * window and handler last hooked are kept apart from it, so that unhooking can undo just that
 * registration.
 */
#include "layouts/drag_standins.h"

#include "desktop/core/handlers.h"
#include "layouts/designer_drag.h"

namespace {

// The reasons the drag handler takes: null events, the drag's end, keys
// and messages.
constexpr int32_t kDragReasons[] = {wimp::kNull, wimp::kUserDragBox, wimp::kKeyPressed, wimp::kUserMessage,
                                    wimp::kUserMessageRecorded, wimp::kUserMessageAcknowledge, -1};

struct Installed {
  WindowHandle window = 0;
  DragEventHandler handler = nullptr;
};
Installed g_installed;

}  // namespace

LayoutDragRecord& layout_drag_record() {
  static LayoutDragRecord record;
  return record;
}

// A null handler means unhook. The window given then only goes into the log: what is taken off is
// the remembered pair.
Err drag_hook(WindowHandle window, DragEventHandler handler) {
  if (handler) {
    layout_drag_record().calls.push_back("hook " + std::to_string(window));
    g_installed = {window, handler};
    return wind_register_event_handler(window, kDragReasons, nullptr, handler, nullptr);
  }
  layout_drag_record().calls.push_back("unhook " + std::to_string(window));
  const Installed was = g_installed;
  // Cleared before the deregister call, so a second unhook finds no handler and returns success.
  g_installed = Installed{};
  return was.handler ? wind_deregister_event_handler(was.window, was.handler, nullptr) : Err();
}

Err drop_confirm(int aborted, int* cancel) {
  layout_drag_record().calls.push_back("confirm " + std::to_string(aborted));
  // A drag of the designer's selection ends here.
  if (layout_drag_active()) return layout_drag_end(aborted, cancel);
  *cancel = layout_drag_record().cancel_drops ? 1 : 0;
  return Err();
}

Err drop_complete(Err so_far) {
  layout_drag_record().calls.push_back("complete");
  return so_far;
}

WindowHandle drag_receiver_override() { return layout_drag_record().receiver_override; }

void layouts_install_desktop_hooks() {
  UpperHooks h{};
  h.drag_hook = drag_hook;
  h.drop_confirm = drop_confirm;
  h.drop_complete = drop_complete;
  h.drag_receiver_override = drag_receiver_override;
  set_upper_hooks(h);
}
