/*
 * Keeps the layout designer's selection as flag bits on the objects and draws the marks that show
 * it. Changes of selection go through layout_object_set_flags, which compares an object's
 * decorations before and after and passes the difference to layout_object_redraw_decorations. That
 * visits the windows through the window hooks and either inverts the marks in place or repaints
 * the area under them. Handle hit tests and handle drawing share layout_handle_box and page_sight,
 * so that a handle answers where it is seen.
 */
#include "layouts/designer/designer_select.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "desktop/core/redraw.h"
#include "desktop/core/window.h"
#include "host/text/messages.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/model/layout_coords.h"
#include "layouts/drawing/layout_redraw.h"
#include "layouts/model/layout_window_hooks.h"
#include "render/graphics/colours.h"
#include "render/fonts/fontbatch.h"
#include "render/graphics/graphics.h"
#include "render/graphics/palette.h"
#include "layouts/layer.h"

namespace qb::layouts {

DesignerSettings& designer_settings() {
  static DesignerSettings s;
  return s;
}

// --- Decorations ----------------------------------------------------------------------------

uint32_t layout_object_decorations(uint32_t window_flags, const LayoutObject* o) {
  // The result depends just on the window flags, the object and the designer settings, and nothing
  // is drawn here. layout_object_set_flags relies on this: it calls before and after a change and
  // repaints the bits that differ.
  if (!o || !o->frame) return 0;
  const LayoutFrame* f = o->frame;
  bool outline = (window_flags & kWinShowOutlines) && (o->flags & kObjOutlined);
  // In a live-only window an object with neither a field nor a field name loses its outline. The
  // empty-picture test below starts from outline, so the cross goes with it.
  if ((window_flags & kWinLiveOnly) && !o->field && o->field_name.empty()) outline = false;
  const bool empty_picture = outline && f->style.kind == kKindPicture && f->text.empty();
  uint32_t mask = 0;
  if (designer_settings().show_frame_outlines) {
    if (outline) mask |= kDecoOutline;
    if (empty_picture) mask |= kDecoOutline | kDecoCross;
  }
  // Guides are decided while the outline bit is still set. The next step may strip that bit, so a
  // text frame with a border loses the outline but keeps its guides.
  if ((mask & kDecoOutline) && f->style.kind == kKindText) mask |= kDecoGuides;
  if (f->style.kind == kKindBoolean || f->style.kind == kKindFileIcon || f->style.border.border != 0)
    mask &= ~kDecoOutline;
  if (layout_object_is_selected(o)) {
    // The selection box takes the outline's place on the same edges, so a selected object never
    // has both bits.
    if (mask & kDecoOutline) mask &= ~kDecoOutline;
    mask |= kDecoSelection;
    if ((o->flags & kObjResizable) && !(window_flags & kWinLiveOnly)) mask |= kDecoHandles;
  }
  return mask;
}

// --- Walks ------------------------------------------------------------------------------------

WindowRecord* layout_tree_top(WindowRecord* record) {
  if (!record) return nullptr;
  WindowRecord* root = view_root(record);
  // Walks that cover a whole layout start from here: the root's head if it has one, else the root
  // itself, from which the records follow by next.
  return root->head ? root->head : root;
}

void layout_record_offset(WindowRecord* record, int32_t* dx, int32_t* dy) {
  // The offset is the record's view position less that of the top record. With a view state
  // starting 300, 50 and a top starting 100, 50 it is 200, 0; adding it to a box puts objects of
  // different records into one set of units.
  const int32_t* v = layout_view_state(record);
  const int32_t* t = layout_view_state(layout_tree_top(record));
  *dx = add32(v[0], -int64_t(t[0]));
  *dy = add32(v[1], -int64_t(t[1]));
}

namespace {

template <typename F>
void each_object(WindowRecord* record, F f) {
  for (LayoutObject* o = objlist_first(layout_tree_top(record)); o;) {
    // The successor is fetched before f runs, so the walk does not depend on what f does to the
    // object's links.
    LayoutObject* next = objlist_next(o);
    f(o);
    o = next;
  }
}

uint32_t window_flags_of(const LayoutObject* o) { return o && o->owner ? o->owner->flags : 0; }

Err signal(WindowRecord* record) { return dbwin_signal_selection(layout_tree_top(record)); }

}  // namespace

// --- Flags ------------------------------------------------------------------------------------

Err layout_object_set_flags(LayoutObject* o, uint32_t value, uint32_t mask, uint32_t window) {
  layout_note_change();
  if (!o) return Err();
  const uint32_t wflags = window_flags_of(o);
  const uint32_t before = layout_object_decorations(wflags, o);
  // Bits in mask are replaced by those of value, while bits of value outside mask are toggled.
  // With flags 5 and mask 1, value 1 gives 5 and value 0 gives 4; with mask 0 and value 2, 5
  // becomes 7.
  uint32_t flags = (o->flags & ~mask) ^ value;
  // In a live-only window an object without kObjLive cannot be selected, so a select request ends
  // with the bit clear and no error.
  if ((wflags & kWinLiveOnly) && !(flags & kObjLive)) flags &= ~kObjSelected;
  o->flags = flags;
  const uint32_t after = layout_object_decorations(wflags, o);
  if (before == after) return Err();
  // Just the marks that appear or vanish are passed on, so a change of flags that shows nowhere
  // costs no repaint.
  return layout_object_redraw_decorations(o, before ^ after, window);
}

Err layout_partners_set_flags(LayoutObject* o, uint32_t value, uint32_t mask, uint32_t window) {
  if (!o) return Err();
  // Two kinds of partner follow the object: its own, and, if it holds a subview, the partners of
  // the objects inside it, as far as they belong to the same record of that subview.
  if (o->partner && o->partner != o) QB_TRY(layout_object_set_flags(o->partner, value, mask, window));
  for (WindowRecord* r = object_subview_window(o); r; r = r->next)
    for (LayoutObject* s = r->objects; s; s = s->next)
      if (s->partner && s->partner->owner == r) QB_TRY(layout_object_set_flags(s->partner, value, mask, window));
  return Err();
}

Err layout_set_selection(WindowRecord* record, uint32_t value, uint32_t mask, uint32_t window) {
  Err first;
  each_object(record, [&](LayoutObject* o) {
    // Objects already in the wanted state are skipped. After the first error the walk runs on
    // without changing anything more, and that error is returned; no selection signal is sent from
    // here.
    if (first || (o->flags & mask) == value) return;
    first = layout_object_set_flags(o, value, mask, window);
  });
  return first;
}

Err layout_clear_selection(WindowRecord* record) {
  Err first;
  each_object(record, [&](LayoutObject* o) {
    if (!first && (o->flags & kObjSelected)) first = layout_object_set_flags(o, 0, kObjSelected);
  });
  return first;
}

Err layout_select_frame(WindowRecord* record, LayoutObject* o, uint32_t window) {
  if (!record && o) record = o->owner;
  if (!record) return Err();
  // An object that is selected already leaves everything as it is, so picking one member of a
  // multiple selection does not drop the others. With a null object the call just clears the
  // selection and signals it.
  if (o && layout_object_is_selected(o)) return Err();
  QB_TRY(layout_clear_selection(record));
  if (o) {
    QB_TRY(layout_object_set_flags(o, kObjSelected, kObjSelected, window));
    QB_TRY(layout_partners_set_flags(o, kObjSelected, kObjSelected, window));
  }
  return signal(record);
}

Err layout_toggle_object(WindowRecord* record, LayoutObject* o, uint32_t window) {
  if (!o) return Err();
  if (!record) record = o->owner;
  // The new value is worked out once, from the object itself, and then set on the partners too.
  // Toggling each partner by its own state could leave them out of step with the object.
  const uint32_t value = (o->flags & kObjSelected) ? 0u : uint32_t(kObjSelected);
  QB_TRY(layout_object_set_flags(o, value, kObjSelected, window));
  QB_TRY(layout_partners_set_flags(o, value, kObjSelected, window));
  return signal(record);
}

void layout_save_selection(WindowRecord* record) {
  const LayoutFrame* edited = layout_focus().edit_frame;
  each_object(record, [&](LayoutObject* o) {
    // The object whose frame is being edited is saved as selected even without the flag. The bit
    // is written directly, so saving causes no repaint and no change note.
    const bool on = (o->flags & kObjSelected) || (edited && o->frame == edited);
    o->flags = on ? (o->flags | kObjSavedSelection) : (o->flags & ~kObjSavedSelection);
  });
}

Err layout_reselect_saved(WindowRecord* record, uint32_t window) {
  Err first;
  each_object(record, [&](LayoutObject* o) {
    // This works both ways: an object selected since the save is deselected, and a saved one is
    // selected again. Objects that already match are left alone.
    const uint32_t want = (o->flags & kObjSavedSelection) ? uint32_t(kObjSelected) : 0u;
    if (!first && (o->flags & kObjSelected) != want) first = layout_object_set_flags(o, want, kObjSelected, window);
  });
  return first;
}

// --- Questions ----------------------------------------------------------------------------------

int layout_count_selected(WindowRecord* record, uint32_t* flags_out) {
  int n = 0;
  uint32_t all = 0;
  each_object(record, [&](LayoutObject* o) {
    if (!layout_object_is_selected(o)) return;
    ++n;
    // The flags are joined by OR, so a bit in the result means that at least one selected object
    // has it. With nothing selected the caller gets 0 for both count and flags.
    all |= o->flags;
  });
  if (flags_out) *flags_out = all;
  return n;
}

int layout_count_selected_b(WindowRecord* record) {
  int n = 0;
  for (LayoutObject* o = objlist_first_b(layout_tree_top(record)); o; o = objlist_next_b(o))
    if (layout_object_is_selected(o)) ++n;
  return n;
}

Err layout_selection_set_bits(WindowRecord* record, uint32_t mask, uint32_t window) {
  // Starting from all ones, the AND below keeps the bits that every selected object has. For
  // objects with flags 3 and 7 it leaves 3; with mask 6 the missing part is then 4, so the first
  // object becomes 7 and the second, which has the bit, is skipped.
  uint32_t all = ~0u;
  int n = 0;
  each_object(record, [&](LayoutObject* o) {
    if (!layout_object_is_selected(o)) return;
    all &= o->flags;
    ++n;
  });
  if (n == 0) return Err();
  const uint32_t missing = mask & ~all;
  if (!missing) return Err();
  Err first;
  each_object(record, [&](LayoutObject* o) {
    if (!first && layout_object_is_selected(o) && (o->flags & missing) != missing)
      first = layout_object_set_flags(o, missing, missing, window);
  });
  QB_TRY(first);
  return layout_object_mark_changed(layout_tree_top(record));
}

SubView* layout_first_selected_subview(WindowRecord* record) {
  for (LayoutObject* o = objlist_first(layout_tree_top(record)); o; o = objlist_next(o))
    if ((o->flags & kObjSelected) && object_subview(o)) return object_subview(o);
  return nullptr;
}

WindowRecord* layout_selected_record(WindowRecord* record) {
  return subview_window(layout_first_selected_subview(record));
}

LayoutObject* layout_object_of_subview(WindowRecord* record, const SubView* subview) {
  if (!subview) return nullptr;
  for (LayoutObject* o = objlist_first_b(layout_tree_top(record)); o; o = objlist_next_b(o))
    if (object_subview(o) == subview) return o;
  return nullptr;
}

namespace {

bool has_field(const LayoutObject* o) { return o->field || !o->field_name.empty(); }

std::string describe(const LayoutObject* o, bool field_names) {
  char buf[80];
  // A field name is tried first when names are asked for, then the frame's text for an object
  // without a field, then the object's own text, and last a message for an untitled object. The
  // cut at 60 bytes leaves room in buf for the quotes and the terminator.
  if (field_names && has_field(o)) {
    std::snprintf(buf, sizeof buf, "'%.60s'", o->field_name.c_str());
    return buf;
  }
  if (!has_field(o) && o->frame && !o->frame->text.empty()) {
    std::snprintf(buf, sizeof buf, "%.60s", o->frame->text.c_str());
    return buf;
  }
  if (o->has_text && !o->text.empty()) return o->text.substr(0, 60);
  return msgs_lookup(field_names ? "SelUntitF" : "SelUntit");
}

}  // namespace

std::string layout_selection_info(WindowRecord* record, bool full, bool field_names, bool background) {
  std::vector<const LayoutObject*> counted;
  const LayoutFrame* edited = layout_focus().edit_frame;
  std::vector<const LayoutObject*> without;
  each_object(record, [&](LayoutObject* o) {
    if (!layout_object_is_selected(o) && !(edited && o->frame == edited)) return;
    (has_field(o) ? counted : without).push_back(o);
  });
  // Objects with a field go in front, so the one described is a field object if there is one. When
  // field names are asked for, objects without a field do not count, and a selection of just those
  // reads as none.
  if (!field_names) counted.insert(counted.end(), without.begin(), without.end());
  if (counted.empty()) return msgs_lookup(background ? "SelBk" : "SelNone");
  if (full && counted.size() > 1) return msgs_lookup("Sel");
  return describe(counted.front(), field_names);
}

// --- Handles ------------------------------------------------------------------------------------

void layout_handle_box(const int32_t b[4], const int32_t visible[4], uint32_t mask, int32_t out[4]) {
  // Mask bits 1, 2, 4 and 8 mean the left, bottom, right and top side; an axis with no bit keeps
  // the middle. For a box 0, 0, 100, 60 and mask 4 the centre is 108, 30, which gives the square
  // 100, 22, 116, 38 just outside the right edge.
  int64_t x = (int64_t(b[0]) + b[2]) / 2, y = (int64_t(b[1]) + b[3]) / 2;
  if (mask & 1) x = int64_t(b[0]) - 8;
  if (mask & 4) x = int64_t(b[2]) + 8;
  if (mask & 2) y = int64_t(b[1]) - 8;
  if (mask & 8) y = int64_t(b[3]) + 8;
  if (visible) {
    // The centre is held 8 units inside the visible area, so the whole 16-unit square shows: with
    // a right edge of 100, a centre of 108 moves to 92. If the area is narrower than a handle, the
    // left or bottom limit wins, as it is applied last.
    x = std::max<int64_t>(std::min<int64_t>(x, int64_t(visible[2]) - 8), int64_t(visible[0]) + 8);
    y = std::max<int64_t>(std::min<int64_t>(y, int64_t(visible[3]) - 8), int64_t(visible[1]) + 8);
  }
  out[0] = add32(x, -8);
  out[1] = add32(y, -8);
  out[2] = add32(x, 8);
  out[3] = add32(y, 8);
}

namespace {

// The part of a window's visible box (screen OS units) where the layout
// shows: right of the tool column the page slides under, if any.
void page_sight(WindowHandle window, const int32_t visible[4], int32_t out[4]) {
  std::copy(visible, visible + 4, out);
  // The column is counted in pixels, and doubling makes OS units of it. The min with the right
  // edge keeps the box from turning inside out when the column is wider than the window.
  const int32_t column = 2 * window_fixed_column_pixels(window_lookup(window));
  if (column > 0) out[0] = std::min(out[2], add32(out[0], column));
}

int32_t scaled(int64_t v, double zoom) {
  const double d = double(v) * zoom;
  // The limits are applied while the value is still a double, since converting one outside the
  // int32 range is undefined.
  return d > 2e9 ? 2000000000 : d < -2e9 ? -2000000000 : int32_t(d);
}

}  // namespace

uint32_t layout_hit_handle(WindowRecord* record, double zoom, int32_t x, int32_t y, LayoutObject** object_out,
                           const int32_t* visible) {
  uint32_t hit = kEdgeWhole;
  LayoutObject* found = nullptr;
  if (zoom <= 0) zoom = kLayoutScale100;
  int32_t rx, ry;
  layout_record_offset(record, &rx, &ry);
  // Point and boxes are both brought to zoomed units from the top of the chain before they are
  // compared. The handles are then built after scaling, so they keep their 16-unit size at each
  // zoom.
  const int32_t px = scaled(int64_t(x) + rx, zoom), py = scaled(int64_t(y) + ry, zoom);
  each_object(record, [&](LayoutObject* o) {
    if (!layout_object_is_selected(o) || !(o->flags & kObjResizable) || !o->owner) return;
    if (o->owner->flags & kWinLiveOnly) return;
    int32_t ox, oy;
    layout_record_offset(o->owner, &ox, &oy);
    const int32_t b[4] = {scaled(int64_t(o->box[0]) + ox, zoom), scaled(int64_t(o->box[1]) + oy, zoom),
                          scaled(int64_t(o->box[2]) + ox, zoom), scaled(int64_t(o->box[3]) + oy, zoom)};
    for (uint32_t m : kHandleMasks) {
      int32_t h[4];
      layout_handle_box(b, visible, m, h);
      // Low edges count as inside and high edges do not, so of two handles that merely touch just
      // one is hit. A later match replaces an earlier one; handles are drawn in this same mask
      // order, so where two of one object overlap the upper one answers.
      if (h[0] <= px && px < h[2] && h[1] <= py && py < h[3]) {
        hit = m;
        found = o;
      }
    }
  });
  if (object_out) *object_out = found;
  return hit;
}

uint32_t layout_hit_handle_in(WindowRecord* record, WindowHandle window, double zoom, int32_t x, int32_t y,
                              LayoutObject** object_out) {
  if (zoom <= 0) zoom = kLayoutScale100;
  WindowState st;
  if (!record || window <= 0 || wimp_get_window_state(window, &st))
    return layout_hit_handle(record, zoom, x, y, object_out);
  int32_t sight[4];
  // Drawing clamps handles to this same sight. Without it here, a handle pulled in to the window's
  // edge would be seen in one place and hit in another.
  page_sight(window, st.visible, sight);
  // The sight's corners in the hit test's units: the record's layout
  // units, offset into the chain, times the zoom.
  int32_t rx, ry;
  layout_record_offset(record, &rx, &ry);
  int32_t lx0, ly0, lx1, ly1;
  WindowRecord* r = record;
  if (layout_window_to_layout(&r, uint32_t(window), zoom, sight[0], sight[1], &lx0, &ly0) ||
      layout_window_to_layout(&r, uint32_t(window), zoom, sight[2], sight[3], &lx1, &ly1))
    return layout_hit_handle(record, zoom, x, y, object_out);
  const int32_t visible[4] = {scaled(int64_t(lx0) + rx, zoom), scaled(int64_t(ly0) + ry, zoom),
                              scaled(int64_t(lx1) + rx, zoom), scaled(int64_t(ly1) + ry, zoom)};
  return layout_hit_handle(record, zoom, x, y, object_out, visible);
}

// --- Rubber band ----------------------------------------------------------------------------------

Err layout_rubber_select(WindowRecord* record, const int32_t box[4], uint32_t value, uint32_t mask,
                         uint32_t window) {
  // A drag may run in either direction, so the corners are sorted first; the overlap test below
  // needs low before high.
  const int32_t b[4] = {std::min(box[0], box[2]), std::min(box[1], box[3]), std::max(box[0], box[2]),
                        std::max(box[1], box[3])};
  int32_t rx, ry;
  layout_record_offset(record, &rx, &ry);
  Err last;
  each_object(record, [&](LayoutObject* o) {
    if (!o->owner) return;
    int32_t ox, oy;
    layout_record_offset(o->owner, &ox, &oy);
    const int64_t dx = int64_t(ox) - rx, dy = int64_t(oy) - ry;
    const int64_t e[4] = {o->extent[0] + dx, o->extent[1] + dy, o->extent[2] + dx, o->extent[3] + dy};
    // All four comparisons are strict, so touching is not enough: against a box from 0 to 100, an
    // extent from 100 to 200 stays out and one from 99 to 200 is taken.
    if (e[0] < b[2] && e[2] > b[0] && e[1] < b[3] && e[3] > b[1]) {
      Err err = layout_object_set_flags(o, value, mask, window);
      // An error does not end the walk here: the remaining objects still get their flags, the
      // selection is still signalled, and the last object error takes precedence over one from the
      // signal.
      if (err) last = err;
    }
  });
  Err s = signal(record);
  return last ? last : s;
}

// --- Order ----------------------------------------------------------------------------------------

Err layout_order_selection(WindowRecord* record, bool to_front, uint32_t window) {
  WindowRecord* top = layout_tree_top(record);
  bool changed = false;
  for (WindowRecord* r = top; r; r = r->next) {
    std::vector<LayoutObject*> picked, rest;
    // Both lists keep their old order, so the selected objects hold their places among themselves.
    // With A and C selected in A, B, C, D, the front order is B, D, A, C and the back order A, C,
    // B, D.
    for (LayoutObject* o = r->objects; o; o = o->next) (layout_object_is_selected(o) ? picked : rest).push_back(o);
    if (picked.empty()) continue;
    std::vector<LayoutObject*> order = to_front ? rest : picked;
    const std::vector<LayoutObject*>& tail = to_front ? picked : rest;
    order.insert(order.end(), tail.begin(), tail.end());
    // The list is rebuilt in place through a pointer to the link to fill next, so the head needs
    // no special case. The closing null matters: the object now last may still point at one placed
    // before it.
    LayoutObject** link = &r->objects;
    for (LayoutObject* o : order) {
      *link = o;
      link = &o->next;
    }
    *link = nullptr;
    // The union of the moved objects, in units of the top record (which
    // the windows' updates convert with).
    int32_t dx, dy;
    layout_record_offset(r, &dx, &dy);
    // The box starts inside out, with its low edges at a large positive value and its high edges
    // at the negative of it, so the first object's extent replaces all four.
    int32_t box[4] = {0x10000000, 0x10000000, int32_t(0xF0000000), int32_t(0xF0000000)};
    for (LayoutObject* o : picked) {
      box[0] = std::min(box[0], add32(o->extent[0], dx));
      box[1] = std::min(box[1], add32(o->extent[1], dy));
      box[2] = std::max(box[2], add32(o->extent[2], dx));
      box[3] = std::max(box[3], add32(o->extent[3], dy));
    }
    changed = true;
    layout_forget_backgrounds(top);
    QB_TRY(layout_redraw_object_box(top, window, box, -2));
  }
  if (changed) QB_TRY(layout_object_mark_changed(top));
  return Err();
}

// --- Drawing ----------------------------------------------------------------------------------------

bool layout_rect_outline_box(int32_t x, int32_t y, int32_t w, int32_t h, int32_t out[4]) {
  // What sticks out beyond -100 is taken off the width, so the right edge stays put: x -150 with w
  // 200 becomes x -100 with w 150, and both end at 51. A rectangle wholly beyond the limit gets a
  // negative width and is refused below.
  if (x < -100) {
    w = add32(w, int64_t(x) + 100);
    x = -100;
  }
  if (y < -100) {
    h = add32(h, int64_t(y) + 100);
    y = -100;
  }
  w = std::min(w, 32000);
  h = std::min(h, 32000);
  if (w < 0 || h < 0) return false;
  out[0] = x;
  out[1] = y;
  out[2] = x + w + 1;
  out[3] = y + h + 1;
  return true;
}

void layout_rect_outline(int32_t x, int32_t y, int32_t w, int32_t h) {
  int32_t b[4];
  if (layout_rect_outline_box(x, y, w, h, b)) bbc_rect_outline(b[0], b[1], b[2], b[3]);
}

namespace {

// How far (OS units) the selection box of a bordered frame stands outside
// its box.
constexpr int32_t kSelectionClear = 4;

void dotted_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // Plot code 20 moves to the start and 21 draws the dotted line from there to the end.
  bbc_plot(20, x0, y0);
  bbc_plot(21, x1, y1);
}

}  // namespace

