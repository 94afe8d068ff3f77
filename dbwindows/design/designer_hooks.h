// What the layout designer asks of the database windows: copying an object
// into another section when a move lands there (the copy selected and
// hidden until the move ends), removing one, and the clipboard keys
// (delete, copy, cut and paste the selection), and the grid of the layout
// a window shows (its view's layout state).
#pragma once
#include "dbwindows/layer.h"

namespace qb::dbwindows {

// Installs them into the layouts; once at start-up (dbwin_install_hooks).
void dbwin_install_designer_hooks();

}  // namespace qb::dbwindows
