// Dragging a report section's divider with the mouse: a Select drag with a
// divider in reach starts a drag of a point, fixed across and free up and
// down between the section's limits; the window's events go to the drag
// until it ends.  Null events keep the divider pointer, scroll the window
// while the pointer is outside its visible area (the drag's limits follow
// the scrolled contents) and snap the pointer to the grid, where the rulers
// mark it (dbwindows/design/ruler_marks.h); cursor keys move the pointer; the
// drag's end sets the section's height (grid snapped, within the limits),
// Escape cancels it.  Either way the window's
// saved mode bits come back and the pointer-window globals are cleared.
// One divider drag at a time in the program.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::layouts { struct WindowRecord; }

namespace qb::dbwindows {

// Starts the drag of the divider in reach of layout point `y` of `window`
// (as clicks give it), from the pointer in the window under it.  Sets
// `started` when there was a divider to drag.
Err section_divider_drag_begin(WindowRecord* window, int32_t y, bool* started);
// The window event handler while a divider is dragged.
Err section_drag_event(WimpEvent* event, void* handle, int* claimed);
bool section_divider_drag_active();
// The section whose divider is being dragged, or null.
WindowRecord* section_divider_drag_section();

}  // namespace qb::dbwindows
