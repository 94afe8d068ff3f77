#include "layouts/designer/designer_move.h"
#include "layouts/model/layout_window_hooks.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "host/text/messages.h"
#include "layouts/designer/designer_select.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/drawing/layout_redraw.h"
#include "layouts/designer/snap_index.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

struct StepRow {
  int16_t key;
  int8_t dx, dy;
};
constexpr StepRow kSteps[12] = {
    {396, -1, 0},  {397, 1, 0},  {398, 0, -1},  {399, 0, 1},  {412, -4, 0},  {413, 4, 0},
    {414, 0, -4},  {415, 0, 4},  {428, -16, 0}, {429, 16, 0}, {430, 0, -16}, {431, 0, 16},
};

LayoutMoveHooks g_hooks;

}  // namespace

bool layout_key_step(int key, int32_t* dx, int32_t* dy) {
  // The table has no end mark: the look-up stops at its twelfth row.
  for (const StepRow& r : kSteps) {
    if (r.key != key) continue;
    *dx = r.dx * kKeyStepUnit;
    *dy = r.dy * kKeyStepUnit;
    return true;
  }
  return false;
}

void layout_set_move_hooks(const LayoutMoveHooks& hooks) { g_hooks = hooks; }
const LayoutMoveHooks& layout_move_hooks() { return g_hooks; }

// --- Geometry ----------------------------------------------------------------------------------

void layout_snap_lines(uint32_t mask, const TextStyle* style, int32_t box[4]) {
  TextStyle fallback;
  if (!style) {
    if (textstyle_copy(&fallback, nullptr)) return;
    style = &fallback;
  }
  const int64_t spacing = style->line_spacing;
  if (spacing > 0) {
    const int64_t top = int64_t(box[3]) - style->line_box[3];
    const int64_t bottom = int64_t(box[1]) - style->line_box[1];
    const int64_t n = (top - bottom + spacing / 2) / spacing;
    if (n > 0) {
      if ((mask & 10) == 2) box[1] = saturate32(int64_t(box[3]) - style->line_box[3] - n * spacing + style->line_box[1]);
      else if ((mask & 10) == 8)
        box[3] = saturate32(int64_t(box[1]) - style->line_box[1] + n * spacing + style->line_box[3]);
    }
  }
  if (style == &fallback) textstyle_release(&fallback).ignore();
}

namespace {

// A caption: the partner of an object that shows a value (a field, a
// summary) or a portal, itself showing neither.
bool is_caption(const LayoutObject* o) {
  const LayoutObject* p = o ? o->partner : nullptr;
  if (!p || p == o || o->field || (o->flags & kObjLive) || object_subview(o)) return false;
  return p->field || (p->flags & kObjLive) || object_subview(p);
}

}  // namespace

bool layout_object_takes_resize(const LayoutObject* o, const LayoutObject* handle) {
  if (!o || !handle || o == handle) return true;
  // The caption travels with its field when the pair moves; a handle of
  // one of them is not a handle of the other.
  if (o->partner == handle) return false;
  const LayoutObject* p = o->partner;
  if (p && p != o && layout_object_is_selected(p)) return is_caption(o) == is_caption(handle);
  return true;
}

void layout_resize_box(const LayoutObject* o, uint32_t mask, int32_t dx, int32_t dy, int32_t out[4]) {
  int64_t b[4] = {o->box[0], o->box[1], o->box[2], o->box[3]};
  if (mask == kEdgeWhole) {
    b[0] += dx;
    b[2] += dx;
    b[1] += dy;
    b[3] += dy;
  } else {
    if (mask & 1) b[0] += dx;
    if (mask & 4) b[2] += dx;
    if (mask & 2) b[1] += dy;
    if (mask & 8) b[3] += dy;
    // An edge pulled past the other one takes over its role: the box is
    // kept the right way round rather than given a negative size.
    if (b[2] < b[0]) std::swap(b[0], b[2]);
    if (b[3] < b[1]) std::swap(b[1], b[3]);
  }
  for (int i = 0; i < 4; ++i) out[i] = saturate32(b[i]);
  if (mask != kEdgeWhole && o->frame && (o->frame->style.kind == kKindText || o->frame->style.kind == kKindPortal))
    layout_snap_lines(mask, &o->frame->style, out);
}

WindowRecord* layout_window_at_point(WindowRecord* chain, int32_t, int32_t y) {
  if (!chain) return nullptr;
  WindowRecord* above = nullptr;
  int64_t above_y0 = 0;
  for (WindowRecord* r = chain; r; r = r->next) {
    int32_t ox, oy;
    layout_record_offset(r, &ox, &oy);
    const int64_t y0 = int64_t(r->box[1]) + oy, y1 = int64_t(r->box[3]) + oy;
    if (y0 <= y && y < y1) return r;
    if (y0 > y && (!above || y0 < above_y0)) {
      above = r;
      above_y0 = y0;
    }
  }
  return above ? above : chain;
}