Err layout_draw_decorations(WindowRecord* record, LayoutObject* o, uint32_t mask, double zoom,
                            const RedrawBlock& redraw) {
  if (!o || !o->frame || (mask & kDecoNone) || !mask) return Err();
  // Text still waiting in the batch has to come out first, or it would land on top of the marks.
  QB_TRY(fontbatch_flush());
  int32_t s[4];
  frame_layout_to_screen(record, zoom, redraw, o->box, s);
  // Rounding down to even OS units puts the corners on pixel boundaries: 101 becomes 100 and -3
  // becomes -4. The swaps come after it, as the code below needs low before high.
  for (int i = 0; i < 4; ++i) s[i] &= ~1;
  if (s[0] > s[2]) std::swap(s[0], s[2]);
  if (s[1] > s[3]) std::swap(s[1], s[3]);
  if (mask & kDecoInverted) {
    // Action 3 is exclusive OR, so drawing the same mark a second time removes it. decorate_one
    // relies on this to show and to hide marks with the same call.
    colour_set_gcol_action(3, 7);
    graphics().rop_in_context = -1;  // painting may have told the device otherwise behind our back
  }
  if (mask & kDecoOutline) bbc_eor_boxes(s, nullptr);
  if (mask & kDecoCross) {
    bbc_set_dot_pattern(2, 2);
    // The box's high edges lie just past its last pixel, hence the 2 units taken off for the
    // diagonals' ends.
    dotted_line(s[0], s[1], s[2] - 2, s[3] - 2);
    dotted_line(s[0], s[3] - 2, s[2] - 2, s[1]);
  }
  if (mask & kDecoGuides) {
    const TextStyle& st = o->frame->style;
    const int64_t spacing = st.line_spacing > 0 ? st.line_spacing : 0;
    if (spacing > 0) {
      bbc_set_dot_pattern(2, 2);
      // The first guide lies one line spacing below the top, less the line box's upper inset, and
      // the rest follow at equal steps. With a top of 1000, inset 20, spacing 300 and bottom 0
      // they fall at 680, 380 and 80.
      const int64_t top = int64_t(o->box[3]) - st.line_box[3] - spacing;
      const int64_t bottom = int64_t(o->box[1]) - st.line_box[1];
      int count = 0;
      for (int64_t ly = top; ly > bottom && count < 4096; ly -= spacing, ++count) {
        const int32_t p[4] = {o->box[0], int32_t(ly), o->box[2], int32_t(ly)};
        int32_t q[4];
        frame_layout_to_screen(record, zoom, redraw, p, q);
        const int32_t yy = q[1] & ~1;
        // Guides outside the clip rectangle, with 2 units of slack, are not drawn but still count
        // towards the limit of 4096.
        if (yy < redraw.clip[1] - 2 || yy > redraw.clip[3] + 2) continue;
        dotted_line(s[0] + 2, yy, s[2] - 4, yy);
      }
    }
  }
  if (mask & kDecoMarks) {
    // The selection is painted, not inverted: two selected frames side by
    // side share an edge and their handles overlap, and inverted marks
    // would rub each other out there.
    graphics().plot_rop = kRopCopy;
    graphics().rop_in_context = -1;
  }
  if (mask & kDecoSelection) {
    colour_set_gcol(desktop_palette()[kMarkColour], 0, 0);
    // A frame's border (a portal's too) lies on its box: a mark there
    // would hide the border.  Round a bordered frame the box stands clear
    // of the border, one pixel out, two pixels thick.
    const LayoutFrame* f = o->frame;
    if (f->style.border.border != 0 || f->style.kind == kKindPortal) {
      for (int32_t out : {kSelectionClear, kSelectionClear + 2})
        bbc_rect_outline(s[0] - out, s[1] - out, s[2] + out, s[3] + out);
    } else {
      bbc_rect_outline(s[0], s[1], s[2], s[3]);
    }
  }
  if (mask & kDecoHandles) {
    // Each handle a dark square in a light rim: where handles overlap, the
    // rim of the one on top keeps both in sight.  Handles of a frame that
    // reaches under the tool column stand at the column's edge.
    int32_t sight[4];
    page_sight(redraw.handle, redraw.box, sight);
    for (uint32_t m : kHandleMasks) {
      int32_t h[4];
      layout_handle_box(s, sight, m, h);
      colour_set_gcol(desktop_palette()[0], 0, 0);
      bbc_fill_rect(h[0], h[1], h[2], h[3]);
      colour_set_gcol(desktop_palette()[kMarkColour], 0, 0);
      // The dark square is inset by 2 units on each side, so a handle from 100 to 116 has its dark
      // part from 102 to 114.
      bbc_fill_rect(h[0] + 2, h[1] + 2, h[2] - 2, h[3] - 2);
    }
  }
  // The plain overwrite action is put back, since whatever is painted next would otherwise be
  // inverted.
  colour_set_gcol_action(0, 0);
  graphics().plot_rop = kRopCopy;
  return Err();
}

