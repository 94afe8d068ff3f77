// What a record window shows of where the user is: the record number
// (icon 3), the record count (icon 7), the record slider (icon 13), the
// sort state (icon 10) and the subset button (icon 14).
//
// Texts are only written when they change, against the values the window
// remembers (kNotShown after the window is rebuilt, so the first call
// always writes).  The slider has the first record at its top: record r of
// n records is value n - 1 - r of range n - 1, and a window of fewer than
// two records shows 1 of 0 (the knob at its end).
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

struct DocumentWindow;

// Nothing shown yet.
inline constexpr int32_t kNotShown = INT32_MIN;

// Shows the cursor's record (-8, a new record, shows as "New"; other
// values below 0 leave icon 3 empty) and count (empty when negative).
// Without a cursor both are -2.  `scroll` is kept for the record list's
// scrolling, which the list rows bring.
Err dbwin_show_record_position(DocumentWindow* window, int32_t record, int32_t count, int scroll);
// The same from the view's cursor, without moving it.
Err dbwin_show_cursor_position(DocumentWindow* window, int scroll);
// Icon 10 "Sorted"/"Unsorted", icon 14 "Subset" (or "Sorted" for a sort
// without criteria), then the shading of icons 11 and 12.
Err dbwin_show_sort_state(DocumentWindow* window);
// Icons 11 (add) and 12 (delete) shaded by the file's read-only state and
// the layout's access bits 4 and 16.
Err dbwin_record_icons_shade(DocumentWindow* window);
// The record a slider value stands for: value v of range r is record
// r - v, clamped to 0 .. count - 1.
int32_t dbwin_slider_record(int32_t value, int32_t range, int32_t count);
// Zoom by whole steps of 25, 50, 75, 100, 120, 150, 200 per cent (a zoom
// between steps counts from the step below when going up); clamped.
int32_t dbwin_zoom_stepped(int32_t zoom, int32_t steps);
// Steps the window's zoom, re-fits its work area to the page and names the
// new zoom in its title.
Err dbwin_zoom_step(DocumentWindow* window, int32_t steps);

}  // namespace qb::dbwindows
