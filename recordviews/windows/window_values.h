// Record windows that share a layout, each on a record of its own.
//
// Two record windows on one file with the same layout show the same chain,
// so the same frames.  The frames hold the values of one window at a time,
// the holder; every other record window on the chain keeps its own values
// beside them (DocumentWindow::kept_values).  Each paint of such a window
// swaps its values into the frames for the length of the paint and the
// holder's back afterwards, so every window paints its own record and what
// is typed in the holder (pending values, caret, selection) is left as it
// was.  A window that only moves to another record while another holds the
// frames forgets what it kept and is repainted: its values are read again
// from its record when it is painted.  A window shown again on a record
// that reads as what it painted last (another record was stored) keeps
// its picture; a change of the frames' values made by the holder repaints
// only the holder.
//
// A window the user works in (keys, clicks on its page, the caret, drops)
// takes the frames for good.  What is typed in the window giving them up is
// committed to that window's record first (it stays that window's edit, to
// be stored as its moves and stores store it); when that commit fails the
// frames stay where they are, the error is returned and the event refused,
// so nothing typed is lost.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
struct WimpEvent;
namespace qb::layouts { struct WindowRecord; }

namespace qb::recordviews {

// The record window whose record the chain's frames hold, or null when
// none is known to (no record window shows it, or its holder closed).
DocumentWindow* record_view_frames_holder(WindowRecord* chain);

// The window takes its layout's frames (see above).  Windows other than
// record windows, and a window already holding them, change nothing.
Err record_view_take_frames(DocumentWindow* window);

// Whether the window's record is to be shown in the frames now: false for
// a record window whose layout another window holds, which then forgets
// what it kept and is asked to repaint its page instead.
bool record_view_show_in_frames(DocumentWindow* window);

// Whether the event is one with which the user works in the window's
// frames (and so the window takes them first).
bool record_view_event_works_frames(const DocumentWindow* window, const WimpEvent* event);

// Whether the window shows the values the chain's frames hold now (the
// layouts' layout_set_window_values_shown): not a record window on the
// chain that another window holds the frames for, so that a change of
// those values, a move among them, repaints that window only when its own
// record is shown anew.
bool record_view_shows_frames_values(WindowRecord* chain, uint32_t window);

// The layouts' painter of a chain in a window (layout_set_window_values_painter).
Err record_view_paint_values(WindowRecord* chain, uint32_t window, Err (*paint)(void*), void* context);

}  // namespace qb::recordviews
