// Moving and resizing the selection with the mouse: a drag of the whole
// selection (edge mask 15; with Shift a copy) or of one resize handle,
// started from a pointer block in a window showing the layout.  The drag
// layer of the desktop moves the box; at the drop, within the same window
// the move engine moves (or copies) the selection by the pointer's
// movement with the dragged reference point snapped, and the data
// transfer is cancelled; dropped on another window the selection goes
// there as layout data.  An aborted drag removes objects still being
// placed.  One drag at a time in the program.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

namespace qb::layouts {

struct LayoutDragState {
  WindowRecord* record = nullptr;
  WindowHandle window = 0;
  double zoom = 0;
  uint32_t mask = 15;
  bool copy = false;
  int32_t start_x = 0, start_y = 0;  // the pointer at the start, screen OS units
  int32_t box[4] = {};               // the dragged box, units of the record
  int32_t align = 0;                 // of the object under the pointer
  // The object whose handle a resize drags (null for a move): the
  // selected objects that take its resize (layout_object_takes_resize).
  const LayoutObject* handle = nullptr;
};
const LayoutDragState& layout_drag_state();
bool layout_drag_active();

Err layout_drag_start(WindowRecord* record, WindowHandle window, double zoom, LayoutObject* object, uint32_t mask,
                      const int32_t pointer[5], bool copy);
// The drop's confirmation (the drag layer asks before it saves the data):
// `cancel` set when the drop was handled here.
Err layout_drag_end(int aborted, int* cancel);
// Forgets the drag.
void layout_drag_cancel();

}  // namespace qb::layouts
