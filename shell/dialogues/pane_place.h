// Placing a pane over a box of its parent window: the placement routine of
// the pane slots of tabbed pane windows (desktop/widgets/pane_window.h).
#pragma once

#include "desktop/core/render_hooks.h"
#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

// When no previous open block is given, opens the slot's pane over the box
// (int32_t[4] in the parent's work area) moved to the screen by the
// parent's open block (visible x0 - scroll x, visible y1 - scroll y),
// behind the window the open block names, and marks it as the slot's
// current pane.  The pane with its scroll bars fills the box: its visible
// area is the box less the width of each scroll bar it has.
Err pane_place_at_box(RedrawSlot* slot, WindowOpen* parent, void* previous, int a, int b, void* box);
// Makes it the desktop's placement routine (once, at start-up).
void shell_install_pane_placement();

}  // namespace qb::shell
