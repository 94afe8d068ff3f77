// Opening a window with its top left at a point: how the desktop places a
// window opened as a menu dialogue at the point the menu asked for.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

// Opens the window on top with the top left of its visible area at (x, y),
// screen OS units, keeping its width, height and scroll offsets.  A window
// that is not listed gives "BadHandle".  A point so far out that the far
// corner would not be a 32-bit coordinate is brought in: the window keeps
// its size.
Err window_open_at_point(WindowHandle window, int32_t x, int32_t y);

// Makes it the desktop's way of placing menu dialogues (at start-up).
void window_at_point_install();

}  // namespace qb::recordviews
