// The database windows' answers to the desktop's calls
// (desktop/core/upper_hooks.h): installed once at start-up by the program
// and by each test program that quits or drags.
#pragma once

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

void dbwindows_install_desktop_hooks();

// The database windows' task-level handler of drags: every Dragging that
// reaches the program goes to drag_receive (desktop/core/drag_drop.h).
// Registered for window 0 by whoever runs the windows.
Err dbwin_drag_handler(WimpEvent* event, void* handle, int* claimed);

}  // namespace qb::dbwindows
