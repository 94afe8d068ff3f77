/*
 * Stores an object's new box and repaints both the place it left and the place it now takes. A
 * resize fits the box to the record, remembers the old extent, stores the box through the function
 * that also updates extent and frame, then redraws the union of the two extents.
 */
#include "layouts/model/layout_object_box.h"

#include <algorithm>

#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/drawing/layout_redraw.h"
#include "layouts/layer.h"

namespace qb::layouts {

Err layout_object_store_box(LayoutObject* o, const int32_t box[4], bool reflow, uint32_t window) {
  layout_note_change();
  std::copy(box, box + 4, o->box);
  layout_object_compute_extent(o);
  layout_forget_backgrounds(o->owner);
  if (!o->frame) return Err();
  frame_set_box(o->frame, box);
  return reflow ? frame_relayout(o->frame, window) : Err();
}

Err layout_object_resize_redraw(LayoutObject* o, const int32_t box_in[4], uint32_t window) {
  if (box_in[2] < box_in[0]) return Err();
  int32_t box[4] = {box_in[0], box_in[1], box_in[2], box_in[3]};
  WindowRecord* r = o->owner;
  // With a record at y 0 to 100, a box at -30 to 20 gives d = 30 and becomes 0 to 50; one ending
  // at 90 would reach 120 and is cut to 100.
  if (r && box[1] < r->box[1]) {
    const int64_t d = int64_t(r->box[1]) - box[1];
    box[1] = r->box[1];
    box[3] = int32_t(std::min<int64_t>(int64_t(box[3]) + d, r->box[3]));
  }
  // Copied first, since storing the box recomputes o->extent.
  const int32_t old[4] = {o->extent[0], o->extent[1], o->extent[2], o->extent[3]};
  // The frame keeps its lines: the box comes from them.
  QB_TRY(layout_object_store_box(o, box, false, window));
  if (!r) return Err();
  // A selected object's handles stand up to 16 OS units outside it: where
  // they were must be painted over too.
  const int64_t reach = layout_object_is_selected(o) ? int64_t(24 / std::max(layout_scale(r), 1e-6)) : 0;
  // The 64-bit reach (48 for a selected object at scale 0.5) widens the sums, so they saturate
  // instead of wrapping.
  const int32_t both[4] = {saturate32(std::min(old[0], o->extent[0]) - reach),
                           saturate32(std::min(old[1], o->extent[1]) - reach),
                           saturate32(std::max(old[2], o->extent[2]) + reach),
                           saturate32(std::max(old[3], o->extent[3]) + reach)};
  return layout_redraw_object_box(r->head ? r->head : r, 0xFFFFFFFFu, both, kLimitFull);
}

}  // namespace qb::layouts
