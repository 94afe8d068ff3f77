// The one event handler of every window that shows a layout: it turns the
// window's events into layout operations.
//
//   -2  the window goes: pointer tracking ends when it was tracking it
//    0  null event, 6 mouse click: the database window's pointer handling
//       (installed by the database windows; unset: not claimed)
//    1  redraw: the layout, its decorations and the placing feedback shown
//    4  pointer leaving: the placing feedback goes, null events released
//    5  pointer entering: null events claimed, the placing feedback box is
//       computed when the window is placing, the pointer takes the
//       record's shape
//    8  keys: none in a window that takes no keys (0x400); Tab and
//       Shift-Tab move the input focus; then the designer's keys
//       (layouts/designer/designer_keys.h)
//   11, 12  caret lost, gained: the frame editor's (installed by the
//       record views; unset: nothing)
//   17, 18  messages: a palette change redraws the window; Dragging of
//       layout data shows the drop feedback (layouts/designer/drop_feedback.h); a DataSave or
//       DataLoad of layout data (0x42F80) is refused ("BadLay" on a
//       layout that may not be modified) or fetched and placed where it
//       was dropped (layouts/designer/layout_drop.h)
//
// Pointer tracking is one per program: the record and the window the
// pointer is in, holding one claim on null events while it lasts.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "layouts/layer.h"

namespace qb::layouts {

struct WindowRecord;

// The database window's pointer handling for null events and clicks: the
// event block as the desktop gives it (a click: x, y, buttons, window,
// icon in screen OS units).
using LayoutPointerHandler = Err (*)(WindowRecord* record, double zoom, uint32_t window, WimpEvent* event,
                                     int* claimed);
void layout_set_pointer_handler(LayoutPointerHandler handler);
bool layout_set_pointer_handler_installed();  // something is installed (the start-up check)
// The frame editor's handling of the window losing or gaining the caret.
using LayoutCaretHandler = Err (*)(uint32_t window, bool gained);
void layout_set_caret_handler(LayoutCaretHandler handler);
bool layout_set_caret_handler_installed();  // something is installed (the start-up check)

struct LayoutPointerTracking {
  WindowRecord* record = nullptr;
  uint32_t window = 0;
};
const LayoutPointerTracking& layout_pointer_tracking();

// The handler: `record` is the chain the window shows, `zoom` its scale.
Err layout_view_click(WindowRecord* record, double zoom, uint32_t window, WimpEvent* event, int* claimed);

// The placing mode of a record changed while the pointer is over its
// window (a placing tool chosen in the tool column, which lies inside the
// design window, so the pointer never enters the window anew): the feedback
// box shown goes, and one for the new mode, if it places, follows the
// pointer.  Nothing happens for a record whose window is not tracked.
Err layout_placing_mode_changed(WindowRecord* record);

// Ends pointer tracking of the window (0: whichever is tracked).
Err layout_pointer_leave(WindowRecord* record, uint32_t window, double zoom);
// Forgets tracking and placing feedback of a record that goes away (no
// redraws); every record does so as it is destroyed.
void layout_pointer_forget(const WindowRecord* record);

}  // namespace qb::layouts
