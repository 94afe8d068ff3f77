// Drop feedback while layout data is dragged over a window that shows a
// layout: for each Dragging message whose types hold layout data, the
// window claims the drag and shows the dragged box's outline (over the
// window's contents, desktop/core/drag_outlines.h) centred on the pointer and snapped as placing snaps, or, in the window
// whose own selection is being moved, the outline of every selected
// object where the move would put it.  The outline moves only when the box
// does; it goes when the drag leaves for another window, when the window's
// origin moved since the last message, on an aborted drag, in a window
// whose layout takes no drops (0x404 without 0x40000000), at the drop, and
// when a drag from another task passes while the box of one task's drag is
// shown (the next message of the new drag shows its own).  A Dragging
// reaches every window's handlers as a message of the program and then the
// window under the pointer through the drag claim exchange
// (desktop/core/drag_drop.h): only the exchange's is answered, so that one
// window, the right one, shows the box and the claim goes back.
// One feedback in the program.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "layouts/layer.h"

struct RedrawBlock;

namespace qb::layouts {

struct WindowRecord;

struct DropFeedback {
  WindowRecord* record = nullptr;  // the record the box is plotted for
  uint32_t window = 0;
  double zoom = 0;
  int32_t shown[4];                // x0 = kNoBox: none
  bool selection = false;          // the window's own selection moving
  int32_t dx = 0, dy = 0;          // the selection's move
  uint32_t edges = 15;             // the edges it moves (a resize moves some)
  int32_t origin[2] = {};          // the window's origin at the last message
  WindowRecord* origin_record = nullptr;
  int32_t task = 0;                // the task of the drag whose box is shown
  DropFeedback();
};
const DropFeedback& drop_feedback();

// A Dragging message (`event`) offered to the window showing `record`.
Err layout_feedback_message(WindowRecord* record, uint32_t window, double zoom, const WimpEvent* event,
                            int* claimed);
// Removes the box shown, wherever it is.
Err layout_feedback_remove();
// Forgets a record that goes (no redraw).
void layout_feedback_forget(const WindowRecord* record);

}  // namespace qb::layouts