void layout_keep_in_section(const WindowRecord* s, int32_t box[4]) {
  for (int axis = 0; axis < 2; ++axis) {
    const int lo = axis, hi = axis + 2;
    // A section without extent on the axis (a new, empty layout) holds anything.
    if (s->box[lo] >= s->box[hi] || box[lo] >= s->box[lo]) continue;
    const int64_t push = std::min(int64_t(s->box[lo]) - box[lo], int64_t(s->box[hi]) - box[hi]);
    if (push <= 0) continue;
    box[lo] = saturate32(int64_t(box[lo]) + push);
    box[hi] = saturate32(int64_t(box[hi]) + push);
  }
}

void layout_snap_point(WindowRecord* record, uint32_t value, uint32_t mask, double zoom, int32_t* x, int32_t* y) {
  if (!record) return;
  WindowRecord* top = layout_tree_top(record);
  bool found_x = false, found_y = false;
  int32_t ex = *x, ey = *y;
  if (top->flags & kWinSnapFrames) {
    if (zoom <= 0) zoom = kLayoutScale100;
    const int64_t tolerance = int64_t(16 / zoom);
    // The nearest edges from the index of the tree's edges (top units).
    int32_t rx, ry;
    layout_record_offset(record, &rx, &ry);
    int64_t e = 0;
    if (snap_index_nearest(top, value, mask, 0, int64_t(*x) + rx, tolerance, &e)) {
      ex = saturate32(e - rx);
      found_x = true;
    }
    if (snap_index_nearest(top, value, mask, 1, int64_t(*y) + ry, tolerance, &e)) {
      ey = saturate32(e - ry);
      found_y = true;
    }
  }
  grid_snap(layout_grid_of(record), x, y);
  if (found_x) *x = ex;
  if (found_y) *y = ey;
}

void layout_place_box(WindowRecord* record, double zoom, int32_t x, int32_t y, int32_t offset_x, int32_t offset_y,
                      int32_t width, int32_t height, int32_t out[4], WindowRecord** section) {
  int32_t x0 = add32(x, offset_x), y1 = add32(y, offset_y);
  layout_snap_point(record, 0, 0, zoom, &x0, &y1);
  out[0] = x0;
  out[3] = y1;
  out[2] = add32(x0, width);
  out[1] = add32(y1, -int64_t(height));
  WindowRecord* target = record;
  if (record && !(record->flags & kWinPlaceFree)) {
    int32_t rx, ry;
    layout_record_offset(record, &rx, &ry);
    const int64_t cx = (int64_t(out[0]) + out[2]) / 2 + rx, cy = (int64_t(out[1]) + out[3]) / 2 + ry;
    target = layout_window_at_point(layout_tree_top(record), saturate32(cx), saturate32(cy));
    if (target) {
      int32_t tx, ty;
      layout_record_offset(target, &tx, &ty);
      const int64_t dx = int64_t(rx) - tx, dy = int64_t(ry) - ty;
      for (int i = 0; i < 4; ++i) out[i] = saturate32(out[i] + (i & 1 ? dy : dx));
      layout_keep_in_section(target, out);
    }
  }
  if (section) *section = target;
}

void layout_drag_offset(WindowRecord* record, double zoom, uint32_t mask, const int32_t b[4], int32_t align,
                        int32_t px, int32_t py, int32_t* dx, int32_t* dy) {
  int64_t rx, ry;
  bool on_x = true, on_y = true;
  if (mask == kEdgeWhole) {
    rx = align == 1 ? (int64_t(b[0]) + b[2]) / 2 : align == 2 ? b[2] : b[0];
    ry = b[3];
  } else {
    on_x = (mask & 5) != 0;
    on_y = (mask & 10) != 0;
    rx = (mask & 1) ? b[0] : b[2];
    ry = (mask & 2) ? b[1] : b[3];
  }
  int32_t x = saturate32(rx + px), y = saturate32(ry + py);
  layout_snap_point(record, 0, 0, zoom, &x, &y);
  *dx = on_x ? saturate32(int64_t(x) - rx) : 0;
  *dy = on_y ? saturate32(int64_t(y) - ry) : 0;
}

