/*
 * Draws a vertical bar with a marked range between low and high, and turns clicks and drags on it
 * into calls to the owner's callback. Positions are work-area y coordinates, kept between the two
 * end caps. The mouse code does not move the range itself: it reports a position, and the range
 * changes when rangebar_set is called, which repaints just the strips affected. A drag starts in
 * on_click, is followed on null events and finishes in end_drag.
 */
#include <algorithm>

#include "desktop/core/wimp_calls.h"
#include "desktop/widgets/slider.h"
#include "desktop/widgets/widevent.h"
#include "desktop/widgets/widget_draw.h"

namespace {

// Indexes into the icon array given to rangebar_create, from the bottom of the bar to the top; the
// array must keep this order.
enum Piece { kBottomCap = 0, kLowerFill = 1, kRangeLow = 2, kRangeMiddle = 3, kRangeHigh = 4, kUpperFill = 5,
             kTopCap = 6 };

const uint8_t* piece(const RangeBar* b, int p) { return b->pieces + wimp::kIconSize * static_cast<size_t>(p); }
int32_t height(const RangeBar* b, int p) { return wimp::word(piece(b, p), 12) - wimp::word(piece(b, p), 4); }

// Piece p over y0..y1 across the bar: a sprite is tiled upwards in steps
// of its height, clipped to the span; a plain filled box is stretched.
Err fill(const RangeBar* b, const DrawRect& r, int p, int32_t y0, int32_t y1) {
  if (y1 <= y0) return Err();
  const uint8_t* icon = piece(b, p);
  const int32_t step = height(b, p);
  if (!(wimp::uword(icon, wimp::kIconFlags) & wimp::kIconSprite) || step <= 0)
    return draw_piece(r, icon, b->bar[0], y0, b->bar[2], y1);
  if (!draw_clip_within(r, b->bar[0], y0, b->bar[2], y1)) return Err();
  Err error;
  // The last tile may overshoot: a span of 100..150 with step 20 starts tiles at 100, 120 and 140,
  // and the clip cuts the last at 150. An error ends the loop without skipping the clip's restore.
  for (int32_t y = y0; y < y1 && !error; y += step) error = draw_piece(r, icon, b->bar[0], y, b->bar[2], y + step);
  draw_clip_restore(r);
  return error;
}

Err draw(const RangeBar* b, const DrawRect& r) {
  QB_TRY(draw_piece(r, piece(b, kBottomCap), b->bar[0], b->box[1], b->bar[2], b->bar[1]));
  QB_TRY(draw_piece(r, piece(b, kTopCap), b->bar[0], b->bar[3], b->bar[2], b->box[3]));
  const int32_t low = std::clamp(b->low, b->bar[1], b->bar[3]), high = std::clamp(b->high, b->bar[1], b->bar[3]);
  if (b->low < b->high) {
    QB_TRY(draw_piece(r, piece(b, kRangeLow), b->bar[0], low, b->bar[2], low + b->low_cap));
    QB_TRY(draw_piece(r, piece(b, kRangeHigh), b->bar[0], high - b->high_cap, b->bar[2], high));
    QB_TRY(fill(b, r, kRangeMiddle, low + b->low_cap, high - b->high_cap));
  }
  // The outer fills come last to cover range ends that stick out of a short range: with 100..110
  // and ends 16 high, the low end reaches 116 and the high end starts at 94.
  QB_TRY(fill(b, r, kLowerFill, b->bar[1], low));
  return fill(b, r, kUpperFill, high, b->bar[3]);
}

Err redraw_strip(RangeBar* b, int32_t y0, int32_t y1) {
  const int32_t box[4] = {b->box[0], std::max(y0, b->box[1]), b->box[2], std::min(y1, b->box[3])};
  if (box[1] >= box[3]) return Err();
  return draw_update(b->window, box, [b](const DrawRect& r) { return draw(b, r); });
}

Err work_y(const RangeBar* b, int32_t screen_y, int32_t* y) {
  int32_t ox = 0, oy = 0;
  QB_TRY(draw_origin(b->window, &ox, &oy));
  *y = screen_y - oy;
  return Err();
}

Err report(RangeBar* b, int32_t y, int32_t buttons) { return b->proc ? b->proc(b->handle, y, y, buttons) : Err(); }

Err end_drag(RangeBar* b, int32_t screen_y) {
  // Cleared first, so the drag is over even if a later step fails, and whichever of the null event
  // and the drag box event comes second reports nothing.
  b->dragging = 0;
  widevent_set_focus(b->window, b->icon, 0);
  int32_t y = 0;
  QB_TRY(work_y(b, screen_y, &y));
  return report(b, y - b->offset, 0);
}

Err on_click(RangeBar* b, WimpEvent* e, int* claimed) {
  *claimed = 1;
  const int32_t buttons = e->word[3];
  int32_t y = 0;
  QB_TRY(work_y(b, e->word[2], &y));
  if (buttons == 1 || buttons == 4) return report(b, y, buttons);
  if (buttons != 16 && buttons != 64) return Err();
  const int32_t half = std::max(0, (b->high - b->low) / 2);
  // Distance from the range's centre to the grabbed point, at most half the range. For 100..180, a
  // grab at 170 gives 30 and one at 300 gives 40. Drags report the pointer less this offset, the
  // wanted centre, while plain clicks report the pointer itself.
  b->offset = std::clamp(y - (b->low + b->high) / 2, -half, half);
  const int32_t x = e->word[1], py = e->word[2];
  // The dragged box is a single point, limited to the range's free travel: with a bar of 0..400, a
  // range of 100..180 and the pointer at 500, it may go from 400 to 720.
  const int32_t block[10] = {b->window, 7, x, py, x, py, x, py + (b->bar[1] - b->low), x, py + (b->bar[3] - b->high)};
  QB_TRY(wimp_drag_box(block));
  b->dragging = 1;
  widevent_set_focus(b->window, b->icon, 1);
  return Err();
}

Err rangebar_handler(WimpEvent* e, void* handle, int* claimed) {
  auto* b = static_cast<RangeBar*>(handle);
  switch (e->word[0]) {
    case wimp::kRedrawWindow:
      *claimed = 1;
      return draw(b, draw_rect_of_event(e));
    case wimp::kMouseClick:
      return on_click(b, e, claimed);
    case wimp::kNull: {
      if (!b->dragging) return Err();
      int32_t ptr[5], y = 0;
      QB_TRY(wimp_get_pointer_info(ptr));
      // No button is down any more, so the drag ends here without waiting for the drag box event.
      if (ptr[2] == 0) return end_drag(b, ptr[1]);
      QB_TRY(work_y(b, ptr[1], &y));
      return report(b, y - b->offset, ptr[2]);
    }
    case wimp::kUserDragBox:
      if (!b->dragging) return Err();
      *claimed = 1;
      return end_drag(b, e->word[2]);
    default:
      return Err();
  }
}

}  // namespace

