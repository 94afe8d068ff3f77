/*
 * Shows a dashed box at the pointer while something is being placed, works out outlines for drags,
 * and adds text and picture frames given in Draw units. The feedback state is shared by the whole
 * program: start stores the record and a box relative to the pointer, a move turns that into a
 * layout box and redraws the change, and end takes it off the screen. The lines invert, so a box
 * is erased by plotting it again, and the record's placing flags must stay the same from showing a
 * box to ending it. Frames are converted to millipoints, linked into the record, then filled.
 */
#include "layouts/designer/designer_place.h"

#include <algorithm>
#include <cstring>

#include "desktop/core/redraw.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "layouts/designer/designer_drag.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_select.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/frames/frame_picture.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/style_lookup.h"
#include "render/graphics/colours.h"
#include "render/fonts/fontbatch.h"
#include "render/graphics/graphics.h"
#include "render/images/sprites.h"
#include "layouts/layer.h"

namespace qb::layouts {

Err layout_sprite_box(const char* name, int32_t out[4]) {
  SpriteRef ref;
  ref.area = program_sprite_area();
  ref.name = name;
  if (!ref.area) return err_make(0, "SprNone", name);
  const uint8_t* s = nullptr;
  size_t room = 0;
  SpriteInfo info;
  QB_TRY(sprite_find_checked(ref, &s, &room, &info));
  // The box lies left of the pointer and above it. A sprite 20 pixels wide with xeig 1 gives 20 x
  // 400 << 1 = 16000, so x0 is -16000; the 64-bit product is saturated rather than wrapped.
  out[0] = saturate32(-((int64_t(info.width) * 400) << info.xeig));
  out[1] = 0;
  out[2] = 0;
  out[3] = saturate32((int64_t(info.height) * 400) << info.yeig);
  return Err();
}

Err layout_placing_feedback_box(WindowRecord* record, uint32_t flags, int32_t out[4], const int32_t* dragged) {
  // Modes that return early keep this empty box, which plots as a single vertical and a single
  // horizontal line crossing at the pointer.
  std::fill(out, out + 4, 0);
  if (flags & kPlacePortal) return Err();
  if (flags & kPlaceField) {
    const uint32_t type = (flags >> 24) & 15;
    if (type == 6) return layout_sprite_box("files27", out);
    if (type == 2 || type == 11) return layout_sprite_box("bool_maybe27", out);
    if (type == 0 || type == 5) return Err();
    int32_t line[4];
    textstyle_line_box(line, record ? &record->styles[2] : nullptr, 0, 0);
    const int64_t h = int64_t(line[3]) - line[1];
    // The field box is seven line heights wide and ends at the pointer: a line height of 12000
    // gives -84000, 0, 0, 12000.
    out[0] = saturate32(-7 * h);
    out[3] = saturate32(h);
    return Err();
  }
  if (flags & kPlaceLabel) {
    out[2] = 10000;
    return Err();
  }
  if ((flags & kPlaceDragged) && dragged) {
    // Centred on the pointer.
    const int64_t w = int64_t(dragged[2]) - dragged[0], h = int64_t(dragged[3]) - dragged[1];
    // Halving this way keeps odd sizes whole: a width of 5 runs from -2 to 3.
    out[0] = saturate32(-w / 2);
    out[2] = saturate32(w - w / 2);
    out[1] = saturate32(-h / 2);
    out[3] = saturate32(h - h / 2);
  }
  return Err();
}

PlacingFeedback& placing_feedback() {
  static PlacingFeedback f;
  return f;
}

// Forgets the shown box without erasing it, so a box still on the screen has to be ended first. If
// the size can't be found, the old state is left untouched.
Err layout_placing_feedback_start(WindowRecord* record, const int32_t* dragged) {
  PlacingFeedback& f = placing_feedback();
  int32_t box[4];
  QB_TRY(layout_placing_feedback_box(record, record ? record->flags : 0, box, dragged));
  f.record = record;
  std::copy(box, box + 4, f.relative);
  f.shown[0] = kNoBox;
  return Err();
}

Err layout_placing_feedback_plot(WindowRecord* record, const int32_t box[4], double zoom, const RedrawBlock& redraw) {
  if (!record || box[0] == kNoBox) return Err();
  // Batched text is put out first so that the inverting lines land on top of it.
  QB_TRY(fontbatch_flush());
  int32_t s[4];
  frame_layout_to_screen(record, zoom, redraw, box, s);
  for (int i = 0; i < 4; ++i) s[i] &= ~1;
  // The visible area of the layout stands for the drag limits: not the
  // window's tool column left of the layout, nor the strip above it.
  int32_t lim[4] = {redraw.box[0], redraw.box[1], redraw.box[2], redraw.box[3]};
  // An empty top box leaves the limits at the redraw rectangle; otherwise only the left and top
  // limits are tightened.
  if (WindowRecord* top = layout_tree_top(record); top && top->box[0] < top->box[2] && top->box[1] < top->box[3]) {
    int32_t page[4];
    frame_layout_to_screen(top, zoom, redraw, top->box, page);
    lim[0] = std::max(lim[0], page[0] & ~1);
    lim[3] = std::min(lim[3], page[3] & ~1);
  }
  colour_set_gcol_action(3, 4);
  graphics().rop_in_context = -1;
  bbc_set_dot_pattern(4, 4);
  auto dashed = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // Plot code 20 moves to the first point and 21 draws the dotted line to the second.
    bbc_plot(20, x0, y0);
    bbc_plot(21, x1, y1);
  };
  // A label has no height yet, so only its bottom line is shown, across the full limits.
  if (record->flags & kPlaceLabel) {
    dashed(lim[0], s[1], lim[2], s[1]);
  } else {
    const bool limits = (record->flags & kWinDragLimits) != 0;
    const int32_t ex0 = limits ? lim[0] : s[0], ex1 = limits ? lim[2] : s[2];
    const int32_t ey0 = limits ? lim[1] : s[1], ey1 = limits ? lim[3] : s[3];
    dashed(s[0], ey0, s[0], ey1);
    // Equal edges are drawn once only, since inverting the same line twice would make it vanish.
    if (s[2] != s[0]) dashed(s[2], ey0, s[2], ey1);
    dashed(ex0, s[1], ex1, s[1]);
    if (s[3] != s[1]) dashed(ex0, s[3], ex1, s[3]);
  }
  // Back to plain copying, or later plotting would invert as well.
  graphics().plot_rop = kRopCopy;
  return Err();
}

