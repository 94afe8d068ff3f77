// Query results filled in the background, between the user's own work.
//
// The record sets fill a record window's sorted or grouped query result,
// or count the rows of its other queries, in steps (recordsets/cursors/run_fill.h,
// recordsets/cursors/query_cursor.h); the desktop runs them from its idle processing:
// each idle turn runs one step of every fill under way (a step gives the
// turn back after 500 ticks), then asks every window that shows a query's
// records to redraw, so the rows show as they arrive; the status bar shows
// the least share found while fills remain ("RunFillPct"), "Ready" once
// none does.  A fill that fails has shown its failure to the user.  Installed once at
// start-up by dbwindows_install_desktop_hooks.
#pragma once
#include "dbwindows/layer.h"

namespace qb::dbwindows {

struct DocumentWindow;

void dbwin_install_run_fill_scheduler();
// Escape in a record window: stops the fill of the window's query rows
// still under way (the run keeps "Escape" as its failure); the window then
// shows the rows found so far.  False when no fill of its rows was under
// way (the key is then the window's other handlers').
bool dbwin_stop_run_fill(DocumentWindow* w);
// The fills under way (for tests).
int dbwin_run_fills_pending();

}  // namespace qb::dbwindows
