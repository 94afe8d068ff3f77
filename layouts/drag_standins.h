// Stand-in for the layout code's part in drags until the layout designer exists.
//
// The drag hook installs the desktop's drag handler on the window a drag
// starts from (for null events, drag ends, keys and messages) and takes it
// off again; a drop of the designer's own drag is confirmed by it
// (layouts/designer_drag.h), any other always goes on (unless a test says
// otherwise); the
// layout side's finish passes the error on; the window that takes
// Dragging messages in place of the one they name is whatever was set
// here.  Every call is recorded, for tests.
#pragma once

#include <string>
#include <vector>

#include "desktop/core/upper_hooks.h"

Err drag_hook(WindowHandle window, DragEventHandler handler);
Err drop_confirm(int aborted, int* cancel);
Err drop_complete(Err so_far);
WindowHandle drag_receiver_override();

struct LayoutDragRecord {
  std::vector<std::string> calls;  // "hook W", "unhook W", "confirm A", "complete"
  bool cancel_drops = false;       // drop_confirm cancels
  WindowHandle receiver_override = 0;
};
LayoutDragRecord& layout_drag_record();

// Installs the hooks above into the desktop, once at start-up.
void layouts_install_desktop_hooks();