Err layout_drag_abort(WindowRecord* record) {
  if (!record) return Err();
  std::vector<LayoutObject*> unplaced;
  for (LayoutObject* o = objlist_first_b(layout_tree_top(record)); o; o = objlist_next_b(o))
    if (o->flags & (kObjUnplaced | kObjPortalPending)) unplaced.push_back(o);
  Err first;
  for (LayoutObject* o : unplaced) {
    if (!g_hooks.remove_object) break;
    const Err e = g_hooks.remove_object(o);
    if (e && !first) first = e;
  }
  return first;
}

// --- Storing and the move engine -----------------------------------------------------------------

namespace {

void grow(int32_t acc[4], const int32_t b[4], int32_t dx, int32_t dy) {
  acc[0] = std::min<int64_t>(acc[0], int64_t(b[0]) + dx);
  acc[1] = std::min<int64_t>(acc[1], int64_t(b[1]) + dy);
  acc[2] = std::max<int64_t>(acc[2], int64_t(b[2]) + dx);
  acc[3] = std::max<int64_t>(acc[3], int64_t(b[3]) + dy);
}

// The box in the record's units: the extent with the handles' reach.
void redraw_box_of(const LayoutObject* o, int32_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = i < 2 ? std::min(o->box[i], o->extent[i]) : std::max(o->box[i], o->extent[i]);
}

}  // namespace