namespace {

// The update loop of the window over both boxes: the old one plotted again
// (removing it), then the new one.
Err redraw_change(WindowRecord* record, uint32_t window, double zoom, const int32_t old_box[4],
                  const int32_t new_box[4]) {
  if (!window) return Err();
  RedrawBlock b;
  b.handle = static_cast<WindowHandle>(window);
  // Lines may run to the window's edges: the whole window.
  const int32_t whole[4] = {-0x1000000, -0x1000000, 0x1000000, 0x1000000};
  std::copy(whole, whole + 4, b.box);
  int more = 0;
  Err e = wimp_update_window(&b, &more);
  while (!e && more) {
    // Without a placing flag nothing is plotted, not even the old box to erase it, so the flags
    // may be cleared only after the feedback has ended. A box marked kNoBox is skipped by the
    // plot, which covers the first showing and the final removal.
    if (record->flags & kPlaceAny) {
      e = layout_placing_feedback_plot(record, old_box, zoom, b);
      if (!e) e = layout_placing_feedback_plot(record, new_box, zoom, b);
    }
    if (e) {
      // The error of this call is dropped so that the caller gets the one from the plot.
      wimp_get_rectangle(&b, &more).ignore();
      break;
    }
    e = wimp_get_rectangle(&b, &more);
  }
  return e;
}

}  // namespace

Err layout_placing_feedback_move(WindowRecord* record, uint32_t window, int32_t x, int32_t y, double zoom) {
  PlacingFeedback& f = placing_feedback();
  if (!record || f.record != record || f.relative[0] == kNoBox) return Err();
  // Over the tool column left of the layout a click chooses a tool, not a
  // place: no feedback there.
  if (const WindowRecord* top = layout_tree_top(record); top && top->box[0] < top->box[2] && x < top->box[0])
    return layout_placing_feedback_end(window, zoom);
  const int32_t* r = f.relative;
  int32_t box[4];
  // The relative x0 and y1 serve as offsets of the top left corner. With the box -84000, 0, 0,
  // 12000 and the pointer at 100000, 50000, that corner is 16000, 62000 before snapping.
  layout_place_box(record, zoom, x, y, r[0], r[3], saturate32(int64_t(r[2]) - r[0]), saturate32(int64_t(r[3]) - r[1]),
                   box);
  if (std::equal(box, box + 4, f.shown)) return Err();
  int32_t old_box[4];
  // The old box is saved before it is overwritten, because the redraw needs its exact coordinates
  // to erase it.
  std::copy(f.shown, f.shown + 4, old_box);
  std::copy(box, box + 4, f.shown);
  return redraw_change(record, window, zoom, old_box, box);
}

