#include "layouts/designer/drop_feedback.h"

#include <algorithm>

#include "desktop/core/drag_drop.h"
#include "desktop/core/drag_outlines.h"
#include "desktop/core/redraw.h"
#include "desktop/core/task.h"
#include "desktop/core/transfer_messages.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "layouts/designer/designer_drag.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_place.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

constexpr uint32_t kNoDrops = 0x404, kShowLocked = 0x40000000;
constexpr size_t kFlagsAt = 36, kBoxAt = 40, kTypesAt = 56, kXAt = 28, kYAt = 32;

DropFeedback& feedback() {
  static DropFeedback f;
  return f;
}

// The types listed from byte 56, read no further than the message goes
// (a size past the largest message is no message).
bool holds_layout_type(const WimpEvent* event) {
  if (xfer::check_size(event, int32_t(kTypesAt) + 4)) return false;
  const size_t size = size_t(xfer::size_of(event));
  for (size_t at = kTypesAt; at + 4 <= size; at += 4) {
    const int32_t t = xfer::get(event, at);
    if (t == -1) return false;
    if (t == kLayoutDragType) return true;
  }
  return false;
}

// The outlines go from the window that showed them and show in the window
// of the feedback as it now stands, over its contents: nothing of the
// layout is drawn again, and nothing is left behind.
Err plot_change(const DropFeedback& was, const DropFeedback& now) {
  const bool showing = now.record && now.window && now.shown[0] != kNoBox;
  if (was.window && (!showing || was.window != now.window))
    if (window_lookup(static_cast<WindowHandle>(was.window)))
      QB_TRY(window_show_outlines(static_cast<WindowHandle>(was.window), OutlineLayer::kLayoutDrag, nullptr, 0));
  if (!showing) return Err();
  std::vector<int32_t> boxes;
  QB_TRY(layout_feedback_outlines(now.record, now.shown, now.zoom, now.window, &boxes, now.selection, now.dx, now.dy,
                                  now.edges));
  return window_show_outlines(static_cast<WindowHandle>(now.window), OutlineLayer::kLayoutDrag, boxes.data(),
                              boxes.size() / 4);
}

}  // namespace

DropFeedback::DropFeedback() { shown[0] = kNoBox, shown[1] = shown[2] = shown[3] = 0; }

const DropFeedback& drop_feedback() { return feedback(); }

Err layout_feedback_remove() {
  DropFeedback& f = feedback();
  const DropFeedback was = f;
  f.shown[0] = kNoBox;
  f.record = nullptr;
  return plot_change(was, DropFeedback());
}

void layout_feedback_forget(const WindowRecord* record) {
  DropFeedback& f = feedback();
  if (!record) return;
  if (f.record == record) {
    f.record = nullptr;
    f.shown[0] = kNoBox;
  }
  if (f.origin_record == record) f.origin_record = nullptr;
}

Err layout_feedback_message(WindowRecord* record, uint32_t window, double zoom, const WimpEvent* event,
                            int* claimed) {
  if (!record || !holds_layout_type(event)) return Err();
  DropFeedback& f = feedback();
  const uint32_t flags = uint32_t(xfer::get(event, kFlagsAt));
  if ((flags & drag::kAborted) || ((record->flags & kNoDrops) && !(record->flags & kShowLocked)))
    return layout_feedback_remove();
  // A second drag, from another task, over the box of the first.
  const int32_t task = xfer::sender_of(event);
  // A Dragging of this program's own drag that arrives once the drop is
  // over (queued behind it) would draw a box that nothing takes away.
  if (task == wimp_task_handle() && !drag_active()) return layout_feedback_remove();
  if (f.record && f.shown[0] != kNoBox && f.task != task) return layout_feedback_remove();
  *claimed = 1;
  int32_t dragged[4];
  for (int i = 0; i < 4; ++i) dragged[i] = xfer::get(event, kBoxAt + 4 * size_t(i));
  const bool has_box = dragged[0] <= dragged[2];
  drag_set_flags(has_box ? drag::kClaimHideBox : 0, nullptr);
  // The origin moved (or another window was seen last): the box goes until
  // the next message.
  const bool moved = f.origin_record != record || f.origin[0] != record->origin[0] || f.origin[1] != record->origin[1];
  f.origin_record = record;
  f.origin[0] = record->origin[0];
  f.origin[1] = record->origin[1];
  if (!has_box || moved) return layout_feedback_remove();

  WindowRecord* under = record;
  int32_t x = 0, y = 0;
  QB_TRY(layout_window_to_layout(&under, window, zoom, xfer::get(event, kXAt), xfer::get(event, kYAt), &x, &y));
  const int64_t w = int64_t(dragged[2]) - dragged[0], h = int64_t(dragged[3]) - dragged[1];
  DropFeedback next = f;
  next.window = window;
  next.zoom = zoom;
  next.task = task;
  WindowRecord* section = nullptr;
  layout_place_box(under, zoom, x, y, saturate32(-w / 2), saturate32(h - h / 2), saturate32(w), saturate32(h), next.shown,
                   &section);
  next.record = section ? section : under;
  // The window's own selection: each selected object's outline, moved.
  const LayoutDragState& own = layout_drag_state();
  next.selection = layout_drag_active() && own.record && layout_tree_top(own.record) == layout_tree_top(record);
  next.dx = next.dy = 0;
  if (next.selection) {
    // The selection moves (or its edges move) by the pointer's movement
    // since the drag began, snapped, exactly as the drop will move it: the
    // pointer need not be at the box's centre (a resize handle is at an
    // edge), so the box centred on it is not where the frames go.
    const int32_t px = layout_unscale(saturate32(int64_t(xfer::get(event, kXAt)) - own.start_x), own.zoom);
    const int32_t py = layout_unscale(saturate32(int64_t(xfer::get(event, kYAt)) - own.start_y), own.zoom);
    layout_drag_offset(own.record, own.zoom, own.mask, own.box, own.align, px, py, &next.dx, &next.dy);
  }
  next.edges = next.selection ? own.mask & 15 : 15;
  if (f.record == next.record && f.window == next.window && f.selection == next.selection && f.edges == next.edges &&
      std::equal(next.shown, next.shown + 4, f.shown))
    return Err();
  const DropFeedback was = f;
  f = next;
  return plot_change(was, f);
}

}  // namespace qb::layouts
