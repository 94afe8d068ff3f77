// The layout code's part in the desktop's drags (desktop/core/drag_drop.h),
// installed into the desktop at start-up.
//
// The drag hook puts the desktop's drag handler on the window a drag starts
// from (for its null events, its end, keys and messages) and takes it off
// again.  At the drop, a drag of the designer's own selection ends through
// the designer (layouts/designer/designer_drag.h), which may cancel the drop; any
// other drop goes on.  The drop's outcome is passed on as it is.  Dragging
// messages go to the window under the pointer unless a receiving window is
// set (the designer and the text editor set one while a window of theirs
// takes the drag in place of the one it names).
#pragma once

#include "desktop/core/upper_hooks.h"
#include "layouts/layer.h"

namespace qb::layouts {

Err layout_drag_hook(WindowHandle window, DragEventHandler handler);
Err layout_drop_confirm(int aborted, int* cancel);
Err layout_drop_complete(Err so_far);
WindowHandle layout_drag_receiver();
// Sets the window that takes Dragging messages in place of the one they
// name; 0 for none.
void layout_set_drag_receiver(WindowHandle window);

// Installs the hooks above into the desktop, once at start-up.
void layouts_install_desktop_hooks();

}  // namespace qb::layouts
