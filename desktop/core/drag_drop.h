// Drag and drop between windows.
//
// While the user drags layout objects, field text or a selection, the
// source sends Dragging to whatever window is under the pointer (each null
// event); a window that can take the data answers DragClaim with the types
// it accepts and whether the box should be hidden.  At the drop the source
// saves the data to the claimant, or to the window under the pointer,
// through the data transfer protocol (desktop/core/transfer.h: the
// database windows' entity_savetext starts it).  A window held near or
// beyond its edge scrolls by itself, and the cursor keys move the pointer.
//
// Messages (byte offsets from the message's start):
//   Dragging 17: 20 window under the pointer, 24 icon, 28 x, 32 y, 36 flags
//     (16 the last message of an aborted drag; 8 the receiver deletes the
//     source data, a move), 40-52 the drag's box, from 56 the source's
//     file types ended by -1.
//   DragClaim 18: 20 flags (1 the claimant changed the pointer, 2 hide the
//     box, 8 a move), from 24 the types it accepts, ended by -1.
// The size of each is the offset just past its -1.  A list that is not
// ended inside the message is refused ("XferTypes").
//
// One drag at a time, from drag_start to its drop or abort.  Auto-scroll
// is timed by the program's clock (platform/clock.h).
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

namespace drag {
constexpr int32_t kDragging = 17, kDragClaim = 18;
// Dragging flags.
constexpr uint32_t kMove = 8, kAborted = 16;
// DragClaim flags.
constexpr uint32_t kClaimPointer = 1, kClaimHideBox = 2, kClaimMove = 8;
// Drag box types.
constexpr int32_t kBoxShown = 5, kBoxHidden = 7;
// The most types a list may hold (a Dragging's list must fit its message).
constexpr int kMaxTypes = 48;
// Auto-scroll: how near the edge, how long before it starts.
constexpr int32_t kScrollMargin = 40, kScrollPause = 500;
}  // namespace drag

// Starts a drag from the pointer block (x, y, buttons, window, icon): the
// pointer takes `pointer_shape`, a drag box of type 5 (the box at
// `offsets` from the pointer) or 7 (none) follows it, and the start window
// gets the drag handler through the layout code's drag hook.  `types` is
// the source's -1-ended list of file types, its first the default;
// `message_box` goes into every Dragging; a `fixed_target` window (0: none)
// is named in every Dragging instead of the one under the pointer.
Err drag_start(uint32_t flags, int32_t box_type, const int32_t pointer[5], const int32_t offsets[4],
               const int32_t message_box[4], const int32_t* types, int32_t pointer_shape, WindowHandle fixed_target);
// Whether a drag is under way.
bool drag_active();

// A Dragging that reached this program: auto-scrolls the window it names
// (or the layout code's override window) and offers the message to that
// window's handlers, which claim with drag_set_flags; a claim is answered
// with DragClaim.  Called by a task-level handler of the database windows.
Err drag_receive(WimpEvent* event, int* claimed);
// For a window's handler inside drag_receive: claim the drag, adding
// `flags` and (when given) naming the types it accepts.
void drag_set_flags(uint32_t flags, const int32_t* types);
// 1 when the value occurs in the -1-ended list.
int wordlist_contains(const int32_t* list, int32_t value);
// One auto-scroll step of `window` for the pointer at (x, y).
Err drag_autoscroll(WindowHandle window, int32_t x, int32_t y, int32_t margin, int32_t pause);
// Cursor keys move the pointer 1, 4 or 16 pixels (plain, Shift, Ctrl);
// Escape aborts.  Other keys are not claimed.
Err drag_key_move(const WimpEvent* event, int* claimed, int* aborted);
// The window scrolling by itself, 0 for none.
WindowHandle drag_autoscroll_window();
// Ends auto-scrolling (a drag of the program's own that scrolled ended).
void drag_autoscroll_stop();
// Whether drag_receive is offering a Dragging to the window under the
// pointer now (its claim exchange), as against the message reaching every
// handler of the program.
bool drag_receiving();

// Tests: ends any drag and forgets every state.
void drag_reset();