Err layout_placing_feedback_end(uint32_t window, double zoom) {
  PlacingFeedback& f = placing_feedback();
  if (!f.record || f.shown[0] == kNoBox) return Err();
  int32_t old_box[4];
  std::copy(f.shown, f.shown + 4, old_box);
  // Only the shown box is forgotten; record and relative box stay, so the next move can show the
  // feedback again, as when the pointer comes back from the tool column.
  f.shown[0] = kNoBox;
  const int32_t none[4] = {kNoBox, 0, 0, 0};
  return redraw_change(f.record, window, zoom, old_box, none);
}

Err layout_feedback_outlines(WindowRecord* record, const int32_t box[4], double zoom, uint32_t window,
                             std::vector<int32_t>* out, bool selection, int32_t dx, int32_t dy, uint32_t edges) {
  if (!record || box[0] == kNoBox || !window) return Err();
  // The window's origin as a redraw pass of it would have it.
  WindowState st;
  QB_TRY(wimp_get_window_state(static_cast<WindowHandle>(window), &st));
  RedrawBlock redraw;
  redraw.handle = st.handle;
  std::copy(st.visible, st.visible + 4, redraw.box);
  redraw.scroll_x = st.scroll_x;
  redraw.scroll_y = st.scroll_y;
  auto outline = [&](WindowRecord* r, const int32_t b[4]) {
    int32_t s[4];
    frame_layout_to_screen(r, zoom, redraw, b, s);
    // Edges are put in order because a resize may drag one past the other: x from 0 to 20000 with
    // x1 moved by -30000 becomes -10000 to 0.
    out->insert(out->end(), {std::min(s[0], s[2]), std::min(s[1], s[3]), std::max(s[0], s[2]), std::max(s[1], s[3])});
  };
  if (!selection) {
    outline(record, box);
  } else {
    // The walk starts at the top of the tree, so selected objects of other sections are outlined
    // too, each converted through its own owner.
    for (LayoutObject* o = objlist_first(layout_tree_top(record)); o; o = objlist_next(o)) {
      if (!layout_object_is_selected(o) || !o->owner) continue;
      if (edges != 15 && !layout_object_takes_resize(o, layout_drag_state().handle)) continue;
      const int32_t b[4] = {add32(o->box[0], (edges & 1) ? dx : 0), add32(o->box[1], (edges & 2) ? dy : 0),
                            add32(o->box[2], (edges & 4) ? dx : 0), add32(o->box[3], (edges & 8) ? dy : 0)};
      outline(o->owner, b);
    }
  }
  return Err();
}

Err layout_drop_accept(const WindowRecord* record, int32_t type, bool* accepted) {
  *accepted = false;
  // These cases are refused without an error, and before the lock is tested, so foreign data over
  // a locked layout raises no message.
  if (!record || type != kLayoutDragType || (record->flags & 0x404)) return Err();
  if (record->flags & kWinLocked) return err_make(0, "BadLay");
  *accepted = true;
  return Err();
}

// --- Draw units ----------------------------------------------------------------------------

namespace {

int32_t to_draw(int64_t c, int64_t origin) {
  // Adding 12 before dividing by 25 rounds to the nearest unit, and the sign is handled apart
  // because division truncates towards zero. 100 millipoints give 1612 / 25 = 64, and -1 gives -28
  // / 25 = -1.
  const int64_t n = (c - origin) * 16;
  return saturate32(n >= 0 ? (n + 12) / 25 : (n - 12) / 25);
}

int32_t from_draw(int64_t d, int64_t origin) {
  const int64_t n = d * 25;
  return saturate32(origin + (n >= 0 ? (n + 8) >> 4 : (n - 8) >> 4));
}

}  // namespace

void layout_box_to_draw_units(const WindowRecord* r, int32_t box[4]) {
  // The index i & 1 pairs both x values with the record's x0 and both y values with its y0.
  for (int i = 0; i < 4; ++i) box[i] = to_draw(box[i], r->box[i & 1]);
}

void layout_box_from_draw_units(const WindowRecord* r, int32_t box[4]) {
  for (int i = 0; i < 4; ++i) box[i] = from_draw(box[i], r->box[i & 1]);
}

void layout_frame_box(int32_t out[4], const WindowRecord* r, const TextStyle* style) {
  textstyle_line_box(out, style, r->box[0], r->box[1]);
  layout_box_to_draw_units(r, out);
}

