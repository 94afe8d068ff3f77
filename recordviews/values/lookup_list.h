// The look-up list: a frame's value choice shown as a scrolling list of the
// records of its field's value-list query (catalogue/queries/value_list_query.h),
// opened under the frame (above it when it does not fit below and there is
// as much room above), aligned by the frame's text alignment.
//
// Each row shows the list's first field of one record, formatted (at most
// 255 characters).  One row may be highlighted: the pointer over the list
// highlights the row under it (no button held); Select or Adjust on a row
// highlights and takes it; cursor Down and Up move the highlight by one
// (staying within the rows); Return takes the highlighted row; Escape
// closes the list.  While the list is open it gets the record window's
// keys first.
//
// A Select click or Return that takes a row closes the list; Adjust keeps
// it open.  Taking a row (accept): in a search or update window the row's text is
// written into the frame as a chosen value; otherwise the frame's pending
// flags are cleared and the chosen record is stored into the related
// fields of the current record (recordsets/cursors/view_store.h), the record
// shown again; when nothing is stored the bell sounds.
//
// At most one list exists; opening another closes it.  It closes with its
// database window, when its frame's commit ends, on Escape, and at exit.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
namespace qb::layouts { struct LayoutObject; }

namespace qb::recordviews {

inline constexpr uint32_t kObjLookupList = 0x200000;
inline constexpr int32_t kLookupNoRow = -7;

// Opens the list for the object's frame in the window.  Errors of the
// value-list query ("ErVal2", "ErVal3") and of its cursor are returned.
Err lookup_open(DocumentWindow* window, LayoutObject* object);
// Closes the list (nothing when none is open).
Err lookup_close();
// Closes the list when it serves a frame of the window.
Err lookup_close_for(const DocumentWindow* window);
// Whether the list is open (for the object, when one is given).
bool lookup_is_open(const LayoutObject* object = nullptr);
// The list's window handle, 0 when closed.
int32_t lookup_window();
// The database window whose frame the list serves, or null.
DocumentWindow* lookup_window_of();
// The highlighted row (kLookupNoRow for none) and the number of rows.
int32_t lookup_highlighted();
int32_t lookup_row_count();
// The height of a row (the template's first icon's).
int32_t lookup_row_height();

// Highlights the row (a negative row other than kLookupNoRow is row 0; past
// the last row, the last row) and scrolls it into view; with accept the
// highlighted row is taken.
Err lookup_select_row(int32_t row, bool accept);
// lookup_select_row of the highlighted row plus the offset.
Err lookup_take(int32_t offset, bool accept);
// The highlighted row's text (empty when none is).
std::string lookup_row_text();
// Highlights the first row at or after the text (read as the list field's
// value), the last row when every row is before it; whether a row is.
bool lookup_move_to_text(const std::string& text);

// The pointer (x, y, buttons, window, icon) at a null event: with no
// button held, the row under it over the list is highlighted.  During a
// drag that began on a row (Select or Adjust held), the row under it is
// highlighted; above or below the list the highlight moves one row toward
// it at most once per 50 ms; when the buttons are let go the row under the
// pointer (else the highlighted one) is taken and the list closes.
Err lookup_pointer(const int32_t pointer[5]);

// A key for the record window while the list is open: Down, Up, Return
// (with a row highlighted) and Escape are the list's.
Err lookup_key(int32_t key, int* claimed);

}  // namespace qb::recordviews
