// The pointer over a layout window: the shape it takes as it moves (null
// events) and where a click goes (mouse-click events), by the window's mode
// bits and what lies under the pointer.  Positions are in layout
// coordinates of the window record (the caller converts from the screen).
//
// Buttons as the desktop gives them: 4 Select double-click, 1024 Select,
// 256 Adjust, 64 Select drag, 16 Adjust drag.  What a click starts belongs
// to the designer (selection, drags, placing), the frame editor, the
// portals and the mouse-event actions; the ones above the database windows
// are reached through PointerCalls.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::layouts { struct WindowRecord; }
namespace qb::layouts { struct LayoutObject; }

namespace qb::dbwindows {

enum : int {
  kButtonDouble = 4,
  kButtonSelect = 1024,
  kButtonAdjust = 256,
  kButtonSelectDrag = 64,
  kButtonAdjustDrag = 16,
};

struct PointerCalls {
  // The frame editor takes the event (true when it used it).
  bool (*texted_event)(LayoutObject* object, int buttons) = nullptr;
  // A portal takes a click of its own (its rows, its divider).
  // `window`: the handle of the window clicked in (0: not known).
  bool (*subview_click)(LayoutObject* object, int buttons, int32_t x, int32_t y, uint32_t window) = nullptr;
  // The sub-view settings dialogue of a portal.
  void (*portal_dialogue)(LayoutObject* object) = nullptr;
  // Runs an object's (or with null the window's) mouse-event action.
  bool (*action_dispatch)(WindowRecord* window, LayoutObject* object, int buttons) = nullptr;
  // A new text label at the point, in text editing.
  Err (*new_text_label)(WindowRecord* window, int32_t x, int32_t y) = nullptr;
};
PointerCalls& pointer_calls();

// Whether the pointer is over a section divider that can be dragged (the
// report sections').  Without one installed, never.
using DividerTest = bool (*)(WindowRecord* window, int32_t x, int32_t y);
void dbwin_set_divider_test(DividerTest test);
bool dbwin_set_divider_test_installed();  // something is installed (the start-up check)
// Starts the drag of the divider in reach (the report sections').  Without
// one installed, a Select drag there does nothing.
using DividerDrag = Err (*)(WindowRecord* window, int32_t x, int32_t y);
void dbwin_set_divider_drag(DividerDrag drag);
bool dbwin_set_divider_drag_installed();  // something is installed (the start-up check)

// A null event: chooses and selects the pointer shape, or hands the event
// to the frame editor.  Returns the shape chosen (-1: the editor's).
int dbwin_pointer_moved(WindowRecord* window, int32_t x, int32_t y);
// A mouse click; *claimed is set when it was used.
// `handle`: the emulated window clicked in (0: not known), for what keeps
// a state per window (a portal's rows).
Err dbwin_pointer_click(WindowRecord* window, int buttons, int32_t x, int32_t y, bool* claimed, uint32_t handle = 0);
// The next drag is claimed and ignored.
void dbwin_skip_next_drag();
// The frame selected at the last click.
LayoutObject* dbwin_last_click_object();
// Where the last click was: layout units of the window record clicked in,
// and the emulated window (0: not known).
struct ClickPlace {
  int32_t x = 0, y = 0;
  uint32_t handle = 0;
};
const ClickPlace& dbwin_last_click_place();

}  // namespace qb::dbwindows
