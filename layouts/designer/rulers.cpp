/*
 * Paints a ruler rectangle by rectangle. Each rectangle of an update, or of a redraw the caller
 * started, is turned into coordinates from the window's origin; a step wide enough for numbering
 * is chosen, the ticks and numbers near the rectangle are plotted, and the pointer's mark goes on
 * top. Digits are plotted by moving the caller's icon blocks, so these must be writable.
 */
#include "layouts/designer/rulers.h"

#include <algorithm>
#include <cstring>

#include "desktop/core/redraw.h"
#include "desktop/core/wimp_calls.h"
#include "host/base/bytes.h"
#include "render/graphics/colours.h"
#include "render/fonts/fontbatch.h"
#include "render/graphics/graphics.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

constexpr int32_t kMajor = 12, kHalf = 8, kTenth = 4;
constexpr int32_t kTickBase = 40, kNumberBase = 20;
// How far a digit's lower-left corner may lie outside the rectangle with the digit still plotted,
// so that digits cut by its left or bottom edge are not lost.
constexpr int32_t kDigitReachLeft = 16, kDigitReachBelow = 24;
constexpr double kCentimetre = 28346.456692913387;

double default_unit() { return kCentimetre; }
double (*g_unit_choice)() = default_unit;

// One rectangle of a pass: the window's origin and the rectangle relative
// to it, in OS units.
struct Pass {
  int32_t ox = 0, oy = 0;
  int32_t left = 0, bottom = 0, right = 0, top = 0;
  uint8_t* digits = nullptr;
};

// The origin is the visible area's top-left corner less the scroll offsets: a left edge of 100
// scrolled by 40 gives 60, so a clip from 120 starts at 60 on the ruler.
Pass pass_of(const RedrawBlock* b, uint8_t* digits) {
  Pass p;
  p.ox = b->box[0] - b->scroll_x;
  p.oy = b->box[3] - b->scroll_y;
  p.left = b->clip[0] - p.ox;
  p.right = b->clip[2] - p.ox;
  p.bottom = b->clip[1] - p.oy;
  p.top = b->clip[3] - p.oy;
  p.digits = digits;
  return p;
}

// Cuts towards zero and stays within 2^30, which leaves room to add the window's origin in 32
// bits.
int32_t to_os(int64_t length, int32_t numerator, int32_t denominator) {
  const int64_t v = denominator ? length * numerator / denominator : 0;
  return int32_t(std::clamp<int64_t>(v, -0x40000000, 0x3FFFFFFF));
}

int32_t digit_width(const uint8_t* d) { return get_le32s(d + 8) - get_le32s(d + 0); }
int32_t digit_height(const uint8_t* d) { return get_le32s(d + 12) - get_le32s(d + 4); }

Err ruler_digit(const Pass& p, int32_t x, int32_t y, int digit) {
  if (!(p.left - kDigitReachLeft <= x && x < p.right && p.bottom - kDigitReachBelow <= y && y < p.top))
    return Err();
  // The block is moved but keeps its size, so digit_width and digit_height stay right afterwards.
  uint8_t* icon = p.digits + digit * kRulerIconSize;
  const int32_t w = get_le32s(icon + 8) - get_le32s(icon + 0);
  const int32_t h = get_le32s(icon + 12) - get_le32s(icon + 4);
  put_le32(icon + 0, uint32_t(x));
  put_le32(icon + 4, uint32_t(y));
  put_le32(icon + 8, uint32_t(x + w));
  put_le32(icon + 12, uint32_t(y + h));
  return wimp_plot_icon(icon);
}

int count_digits(int64_t value) {
  int d = 1;
  while (value >= 10) {
    value /= 10;
    ++d;
  }
  return d;
}

// Digits from the least significant leftwards from `right`.
Err ruler_number(const Pass& p, int32_t right, int32_t y, int64_t value) {
  const int32_t w = digit_width(p.digits);
  int32_t x = right;
  // Runs at least once, so that 0 gets its digit. A negative value would index before the icons;
  // ruler_visible_range never starts below 0.
  do {
    x -= w;
    QB_TRY(ruler_digit(p, x, y, int(value % 10)));
    value /= 10;
  } while (value > 0);
  return Err();
}

void ruler_tick_h(const Pass& p, int32_t x, int32_t length) {
  if (!(p.left <= x && x < p.right)) return;
  bbc_move(p.ox + x, p.oy - kTickBase);
  bbc_draw(p.ox + x, p.oy - kTickBase + length);
}

void ruler_tick_v(const Pass& p, int32_t y, int32_t length) {
  if (!(p.bottom <= y && y < p.top)) return;
  bbc_move(p.ox + kTickBase, p.oy + y);
  bbc_draw(p.ox + kTickBase - length, p.oy + y);
}

// A number is centred on its tick, but never starts before the ruler's
// origin: the "0" at the start stands wholly in view beside the corner.
Err ruler_number_h(const Pass& p, int32_t x, int64_t value) {
  const int d = count_digits(value);
  const int32_t width = d * digit_width(p.digits);
  return ruler_number(p, std::max(x + width / 2, width), -kNumberBase, value);
}

// Held below the top edge: with digits 24 high, the 0 at y = 0 stands from -24 to 0, not from -12
// to 12.
Err ruler_number_v(const Pass& p, int32_t y, int64_t value) {
  const int32_t height = digit_height(p.digits);
  return ruler_number(p, kNumberBase, std::min(y - height / 2, -height), value);
}

