// Changing related records through a portal's rows.
//
// The row layout's frames are one set of frames drawn once per related
// record; the caret stands in them only on the current row.  What is typed
// there goes into THAT related record, never through the window's own
// cursor: a value of an existing row is stored into its record as the
// caret leaves the frame (a refusal keeps the text and the caret), after
// checking that the window still shows the record it showed when typing
// began and that the row still holds the related record it held.
//
// The blank row after the last record (flag bit 0) starts a new related
// record.  Its values are kept as typed until they can be stored: at each
// frame left the new record is tried quietly (the relation's link fields
// set from the shown record); when the row is left, or the window stores or
// moves, it is stored or its refusal is returned, keeping the row.
//
// Deleting (flag bit 1) asks "delsubview" for the current row, "delallsub"
// for all of them; a new record being entered is only dropped.  Without
// permission, rows or a current record the commands beep.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
namespace qb::layouts { struct LayoutObject; }
namespace qb::layouts { struct SubView; }

namespace qb::recordviews {

// Whether an object of a portal's row layout takes typing now: the portal
// has a current row (existing, or new where adding is allowed), the field
// can be stored and the window may change records.
bool portal_row_takes_input(const DocumentWindow* window, const LayoutObject* object);
// The frame's text changed: its value is pending (the window's own record
// does not start being edited).
Err portal_row_store_value(DocumentWindow* window, LayoutObject* object);
// Stores the pending value into the related record of the current row.
Err portal_row_commit(DocumentWindow* window, LayoutObject* object);
// Escape: the frame shows the stored value again; with nothing pending a
// new record being entered is dropped.
Err portal_row_abandon(DocumentWindow* window, LayoutObject* object);

// The current row leaves editing: a new record is stored (its refusal is
// returned and the row stays); then the caret leaves the row.
Err portal_leave_row(SubView* subview);
// Before the window stores or moves: every portal's new record is stored.
Err portal_rows_commit(DocumentWindow* window);

// The commands.  `portal` is the object that shows the portal.
Err portal_add_record(LayoutObject* portal);
Err portal_delete_record(LayoutObject* portal);
Err portal_delete_all(LayoutObject* portal);
// The window's delete commands: taken (*done) by the portal that has a
// current row, or whose row holds the caret.
Err portal_window_delete(DocumentWindow* window, bool all, bool* done);

// Up off a row frame's first line, Down off its last: the same frame of
// the previous (next) row, the caret at the same offset; *done false when
// there is no such row.
Err portal_row_up_down(DocumentWindow* window, LayoutObject* from, bool up, bool* done);

// Tab and Shift-Tab: from a row's frame to the next frame of the row, then
// on to the next (previous) row, past the last row to the window's next
// frame; from a frame of the window into a portal met on the way, at its
// first (last) row.  *done false when the window's own walk should go on.
Err portal_tab(DocumentWindow* window, LayoutObject* from, bool backwards, bool* done);

}  // namespace qb::recordviews
