#include "layouts/designer/designer_drag.h"

#include <algorithm>

#include "desktop/core/drag_drop.h"
#include "desktop/core/wimp_calls.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_place.h"
#include "layouts/designer/designer_select.h"
#include "layouts/designer/drop_feedback.h"
#include "layouts/model/layout_coords.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

LayoutDragState g_drag;

}  // namespace

const LayoutDragState& layout_drag_state() { return g_drag; }
bool layout_drag_active() { return g_drag.record != nullptr; }
void layout_drag_cancel() { g_drag = LayoutDragState(); }

Err layout_drag_start(WindowRecord* record, WindowHandle window, double zoom, LayoutObject* object, uint32_t mask,
                      const int32_t pointer[5], bool copy) {
  if (!record || window <= 0) return Err();
  if (zoom <= 0) zoom = kLayoutScale100;
  // The dragged box: the union of the selected objects the drag moves or
  // resizes, in the record's units.
  const LayoutObject* handle = mask == 15 ? nullptr : object;
  int32_t rx, ry;
  layout_record_offset(record, &rx, &ry);
  int32_t box[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (LayoutObject* o = objlist_first(layout_tree_top(record)); o; o = objlist_next(o)) {
    if (!layout_object_is_selected(o) || !o->owner || !layout_object_takes_resize(o, handle)) continue;
    int32_t ox, oy;
    layout_record_offset(o->owner, &ox, &oy);
    const int64_t dx = int64_t(ox) - rx, dy = int64_t(oy) - ry;
    box[0] = std::min<int64_t>(box[0], o->box[0] + dx);
    box[1] = std::min<int64_t>(box[1], o->box[1] + dy);
    box[2] = std::max<int64_t>(box[2], o->box[2] + dx);
    box[3] = std::max<int64_t>(box[3], o->box[3] + dy);
  }
  if (box[0] > box[2]) return Err();  // nothing selected
  int32_t screen[4];
  QB_TRY(layout_box_to_screen(record, uint32_t(window), zoom, box, screen));
  const int32_t offsets[4] = {screen[0] - pointer[0], screen[1] - pointer[1], screen[2] - pointer[0],
                              screen[3] - pointer[1]};
  static const int32_t kTypes[] = {kLayoutDragType, -1};
  // A copy leaves the source data where it is; a move lets the receiver
  // delete it.
  const uint32_t flags = (mask == 15 && copy) ? 2 : 10;
  QB_TRY(drag_start(flags, drag::kBoxShown, pointer, offsets, box, kTypes, 0, 0));
  g_drag = LayoutDragState();
  g_drag.record = record;
  g_drag.window = window;
  g_drag.zoom = zoom;
  g_drag.mask = mask;
  g_drag.copy = mask == 15 && copy;
  g_drag.start_x = pointer[0];
  g_drag.start_y = pointer[1];
  std::copy(box, box + 4, g_drag.box);
  g_drag.align = object && object->frame ? object->frame->style.align : 0;
  g_drag.handle = handle;
  return Err();
}

Err layout_drag_end(int aborted, int* cancel) {
  *cancel = 0;
  if (!layout_drag_active()) return Err();
  const LayoutDragState d = g_drag;
  layout_drag_cancel();
  // The outlines that followed the pointer go before anything moves, so
  // that none is left behind on the layout.
  QB_TRY(layout_feedback_remove());
  if (aborted) {
    *cancel = 1;
    return layout_drag_abort(d.record);
  }
  int32_t p[5];
  QB_TRY(wimp_get_pointer_info(p));
  if (p[3] != d.window) {
    // Another window takes the data: the dragged objects are the
    // selection that is saved to it.
    LayoutFocus& focus = layout_focus();
    focus.selection_owner = d.record->head ? d.record->head : d.record;
    focus.drag_frame = focus.selected_frame = nullptr;
    return Err();
  }
  *cancel = 1;
  const int32_t px = layout_unscale(p[0] - d.start_x, d.zoom), py = layout_unscale(p[1] - d.start_y, d.zoom);
  int32_t dx = 0, dy = 0;
  layout_drag_offset(d.record, d.zoom, d.mask, d.box, d.align, px, py, &dx, &dy);
  if (dx == 0 && dy == 0 && !d.copy) return Err();
  return layout_move_objects(d.record, uint32_t(d.window), d.mask, d.copy, dx, dy, d.handle);
}

}  // namespace qb::layouts