Err rangebar_create(RangeBar* b, WindowHandle window, int32_t icon, const uint8_t* pieces, RangeBarProc proc,
                    void* handle, int32_t low, int32_t high, int32_t reason) {
  *b = RangeBar{};
  // The pointer is kept, not the icons, so the array must outlive the bar.
  b->pieces = pieces;
  b->window = window;
  b->icon = icon;
  b->proc = proc;
  b->handle = handle;
  QB_TRY(widevent_register(window, icon, rangebar_handler, b));
  uint32_t flags = 0;
  QB_TRY(draw_icon_box(window, icon, b->box, &flags));
  std::copy(b->box, b->box + 4, b->bar);
  // A box of 0..400 with caps of 20 and a border gives a bar of 22..378. The box must be tall
  // enough for both caps, as the clamps need bar[1] <= bar[3].
  b->bar[1] += height(b, kBottomCap);
  b->bar[3] -= height(b, kTopCap);
  if (flags & wimp::kIconBorder) {
    b->bar[0] += 2;
    b->bar[1] += 2;
    b->bar[2] -= 2;
    b->bar[3] -= 2;
  }
  b->low_cap = height(b, kRangeLow);
  b->high_cap = height(b, kRangeHigh);
  // The range is set before the bar is drawn, so that it is drawn once.
  b->low = std::clamp(low, b->bar[1], b->bar[3]);
  b->high = std::clamp(high, b->bar[1], b->bar[3]);
  (void)reason;
  return redraw_strip(b, b->box[1], b->box[3]);
}

Err rangebar_set(RangeBar* b, int32_t low, int32_t high, int32_t) {
  low = std::clamp(low, b->bar[1], b->bar[3]);
  high = std::clamp(high, b->bar[1], b->bar[3]);
  const bool was_empty = b->low >= b->high;
  int32_t lo_a = std::min(b->low, low), lo_b = std::max(b->low, low);
  int32_t hi_c = std::min(b->high, high), hi_d = std::max(b->high, high);
  b->low = low;
  b->high = high;
  // The strips below cover what moved only between two ranges that both
  // show; to or from an empty range the whole bar changes.
  if (was_empty || low >= high) return redraw_strip(b, b->box[1], b->box[3]);
  // When the ranges do not overlap, the swap makes the strips follow the old and new places:
  // 100..140 moving to 300..340 with ends of 16 repaints 100..156 and 284..340.
  if (lo_b > hi_c) std::swap(lo_b, hi_c);
  if (lo_a < lo_b) QB_TRY(redraw_strip(b, lo_a, lo_b + b->low_cap));
  if (hi_d > hi_c) QB_TRY(redraw_strip(b, hi_c - b->high_cap, hi_d));
  return Err();
}

// Gives the clamped positions, which may differ from those last passed to rangebar_set.
void rangebar_get(const RangeBar* b, int32_t* low, int32_t* high) {
  *low = b->low;
  *high = b->high;
}

// Later null and drag box events are then ignored, so the callback gets no closing report with
// buttons 0.
void rangebar_cancel_drag(RangeBar* b) { b->dragging = 0; }
