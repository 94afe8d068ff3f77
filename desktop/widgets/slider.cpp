/*
 * Draws a value bar out of picture pieces in one icon and turns clicks and drags on it into
 * values. Events enter at slider_handler, which turns a pointer position into a knob centre, that
 * into a value through slider_value_at, and hands it to slider_set. That call stores the value,
 * places the knob, redraws and then calls the owner. Creation measures the icon before the first
 * set, because the track, start and length come from the measuring.
 */
#include "desktop/widgets/slider.h"

#include <algorithm>

#include "desktop/core/render_hooks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/widgets/widevent.h"
#include "desktop/widgets/widget_draw.h"

namespace {

enum Piece { kLowCap = 0, kFilled = 1, kKnob = 2, kEmpty = 3, kHighCap = 4 };

// Boxes are low x, low y, high x, high y: with this index as a, [a] and [a + 2] are the ends along
// the slider, [1 - a] and [3 - a] those across it.
int axis(const Slider* s) { return s->vertical ? 1 : 0; }
const uint8_t* piece(const Slider* s, int p) { return s->pieces + wimp::kIconSize * static_cast<size_t>(p); }
// A piece's size along the slider's axis.
int32_t piece_size(const Slider* s, int p) {
  const int a = axis(s);
  return wimp::word(piece(s, p), 4 * (a + 2)) - wimp::word(piece(s, p), 4 * a);
}
int32_t knob_size(const Slider* s) { return piece_size(s, kKnob); }

// Holding results to half the 32-bit range leaves room to add or take a knob's size afterwards.
int32_t saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
}

// A box on the slider's axis from lo to hi, spanning the track across.
void axis_box(const Slider* s, int32_t lo, int32_t hi, int32_t out[4]) {
  const int a = axis(s);
  out[a] = lo;
  out[a + 2] = hi;
  out[1 - a] = s->track[1 - a];
  out[3 - a] = s->track[3 - a];
}

Err plot_on_axis(const Slider* s, const DrawRect& r, int p, int32_t lo, int32_t hi) {
  int32_t b[4];
  axis_box(s, lo, hi, b);
  return draw_piece(r, piece(s, p), b[0], b[1], b[2], b[3]);
}

// Tiles piece p from `from` in steps of its size up to `to`, within the
// clip limited to lo..hi.
Err tile(const Slider* s, const DrawRect& r, int p, int32_t from, int32_t to, int32_t lo, int32_t hi) {
  const int32_t step = piece_size(s, p);
  int32_t clip[4];
  axis_box(s, lo, hi, clip);
  // A step of 0 or less would never carry the loop to its end, so nothing is plotted.
  if (step <= 0 || !draw_clip_within(r, clip[0], clip[1], clip[2], clip[3])) return Err();
  Err error;
  // An error ends the loop but not the function: the clip narrowed above must still be restored.
  for (int32_t at = from; at < to && !error; at += step) error = plot_on_axis(s, r, p, at, at + step);
  draw_clip_restore(r);
  return error;
}

Err draw(const Slider* s, const DrawRect& r) {
  const int a = axis(s);
  // Nothing when the rectangle misses the track across the axis.
  if (r.clip[1 - a] >= s->track[3 - a] + (a ? r.ox : r.oy) || r.clip[3 - a] <= s->track[1 - a] + (a ? r.ox : r.oy))
    return Err();
  const int32_t t0 = s->track[a], t1 = s->track[a + 2], k0 = s->knob[a], k1 = s->knob[a + 2];
  QB_TRY(plot_on_axis(s, r, kLowCap, s->box[a], t0));
  QB_TRY(plot_on_axis(s, r, kHighCap, t1, s->box[a + 2]));
  QB_TRY(plot_on_axis(s, r, kKnob, k0, k1));
  QB_TRY(tile(s, r, kFilled, t0, k0, t0, k0));
  const int32_t step = piece_size(s, kEmpty);
  // Tiles are counted from the track's start, not the knob, so the pattern stays still while the
  // knob moves. With t0 100, k1 137 and a step of 8 the first tile is at 132, and the clip hides
  // its part below 137.
  const int32_t first = step > 0 ? t0 + (k1 - t0) / step * step : k1;
  return tile(s, r, kEmpty, first, t1, k1, t1);
}

Err origin_on_axis(const Slider* s, int32_t* origin) {
  int32_t ox = 0, oy = 0;
  QB_TRY(draw_origin(s->window, &ox, &oy));
  *origin = s->vertical ? oy : ox;
  return Err();
}