static Err move_objects_now(WindowRecord* record, uint32_t window, uint32_t mask, bool copy, int32_t dx,
                            int32_t dy, const LayoutObject* handle) {
  if (!record) return Err();
  WindowRecord* top = layout_tree_top(record);
  if (top->flags & kWinLocked) return err_make(0, "BadLay");
  int32_t rx, ry;
  layout_record_offset(record, &rx, &ry);
  std::vector<LayoutObject*> picked;
  for (LayoutObject* o = objlist_first(top); o; o = objlist_next(o))
    if (o->owner && (layout_object_is_selected(o) ||
                     ((o->flags & kObjSelected) && (o->flags & (kObjUnplaced | kObjPortalPending)))) &&
        (mask == kEdgeWhole || layout_object_takes_resize(o, handle)))
      picked.push_back(o);
  int32_t redraw[4] = {0x10000000, 0x10000000, int32_t(0xF0000000), int32_t(0xF0000000)};
  Err first;
  bool changed = false;
  // An object that lands while still being placed gets what it waits for;
  // false (the error kept) when that failed and the object went.
  LayoutObject* portal_placed = nullptr;
  Err placing_error;
  // Each copy made, by its original: a link kept beside the objects, so
  // that their own ids stay unique while copies find their partners.
  std::vector<std::pair<LayoutObject*, LayoutObject*>> copies;
  bool captions = false;
  auto finish_placed = [&](WindowRecord* window_record, LayoutObject* o, LayoutObject** portal) {
    if (!g_hooks.finish_placed) {
      o->flags &= ~(uint32_t(kObjUnplaced) | kObjSelected);
      return true;
    }
    bool is_portal = false;
    placing_error = g_hooks.finish_placed(window_record, o, &is_portal);
    if (placing_error) return false;
    o->flags &= ~uint32_t(kObjHidden);
    if (is_portal) *portal = o;
    // A new field shows its caption in the design (its place in the tab
    // order and its type) at once, as it does once the file is opened again.
    if (o->field) captions = true;
    return true;
  };
  for (LayoutObject* o : picked) {
    WindowRecord* own = o->owner;
    int32_t ox, oy;
    layout_record_offset(own, &ox, &oy);
    int32_t old_box[4];
    redraw_box_of(o, old_box);
    grow(redraw, old_box, ox, oy);
    // dx, dy are in the record's units; boxes of other records differ only
    // by their offsets, which a difference does not see.
    int32_t nb[4];
    if (mask != kEdgeWhole && !(o->flags & kObjResizable)) std::copy(o->box, o->box + 4, nb);
    else layout_resize_box(o, mask, dx, dy, nb);
    // The section under the box's centre, and the box in its units.
    WindowRecord* target = own;
    if (mask == kEdgeWhole) {
      const int64_t cx = (int64_t(nb[0]) + nb[2]) / 2 + ox, cy = (int64_t(nb[1]) + nb[3]) / 2 + oy;
      WindowRecord* under = layout_window_at_point(top, saturate32(cx), saturate32(cy));
      if (under && under != own && g_hooks.copy_object) target = under;
      int32_t tx, ty;
      layout_record_offset(target, &tx, &ty);
      const int64_t sx = int64_t(ox) - tx, sy = int64_t(oy) - ty;
      for (int i = 0; i < 4; ++i) nb[i] = saturate32(nb[i] + (i & 1 ? sy : sx));
      layout_keep_in_section(target, nb);
    }
    int32_t tx, ty;
    layout_record_offset(target, &tx, &ty);
    if (!copy && target == own) {
      TextStyle& st = o->frame ? o->frame->style : own->styles[0];
      if (mask != kEdgeWhole && o->frame) {
        if (mask & 5) st.flags &= ~kStyleFitWidth;
        if (mask & 10) st.flags &= ~kStyleFitHeight;
      }
      if (mask != kEdgeWhole && o->frame) {
        if (o->flags & kObjLive) {
          if (nb[2] - int64_t(nb[0]) < 1) {
            if (mask & 1) nb[0] = nb[2];
            else nb[2] = nb[0];
          }
          if (nb[3] - int64_t(nb[1]) < 1) {
            if (mask & 2) nb[1] = nb[3];
            else nb[3] = nb[1];
          }
        } else if (!(own->flags & kWinNoFit)) {
          if (nb[2] - int64_t(nb[0]) < 1) st.flags |= kStyleFitWidth;
          if (nb[3] - int64_t(nb[1]) < 1) st.flags |= kStyleFitHeight;
        }
      }
      const bool reflow = mask != kEdgeWhole || (o->frame && (o->frame->style.flags & 3));
      Err e = layout_object_store_box(o, nb, reflow);
      if (e) {
        first = e;
        break;
      }
      changed = true;
      int32_t now[4];
      redraw_box_of(o, now);
      grow(redraw, now, tx, ty);
      if (o->flags & (kObjUnplaced | kObjPortalPending)) {
        if (!finish_placed(record, o, &portal_placed)) {
          // The object has gone: nothing later may look at it.
          std::erase(picked, o);
          first = placing_error;
          break;
        }
      }
    } else if (g_hooks.copy_object) {
      LayoutObject* made = nullptr;
      Err e = g_hooks.copy_object(o, target, nb, !copy, &made);
      if (e) {
        first = e;
        break;
      }
      changed = true;
      if (made && (made->flags & (kObjUnplaced | kObjPortalPending)) && !finish_placed(record, made, &portal_placed)) {
        first = placing_error;
        break;
      }
      if (made) {
        copies.emplace_back(o, made);
        if (o->field || object_subview(o)) captions = true;
        made->flags &= ~kObjHidden;
        int32_t now[4];
        redraw_box_of(made, now);
        grow(redraw, now, tx, ty);
        if (copy) {
          o->flags &= ~kObjSelected;
        } else {
          if (o->partner) {
            made->partner = o->partner;
            o->partner->partner = made;
          }
          o->flags |= kObjMovedOut;
        }
      }
    }
  }
  // A copy drag pairs copies whose originals were paired (a field frame
  // copied with its caption); a copy whose original's partner stayed
  // behind gets none, so no caption answers to two frames.
  if (copy)
    for (auto& [original, made] : copies) {
      made->partner = nullptr;
      if (!original->partner) continue;
      for (auto& [other, other_copy] : copies)
        if (other == original->partner) made->partner = other_copy;
    }
  // Objects moved into other records leave their old ones.
  for (LayoutObject* o : picked)
    if ((o->flags & kObjMovedOut) && g_hooks.remove_object) {
      o->flags &= ~kObjMovedOut;
      Err e = g_hooks.remove_object(o);
      if (e && !first) first = e;
    }
  if (changed) {
    Err e = layout_object_mark_changed(top, window);
    if (e && !first) first = e;
    // Handles reach 16 OS units beyond the box.
    const int64_t reach = int64_t(24 / std::max(layout_scale(top), 1e-6));
    const int32_t box[4] = {saturate32(redraw[0] - reach), saturate32(redraw[1] - reach), saturate32(redraw[2] + reach),
                            saturate32(redraw[3] + reach)};
    Err r = layout_redraw_object_box(top, window, box, -2);
    if (r && !first) first = r;
  }
  // Copies of fields and portals show their own captions.
  if (captions && g_hooks.make_captions) {
    Err e = g_hooks.make_captions(top);
    if (e && !first) first = e;
  }
  // A portal placed by the move ends the placing: the tool, the settings.
  if (!first && portal_placed && g_hooks.portal_placed) first = g_hooks.portal_placed(record, portal_placed);
  (void)rx;
  (void)ry;
  return first;
}

Err layout_move_objects(WindowRecord* record, uint32_t window, uint32_t mask, bool copy, int32_t dx, int32_t dy,
                        const LayoutObject* handle) {
  // The windows above hear of the move before and after it (the page
  // set-up follows a layout whose frames went past its edge).
  const auto told = layout_window_hooks().moved;
  if (record && told) told(record, false).ignore();
  const Err e = move_objects_now(record, window, mask, copy, dx, dy, handle);
  if (!record || !told) return e;
  const Err after = told(record, true);
  return e ? e : after;
}

}  // namespace qb::layouts