// One rectangle of either ruler.
Err draw_rect(const Pass& p, bool horizontal, const RulerScale& scale, int32_t unit) {
  const int32_t num = horizontal ? scale.num_x : scale.num_y;
  const int32_t den = horizontal ? scale.den_x : scale.den_y;
  if (num <= 0 || den <= 0) return Err();
  const RulerSpacing sp = ruler_spacing(unit, num, den);
  int64_t first = 0, end = 0;
  // Vertical ticks count downwards while y grows upwards, so the edges swap and change sign.
  if (horizontal) ruler_visible_range(sp.step, num, den, p.left, p.right, &first, &end);
  else ruler_visible_range(sp.step, num, den, -p.top, -p.bottom, &first, &end);
  wimp_set_colour(7);
  auto tick = [&](int64_t at, int32_t length) {
    // Converted from the origin each time, so rounding does not build up: with step 283464 at
    // 1/4000 a step is 70 OS units, yet tick 10 stands at 708.
    const int32_t os = to_os(at, num, den);
    if (horizontal) ruler_tick_h(p, os, length);
    else ruler_tick_v(p, -os, length);
  };
  auto major = [&](int64_t i) -> Err {
    const int64_t at = i * sp.step;
    tick(at, kMajor);
    const int32_t os = to_os(at, num, den);
    return horizontal ? ruler_number_h(p, os, i * sp.label) : ruler_number_v(p, -os, i * sp.label);
  };
  for (int64_t i = first; i < end; ++i) {
    const int64_t at = i * sp.step;
    QB_TRY(major(i));
    // The fifth tenth is left out, as the half tick stands there.
    if (sp.os >= 80)
      for (int k = 1; k <= 4; ++k) tick(at + k * sp.step / 10, kTenth);
    if (sp.os >= 16) tick(at + sp.step / 2, kHalf);
    if (sp.os >= 80)
      for (int k = 6; k <= 9; ++k) tick(at + k * sp.step / 10, kTenth);
  }
  // The major past the stretch is drawn too, since its centred number may reach back into the
  // rectangle.
  return major(end);
}

Err draw(RedrawBlock* block, bool horizontal, const RulerScale& scale, uint8_t* digits, int32_t unit, bool started,
         int more, int32_t mark) {
  if (!started) QB_TRY(wimp_update_window(block, &more));
  while (more) {
    QB_TRY(draw_rect(pass_of(block, digits), horizontal, scale, unit));
    if (mark != kNoRulerMark) ruler_mark_plot(*block, horizontal, mark);
    QB_TRY(wimp_get_rectangle(block, &more));
  }
  return Err();
}

}  // namespace

// For unit 141732 at 1/4000 a step is 35 OS units, too narrow; one round gives step 1417320, label
// 10 and 354 OS units. A denominator below 1 gives 64, which skips the loop and its division.
RulerSpacing ruler_spacing(int32_t unit, int32_t numerator, int32_t denominator) {
  RulerSpacing s;
  s.step = std::max<int64_t>(unit, 1);
  s.os = denominator > 0 ? s.step * numerator / denominator : 64;
  // Bounded: ten steps of ten reach any 32-bit length.
  for (int n = 0; s.os < 64 && n < 12; ++n) {
    s.step *= 10;
    s.label *= 10;
    s.os = s.step * numerator / denominator;
  }
  return s;
}

// The stretch is widened by 8 OS units at both ends and cut at the origin. From 100 to 200 with
// step 283464 at 1/4000, first is 368000 / 283464 = 1 and end is 832000 / 283464 + 1 = 3.
void ruler_visible_range(int64_t step, int32_t numerator, int32_t denominator, int32_t from, int32_t to,
                         int64_t* first, int64_t* end) {
  if (step < 1 || numerator < 1) {
    *first = *end = 0;
    return;
  }
  *first = (int64_t(std::max(0, from - 8)) * denominator / numerator) / step;
  *end = std::max<int64_t>(((int64_t(to) + 8) * denominator / numerator) / step + 1, *first);
}

Err ruler_draw_horizontal(RedrawBlock* block, const RulerScale& scale, uint8_t* digits, int32_t unit, bool started,
                          int more, int32_t mark) {
  return draw(block, true, scale, digits, unit, started, more, mark);
}

Err ruler_draw_vertical(RedrawBlock* block, const RulerScale& scale, uint8_t* digits, int32_t unit, bool started,
                        int more, int32_t mark) {
  return draw(block, false, scale, digits, unit, started, more, mark);
}

void ruler_mark_plot(const RedrawBlock& block, bool horizontal, int32_t at) {
  fontbatch_flush().ignore();
  colour_set_gcol_action(3, 7);
  graphics().rop_in_context = -1;  // painting may have told the device otherwise
  // On whole pixels, across the ruler's visible area.
  at &= ~1;
  if (horizontal) {
    bbc_plot(4, at, block.box[1]);
    bbc_plot(5, at, block.box[3]);
  } else {
    bbc_plot(4, block.box[0], at);
    bbc_plot(5, block.box[2], at);
  }
  colour_set_gcol_action(0, 0);
  graphics().plot_rop = kRopCopy;
}

// Null puts the centimetre back, so there is a function to call in either case.
void ruler_set_unit_choice(double (*millipoints)()) { g_unit_choice = millipoints ? millipoints : default_unit; }
double ruler_unit_millipoints() { return g_unit_choice(); }

// At 100% a centimetre is 70.87 OS units, giving 283464; the 4000 matches RulerScale's default
// denominators. A zoom below 1 counts as 100. The clamp comes before the cast, which is undefined
// for a double out of range.
int32_t ruler_unit_for_zoom(int32_t zoom_percent) {
  constexpr double kMillipointsPerOs = 400.0;
  const double zoom = zoom_percent > 0 ? zoom_percent / 100.0 : 1.0;
  const double unit = ruler_unit_millipoints() / kMillipointsPerOs * zoom * 4000.0;
  return int32_t(std::clamp(unit, 1.0, 2147483647.0));
}

}  // namespace qb::layouts
