// Refreshing the windows that show a table.
//
// After records were changed through a window (a store, an add, a delete,
// a mouse-event action), every other browse window on the database shows
// its current record again and the new count; `own` also refreshes the
// window itself.  Windows of the other kinds (sort, search, update, SQL,
// tables, relationships) are left alone, as is a window in the middle of
// an edit.
//
// After page settings or layouts change, every window of kind 0 to 6 or 10
// with a window of its own that shows the same layout chain (as its main
// chain or one of its first four pane-set slots) is redrawn (when asked)
// and fitted to its page again.
#pragma once

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

struct DocumentWindow;

Err db_refresh_windows(DocumentWindow* window, int own, int redisplay);
Err db_refresh_windows_all(DocumentWindow* window, int own);
Err windows_refresh_table(DocumentWindow* window, bool redraw);
// Fits the window to its page box again at its zoom.
Err dbwin_refit(DocumentWindow* window);

}  // namespace qb::dbwindows