namespace {

// The style a slot names (layouts/model/style_lookup.h); a number nothing knows
// takes the nearest of the record's own five.
const TextStyle* slot_style(WindowRecord* r, int slot) {
  if (const TextStyle* st = layout_style_lookup(r, slot)) return st;
  return &r->styles[std::clamp(slot, 0, 4)];
}

Err new_object(WindowRecord* r, int slot, const int32_t box[4], bool at_front, LayoutObject** out) {
  *out = nullptr;
  LayoutObject* o = nullptr;
  QB_TRY(layout_object_alloc(&o, r));
  Err e = frame_new(&o->frame, o, slot_style(r, slot), box, kValueText, "", 0);
  // The object is linked into the lists only after its frame exists, so a failure here can free it
  // without unlinking.
  if (e) return layout_object_free(o, e);
  // Keeps the number asked for, even when the style itself came from the fallback.
  o->style_number = slot;
  std::copy(box, box + 4, o->box);
  layout_note_change();
  layout_object_compute_extent(o);
  if (at_front) {
    o->next = r->objects;
    r->objects = o;
  } else {
    LayoutObject** t = &r->objects;
    while (*t) t = &(*t)->next;
    *t = o;
  }
  // The input order always gets the new object last, whatever its place in the drawing order.
  LayoutObject** u = &r->input_objects;
  while (*u) u = &(*u)->next_input;
  *u = o;
  *out = o;
  return Err();
}

}  // namespace

Err layout_add_text_frame(WindowRecord* r, int slot, const char* text, const int32_t draw_box[4],
                          LayoutObject** made) {
  if (made) *made = nullptr;
  if (!r || !text || !*text) return Err();
  int32_t box[4] = {draw_box[0], draw_box[1], draw_box[2], draw_box[3]};
  const bool grow_up = box[3] == kGrowUp;
  // The marker is not a coordinate, so it is replaced before the conversion; the empty height this
  // leaves also turns on fitting to the text below.
  if (grow_up) box[3] = box[1];
  layout_box_from_draw_units(r, box);
  const int32_t wanted_y0 = box[1];
  // The new object is not held inside the section while it is made.
  const int32_t saved_y0 = r->box[1];
  // This must follow the conversion above, which reads the same field as its origin. There is no
  // return before it is restored, so errors restore it too.
  r->box[1] = int32_t(0xE0000000);
  LayoutObject* o = nullptr;
  Err e = new_object(r, slot, box, false, &o);
  if (!e) {
    LayoutFrame* f = o->frame;
    if (box[2] <= box[0]) f->style.flags |= kStyleFitWidth;
    if (box[1] >= box[3]) f->style.flags |= kStyleFitHeight;
    e = frame_set_text(f, kValueText, text, long(std::strlen(text)));
    if (!e) {
      int32_t laid[4] = {f->box[0], f->box[1], f->box[2], f->box[3]};
      if (grow_up && laid[1] != wanted_y0) {
        // Shifts the laid out box without changing its height: with y0 wanted at 20000, a box from
        // 8000 to 20000 moves to 20000 to 32000.
        const int64_t d = int64_t(wanted_y0) - laid[1];
        laid[1] = wanted_y0;
        laid[3] = saturate32(laid[3] + d);
      }
      e = layout_object_store_box(o, laid, false);
    }
    if (!e) e = layout_object_mark_changed(r);
  }
  r->box[1] = saved_y0;
  // If a step after creation failed, the object is still linked in the record and is handed out
  // along with the error.
  if (made) *made = o;
  return e;
}

Err layout_add_picture_frame(WindowRecord* r, int slot, const uint8_t* data, long length, const int32_t draw_box[4],
                             LayoutObject** made) {
  if (made) *made = nullptr;
  if (!r) return Err();
  const TextStyle& st = *slot_style(r, slot);
  int32_t box[4] = {draw_box[0], draw_box[1], draw_box[2], draw_box[3]};
  layout_box_from_draw_units(r, box);
  // The margins are in millipoints, so they are added after the conversion from Draw units.
  for (int i = 0; i < 4; ++i) box[i] = add32(box[i], st.line_box[i]);
  LayoutObject* o = nullptr;
  QB_TRY(new_object(r, slot, box, true, &o));
  o->flags |= kObjLive;
  const Err stored = frame_set_text(o->frame, kValueDraw, reinterpret_cast<const char*>(data), length);
  // The object is already linked, so the change is marked even when storing the data failed; an
  // error from marking is returned ahead of the storing error.
  const Err marked = layout_object_mark_changed(r);
  if (made) *made = o;
  return marked ? marked : stored;
}

}  // namespace qb::layouts
