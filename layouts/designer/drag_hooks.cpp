#include "layouts/designer/drag_hooks.h"

#include "desktop/core/handlers.h"
#include "layouts/designer/designer_drag.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

// The reasons the drag handler takes: null events, the drag's end, keys
// and messages.
constexpr int32_t kDragReasons[] = {wimp::kNull, wimp::kUserDragBox, wimp::kKeyPressed, wimp::kUserMessage,
                                    wimp::kUserMessageRecorded, wimp::kUserMessageAcknowledge, -1};

// One drag at a time in the program: the handler installed and where.
struct Installed {
  WindowHandle window = 0;
  DragEventHandler handler = nullptr;
};
Installed g_installed;
WindowHandle g_receiver = 0;

}  // namespace

Err layout_drag_hook(WindowHandle window, DragEventHandler handler) {
  if (handler) {
    g_installed = {window, handler};
    return wind_register_event_handler(window, kDragReasons, nullptr, handler, nullptr);
  }
  const Installed was = g_installed;
  g_installed = Installed{};
  return was.handler ? wind_deregister_event_handler(was.window, was.handler, nullptr) : Err();
}

Err layout_drop_confirm(int aborted, int* cancel) {
  *cancel = 0;
  // A drag of the designer's selection ends here.
  if (layout_drag_active()) return layout_drag_end(aborted, cancel);
  return Err();
}

Err layout_drop_complete(Err so_far) { return so_far; }

WindowHandle layout_drag_receiver() { return g_receiver; }
void layout_set_drag_receiver(WindowHandle window) { g_receiver = window; }

void layouts_install_desktop_hooks() {
  UpperHooks h{};
  h.drag_hook = layout_drag_hook;
  h.drop_confirm = layout_drop_confirm;
  h.drop_complete = layout_drop_complete;
  h.drag_receiver_override = layout_drag_receiver;
  set_upper_hooks(h);
}

}  // namespace qb::layouts
