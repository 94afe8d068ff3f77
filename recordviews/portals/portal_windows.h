// Each window's own state of a portal it shows.
//
// A layout (and so each portal in it) may be shown by several database
// windows at once.  Each window keeps its own current row, scroll
// offsets, row being added, the record typing began in and the rows it
// last took for change notices: the portal holds the state of one window
// at a time and keeps the others' beside it (SubView::others).  A window
// that draws the portal, or that the user works with in it (a click, a
// focus step, showing its record), has its state swapped in first.  A
// window leaving the portal with the caret in a row first finishes that
// edit, so that what was typed is stored into the record it was typed
// into.
#pragma once

namespace qb::dbwindows { struct DocumentWindow; }
namespace qb::layouts { struct SubView; }
#include "recordviews/layer.h"

namespace qb::recordviews {

// The window whose state the portal holds now: the one that last worked
// with it while it still shows the layout, else the first window that
// shows it (whose state it then is); null when no window shows it (a copy
// of the layout drawing a page or a list row).
DocumentWindow* portal_window(SubView* subview);

// Swaps in the window's state (a window that never showed the portal
// starts with no current row, scrolled home, no rows taken; the first
// window to show a portal takes the state it has).  With
// `finish_edit`, an edit in one of the portal's rows for the window
// leaving is finished first.  Null or the window already holding it
// changes nothing.
void portal_use_window(SubView* subview, DocumentWindow* window, bool finish_edit = true);

// Forgets what closed windows kept (each portal's states of windows no
// longer in the window list).
void portal_forget_closed(SubView* subview);

}  // namespace qb::recordviews