Err end_drag(Slider* s, int32_t position) {
  // Cleared before the set, so the owner's last call, with reason 0, already finds the drag over.
  s->dragging = 0;
  widevent_set_focus(s->window, s->icon, 0);
  return slider_set(s, slider_value_at(s, position), s->range, 0);
}

Err start_drag(Slider* s, const int32_t* mouse, int32_t at) {
  if (s->range == 0) return Err();
  const int a = axis(s);
  const int32_t k = knob_size(s);
  // The grip is kept from the knob's centre when vertical and from its low edge when horizontal;
  // drag_position undoes each in its own way.
  if (s->vertical)
    s->offset = std::clamp(at - s->centre, -k / 2, k / 2);
  else
    s->offset = at - s->knob[0];
  // The pointer may go only as far as the knob can, and not at all across the axis. With a track
  // of 100 to 300, a knob of 150 to 170 and the pointer at 155, it is held to 105 to 285.
  int32_t confine[4] = {mouse[0], mouse[1], mouse[0], mouse[1]};
  confine[a] = mouse[a] + (s->track[a] - s->knob[a]);
  confine[a + 2] = mouse[a] + (s->track[a + 2] - s->knob[a + 2]);
  const int32_t block[10] = {s->window, 7,          mouse[0],   mouse[1],   mouse[0],
                             mouse[1],  confine[0], confine[1], confine[2], confine[3]};
  QB_TRY(wimp_drag_box(block));
  // Set only after the drag call succeeded; otherwise null events would move a knob that nobody
  // holds.
  s->dragging = 1;
  widevent_set_focus(s->window, s->icon, 1);
  return Err();
}

Err on_click(Slider* s, WimpEvent* e, int* claimed) {
  const int32_t buttons = e->word[3];
  const bool press = buttons == 1 || buttons == 4, drag = buttons == 16 || buttons == 64;
  // The horizontal slider claims every click on its icon, the vertical one only presses and drags.
  if (!s->vertical || press || drag) *claimed = 1;
  int32_t origin = 0;
  QB_TRY(origin_on_axis(s, &origin));
  const int a = axis(s);
  const int32_t at = e->word[1 + a] - origin;
  if (press) {
    // A press on the knob changes nothing, so that taking hold of it for a drag does not make it
    // jump.
    if (at >= s->knob[a] && at < s->knob[a + 2]) return Err();
    if (s->range == 0 && at < s->knob[a + 2]) return Err();
    return slider_set(s, slider_value_at(s, at), s->range, 0);
  }
  if (drag) return start_drag(s, e->word + 1, at);
  return Err();
}

// The knob's centre for a pointer position during a drag.
int32_t drag_position(const Slider* s, int32_t at) {
  // Horizontally, a knob at 200 to 220 gripped at 206 has offset 6; with the pointer at 256 the
  // centre is 256 + 10 - 6 = 260.
  return s->vertical ? at - s->offset : at + knob_size(s) / 2 - s->offset;
}

Err slider_handler(WimpEvent* e, void* handle, int* claimed) {
  auto* s = static_cast<Slider*>(handle);
  switch (e->word[0]) {
    case wimp::kRedrawWindow:
      *claimed = 1;
      return draw(s, draw_rect_of_event(e));
    case wimp::kMouseClick:
      return on_click(s, e, claimed);
    case wimp::kNull: {
      if (!s->dragging) return Err();
      int32_t ptr[5], origin = 0;
      QB_TRY(wimp_get_pointer_info(ptr));
      QB_TRY(origin_on_axis(s, &origin));
      const int32_t at = drag_position(s, ptr[axis(s)] - origin);
      // A drag ends here when the buttons are up or at the drag box event, whichever comes first;
      // the other then finds dragging 0 and does nothing.
      if (ptr[2] == 0) return end_drag(s, at);
      return slider_set(s, slider_value_at(s, at), s->range, ptr[2]);
    }
    case wimp::kUserDragBox: {
      if (!s->dragging) return Err();
      *claimed = 1;
      int32_t origin = 0;
      QB_TRY(origin_on_axis(s, &origin));
      return end_drag(s, drag_position(s, e->word[1 + axis(s)] - origin));
    }
    default:
      return Err();
  }
}

