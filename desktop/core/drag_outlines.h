// Outlines that follow the pointer while something is dragged (a drag box,
// the frames being moved or resized, the box of a frame being placed).
// They are shown over the window's contents by the window system and never
// drawn into them: moving one redraws nothing of the window, and taking it
// away leaves the contents exactly as they were, whatever lies under it.
// Each kind of outline has a layer of its own, so that one kind is changed
// without touching the others.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

enum class OutlineLayer : int {
  kDragBox = 0,    // the desktop's drag box (desktop/core/pointer.h)
  kLayoutDrag = 1, // frames moved or resized, data dropped on a layout
  kPlacing = 2,    // the box of a frame being placed
};

// Shows `count` boxes (screen OS units: x0, y0, x1, y1 each, the top and
// right edges outside) in the window's layer, in place of what the layer
// showed; no boxes removes them.  A window without a window-system window
// shows nothing.  "BadHandle" for a handle that names no window.
Err window_show_outlines(WindowHandle window, OutlineLayer layer, const int32_t* boxes, size_t count);