Err layout_paint_decorations(WindowRecord* chain, double zoom, const RedrawBlock& redraw,
                             const LayoutObject* from) {
  // A null from means the whole chain. Otherwise the first pass skips objects ahead of from, and
  // once it is found the pass runs on through the later records as well.
  bool started = from == nullptr;
  // Frames leave the graphics window on their own boxes.
  QB_TRY(fontbatch_flush());
  QB_TRY(bbc_set_clip(redraw.clip[0], redraw.clip[1], redraw.clip[2], redraw.clip[3]));
  // The grid is drawn only with the whole picture: a repaint of a few
  // objects would invert the dots it did not paint over.
  if (!from && chain) QB_TRY(grid_draw(layout_grid_of(chain), chain, zoom, redraw));
  for (WindowRecord* r = chain; r; r = r->next) {
    for (LayoutObject* o = r->objects; o; o = o->next) {
      if (!started) {
        if (o != from) continue;
        started = true;
      }
      if (o->flags & kObjHidden) continue;
      const uint32_t m = layout_object_decorations(r->flags, o) & kDecoInverted;
      if (m) QB_TRY(layout_draw_decorations(r, o, m, zoom, redraw));
    }
  }
  // The selection over everything, whatever this pass painted: a mark
  // painted again looks the same.
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      if (o->flags & kObjHidden) continue;
      const uint32_t m = layout_object_decorations(r->flags, o) & kDecoMarks;
      if (m) QB_TRY(layout_draw_decorations(r, o, m, zoom, redraw));
    }
  return Err();
}