// The icon's box, the track inside its caps and the knob's travel, read
// from the icon as it is now; the knob is drawn anew by the next set.
Err measure(Slider* s) {
  QB_TRY(draw_icon_box(s->window, s->icon, s->box));
  std::copy(s->box, s->box + 4, s->track);
  const int a = axis(s);
  s->track[a] += piece_size(s, kLowCap);
  s->track[a + 2] -= piece_size(s, kHighCap);
  const int32_t k = knob_size(s);
  // A track of 100 to 300 with a knob of 20 gives start 110 and length 180.
  s->start = s->track[a] + k / 2;
  s->length = s->track[a + 2] - s->track[a] - k;
  // Marks the knob as not drawn, which makes slider_set redraw the whole icon.
  s->centre = 0x40000000;
  return Err();
}

Err create(Slider* s, bool vertical, WindowHandle window, int32_t icon, const uint8_t* pieces, SliderProc proc,
           void* handle, int32_t value, int32_t range, int32_t reason) {
  *s = Slider{};
  s->pieces = pieces;
  s->window = window;
  s->icon = icon;
  s->vertical = vertical;
  s->proc = proc;
  s->handle = handle;
  // The record's address becomes the handler's handle, so the record must stay in place while it
  // is registered.
  QB_TRY(widevent_register(window, icon, slider_handler, s));
  QB_TRY(measure(s));
  return slider_set(s, value, range, reason);
}

}  // namespace

int32_t slider_value_at(const Slider* s, int32_t position) {
  if (s->length <= 0) return 0;
  const int64_t moved = int64_t{position} - s->start;
  // With start 110, length 180 and range 90, position 201 gives 45.5: 46 here, 45 in the
  // horizontal case. Positions off the track give values outside the range, which slider_set
  // clamps.
  if (s->vertical) return saturate((moved * s->range + s->length / 2) / s->length);
  return saturate(moved * s->range / s->length);
}

Err slider_create(Slider* s, WindowHandle window, int32_t icon, const uint8_t* pieces, SliderProc proc, void* handle,
                  int32_t value, int32_t range, int32_t reason) {
  return create(s, false, window, icon, pieces, proc, handle, value, range, reason);
}

Err vslider_create(Slider* s, WindowHandle window, int32_t icon, const uint8_t* pieces, SliderProc proc,
                   void* handle, int32_t value, int32_t range, int32_t reason) {
  return create(s, true, window, icon, pieces, proc, handle, value, range, reason);
}

Err slider_set(Slider* s, int32_t value, int32_t range, int32_t reason) {
  const int a = axis(s);
  const int32_t k = knob_size(s);
  // Mode variables 4 and 5 are the x and y shifts from OS units to pixels. A shift of 1 gives mask
  // 1, so a low edge of 191 becomes 190.
  const int32_t mask = (1 << std::clamp(render().bbc_modevar(-1, s->vertical ? 5 : 4), 0, 8)) - 1;
  // The range must not be negative, since std::clamp needs its bounds in order.
  if (range != 0) value = std::clamp(value, 0, range);
  if (s->length <= 0) value = 0;  // no travel: the knob stays at the start
  s->value = value;
  s->range = range;
  const int64_t divisor = range != 0 ? range : 1;
  const bool first = s->centre == 0x40000000;
  // Read before axis_box overwrites the knob, as the redraw has to cover the old place too.
  const int32_t old_low = s->knob[a], old_high = s->knob[a + 2];
  s->centre = s->length > 0 ? saturate(s->start + int64_t{s->length} * value / divisor) : s->start;
  const int32_t low = (s->centre - k / 2) & ~mask;
  axis_box(s, low, low + k, s->knob);
  int32_t redraw[4];
  if (first)
    std::copy(s->box, s->box + 4, redraw);
  else
    axis_box(s, std::min(old_low, low), std::max(old_high, low + k), redraw);
  // A value change too small to move the knob by a pixel redraws nothing, yet the owner is still
  // called.
  if (first || old_low != low)
    QB_TRY(draw_update(s->window, redraw, [s](const DrawRect& r) { return draw(s, r); }));
  return reason != -1 && s->proc ? s->proc(s->handle, value, range, reason) : Err();
}

Err slider_refit(Slider* s) {
  // A slider that was never created has neither, and is left alone.
  if (!s->window || !s->pieces) return Err();
  int32_t box[4];
  QB_TRY(draw_icon_box(s->window, s->icon, box));
  if (std::equal(box, box + 4, s->box)) return Err();
  QB_TRY(measure(s));
  return slider_set(s, s->value, s->range, -1);
}

void slider_get(const Slider* s, int32_t* value, int32_t* range) {
  *value = s->value;
  *range = s->range;
}

// Later null events and the drag's end are then ignored and left unclaimed.
void slider_cancel_drag(Slider* s) { s->dragging = 0; }