namespace {

// One repaint request, handed through the hooks' enumerate as its untyped context. The value
// 0xFFFFFFFF in only stands for every window, and once error is set the windows visited later are
// skipped.
struct DecoVisit {
  LayoutObject* object;
  uint32_t mask;
  uint32_t only;
  Err error;
};

void decorate_one(WindowRecord* head, uint32_t window, double zoom, void* context) {
  auto* d = static_cast<DecoVisit*>(context);
  if (d->error || (d->only != 0xFFFFFFFFu && d->only != window)) return;
  WindowRecord* r = d->object->owner;
  RedrawBlock b;
  b.handle = static_cast<WindowHandle>(window);
  // Handles stick out 16 OS units beyond the box.
  layout_box_to_window_grown(r, d->object->box, zoom, b.box, 24);
  int more = 0;
  // Wimp_UpdateWindow does not clear the rectangles to the background, which inverting needs, as
  // it works on what is already there.
  Err e = wimp_update_window(&b, &more);
  while (!e && more) {
    e = layout_draw_decorations(r, d->object, d->mask, zoom, b);
    if (e) {
      wimp_get_rectangle(&b, &more).ignore();
      break;
    }
    e = wimp_get_rectangle(&b, &more);
  }
  (void)head;
  d->error = e;
}

// The work-area box (OS units) that holds an object's selection marks in
// one window: its box with the handles' reach, and the handles themselves,
// which are kept inside the visible area however far the box lies outside.
void marks_work_box(WindowRecord* r, const LayoutObject* o, double zoom, WindowHandle window, int32_t out[4]) {
  layout_box_to_window_grown(r, o->box, zoom, out, 24);
  WindowState st;
  // If the window's state cannot be read, the grown box alone is the answer.
  if (wimp_get_window_state(window, &st)) return;
  int32_t box[4];
  layout_box_to_window_grown(r, o->box, zoom, box, 0);
  const int32_t column = 2 * window_fixed_column_pixels(window_lookup(window));
  // The visible area is turned into work-area units: scroll_y is its top, and the height is taken
  // off for the bottom. With scroll_y -200 and a window from 100 to 900 high on the screen, it
  // runs from -1000 to -200.
  const int32_t visible[4] = {add32(st.scroll_x, std::max(column, 0)),
                              add32(st.scroll_y, -(int64_t(st.visible[3]) - st.visible[1])),
                              add32(st.scroll_x, int64_t(st.visible[2]) - st.visible[0]), st.scroll_y};
  for (uint32_t m : kHandleMasks) {
    int32_t h[4];
    layout_handle_box(box, visible, m, h);
    // Each handle widens the box, with 4 units to spare, so handles clamped far away from the
    // object are repainted too.
    out[0] = std::min(out[0], add32(h[0], -4));
    out[1] = std::min(out[1], add32(h[1], -4));
    out[2] = std::max(out[2], add32(h[2], 4));
    out[3] = std::max(out[3], add32(h[3], 4));
  }
}

// Repaints the layout (frames and every decoration) where the object's
// selection marks lie, in each window that shows it.
void repaint_marks_one(WindowRecord* head, uint32_t window, double zoom, void* context) {
  auto* d = static_cast<DecoVisit*>(context);
  if (d->error || (d->only != 0xFFFFFFFFu && d->only != window)) return;
  RedrawBlock b;
  b.handle = static_cast<WindowHandle>(window);
  marks_work_box(d->object->owner, d->object, zoom, b.handle, b.box);
  WindowRecord* owner = d->object->owner;
  WindowRecord* chain = owner->head ? owner->head : owner;
  int more = 0;
  Err e = wimp_update_window(&b, &more);
  while (!e && more) {
    LayoutRedrawContext c;
    // Selection marks are painted solid, so drawing them again cannot take them off. The layout
    // under them is painted afresh instead, and the marks that still apply come back with it.
    c.limit = kLimitFull;
    c.window = window;
    c.redraw = b;
    frame_clip_to_layout(head, zoom, b, 6, c.clip);
    e = layout_redraw_area(chain, window, zoom, c);
    if (e) {
      wimp_get_rectangle(&b, &more).ignore();
      break;
    }
    e = wimp_get_rectangle(&b, &more);
  }
  d->error = e;
}

}  // namespace

Err layout_object_redraw_decorations(LayoutObject* o, uint32_t mask, uint32_t window) {
  if (!o || !o->owner || !mask || !layout_window_hooks().enumerate) return Err();
  DecoVisit d{o, mask, window, Err()};
  // One changed selection bit is enough to choose the full repaint, which renews the inverted
  // marks as well. Selecting an outlined object changes both kinds and goes that way; decorate_one
  // serves changes in the inverted marks alone.
  layout_window_hooks().enumerate(layout_object_record(o->owner), (mask & kDecoMarks) ? repaint_marks_one : decorate_one,
                                  &d);
  return d.error;
}

}  // namespace qb::layouts
