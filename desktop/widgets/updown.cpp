/*
 * Keeps a number icon's text, its stored value and its owner in step. Clicks and keys reach the
 * two handlers, which first read the icon, so that a number typed since the last event becomes the
 * current value, and only then step it or move the caret. Reading passes a changed value to the
 * set function, which clamps it, writes the text, stores it and calls the owner, in that order. A
 * single arrow click can therefore call the owner twice, once for the typed number and once for
 * the step. The zoom box at the end is separate and works on its owner's scale directly.
 */
#include "desktop/widgets/updown.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/core/caret.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/widgets/widevent.h"
#include "desktop/widgets/widget_draw.h"
#include "host/text/c_locale.h"

namespace {

constexpr int32_t kKeyReturn = 13, kKeyTab = 0x18A, kKeyShiftTab = 0x19A, kKeyDown = 0x18E, kKeyUp = 0x18F;

// An icon whose details cannot be fetched counts as not indirected, so creation then fails with
// "NotIndir".
bool indirected(WindowHandle window, int32_t icon) {
  int32_t box[4];
  uint32_t flags = 0;
  return !draw_icon_box(window, icon, box, &flags) && (flags & wimp::kIconIndirected);
}

// Registers the icons that are not negative.
Err register_icons(WindowHandle window, const int32_t* icons, IconHandler handler, void* handle) {
  for (int i = 0; i < 3; ++i)
    if (icons[i] >= 0) QB_TRY(widevent_register(window, icons[i], handler, handle));
  return Err();
}

// The caret to the next (forward) or previous icon of the ring, at the end
// of its text; false when there is no target.
bool move_caret(WindowHandle window, int32_t self, const CaretRing& r, bool forward, Err* error) {
  // The end of the ring is tested before the neighbour, so `next` is not used on the last icon nor
  // `previous` on the first. A ring of one icon leads back to itself.
  const int32_t target = forward ? (self == r.last ? r.first : r.next) : (self == r.first ? r.last : r.previous);
  if (target < 0) return false;
  *error = wimp_set_caret_position(window, target, 0x10000000, 0, -1, -1);
  return true;
}

// Which way a key moves the caret: 1 forward, -1 back, 0 not at all.
int key_direction(int32_t key) {
  if (key == kKeyReturn || key == kKeyTab || key == kKeyDown) return 1;
  if (key == kKeyUp || key == kKeyShiftTab) return -1;
  return 0;
}

// The arrow's step sign: +1 for the up icon, -1 for the down one, reversed
// by Adjust (1, or 256 as a click of a click-type button may come); 0 for
// other icons.
int arrow_sign(const WimpEvent* e, int32_t up, int32_t down) {
  const int32_t icon = e->word[5];
  // An arrow that is absent is -1, and a click outside any icon can carry -1 too; the >= 0 tests
  // keep the two from matching.
  int sign = icon == up && up >= 0 ? 1 : (icon == down && down >= 0 ? -1 : 0);
  return e->word[3] == 1 || e->word[3] == 256 ? -sign : sign;
}

CaretRing ring_of(int32_t first, int32_t previous, int32_t next, int32_t last) { return {first, previous, next, last}; }

Err dupdown_handler(WimpEvent* e, void* handle, int* claimed) {
  auto* d = static_cast<DUpDown*>(handle);
  if (e->word[0] == wimp::kMouseClick && e->word[4] == d->window) {
    const int sign = arrow_sign(e, d->up_icon, d->down_icon);
    if (!sign) return Err();
    *claimed = 1;
    double value = 0;
    // Takes in typed text before stepping: with 5 current, "8" typed and a step of 1, the up arrow
    // sets 8 and then 9, and the owner hears of both.
    QB_TRY(widdupdown_read(d, &value));
    return widdupdown_set(d, fp_add_clamped(d->current, sign * d->step, d->minimum, d->maximum), d->step, 0);
  }
  if (e->word[0] == wimp::kKeyPressed && e->word[1] == d->window && e->word[2] == d->text_icon) {
    const int direction = key_direction(e->word[7]);
    if (!direction) return Err();
    double value = 0;
    QB_TRY(widdupdown_read(d, &value));
    Err error;
    // The result is ignored, so Tab and the arrow keys are claimed even when the ring has no
    // target; updown_handler claims a key only if the caret moved.
    move_caret(d->window, d->text_icon, ring_of(d->first, d->previous, d->next, d->last), direction > 0, &error);
    if (e->word[7] != kKeyReturn) *claimed = 1;
    return error;
  }
  return Err();
}

Err updown_handler(WimpEvent* e, void* handle, int* claimed) {
  auto* u = static_cast<UpDown*>(handle);
  if (e->word[0] == wimp::kMouseClick && e->word[4] == u->window) {
    const int sign = arrow_sign(e, u->up_icon, u->down_icon);
    if (!sign) return Err();
    *claimed = 1;
    int32_t value = 0;
    QB_TRY(widupdown_read(u, &value));
    // Added in 64 bits because the current value may already be at the end of the 32-bit range,
    // where an int32 sum would overflow.
    const int64_t stepped = int64_t{u->current} + sign;
    return widupdown_set(u, static_cast<int32_t>(stepped > INT32_MAX ? INT32_MAX : stepped < INT32_MIN ? INT32_MIN : stepped), 0);
  }
  if (e->word[0] == wimp::kKeyPressed && e->word[1] == u->window && e->word[2] == u->text_icon) {
    const int direction = key_direction(e->word[7]);
    if (!direction) return Err();
    int32_t value = 0;
    QB_TRY(widupdown_read(u, &value));
    Err error;
    if (move_caret(u->window, u->text_icon, ring_of(u->first, u->previous, u->next, u->last), direction > 0, &error))
      *claimed = 1;
    return error;
  }
  return Err();
}

// The integer clamp, compared in doubles: the minimum first, then the maximum.
int32_t clamp_int(double v, int32_t minimum, int32_t maximum) {
  // A double holds every int32 exactly, so nothing is lost on the way through. Should the limits
  // be crossed, the maximum wins.
  if (v < minimum) v = minimum;
  if (v > maximum) v = maximum;
  return static_cast<int32_t>(v);
}

}  // namespace

double fp_add_clamped(double value, double increment, double minimum, double maximum) {
  const double sum = value + increment;
  // Tested first because a NaN would pass both comparisons below and be returned. Callers that
  // pass an increment of 0 use the function as a plain clamp.
  if (!std::isfinite(sum)) return increment >= 0 ? maximum : minimum;
  if (sum < minimum) return minimum;
  if (sum > maximum) return maximum;
  return sum;
}

double fp_strtod_guarded(const char* text, const char** end) {
  CLocaleScope c_locale;
  char* stop = nullptr;
  // strtod sets errno only on failure and never clears it, so an old ERANGE would be mistaken for
  // this call's.
  errno = 0;
  const double v = std::strtod(text, &stop);
  // Underflow may report ERANGE too; the infinity test lets it through with the tiny result strtod
  // gave. For overflow the end is found by hand: "1e999kg" stops at "kg".
  if (errno == ERANGE && std::isinf(v)) {
    const char* p = text;
    while (*p == ' ') ++p;
    const bool negative = *p == '-';
    while (*p && std::strchr("0123456789+-.eE", *p)) ++p;
    if (end) *end = p;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (end) *end = stop;
  return v;
}

Err widdupdown_create(DUpDown* d, WindowHandle window, int32_t text_icon, int32_t up_icon, int32_t down_icon,
                      const CaretRing& ring, DUpDownProc proc, void* handle, double value, double minimum,
                      double maximum, double step, int32_t reason) {
  const int32_t icons[3] = {text_icon, up_icon, down_icon};
  // The icons are registered with `d` itself as the handle, so it must stay at this address for as
  // long as they can receive events.
  QB_TRY(register_icons(window, icons, dupdown_handler, d));
  if (!indirected(window, text_icon)) return err_make(1, "NotIndir:widdupdown: Text icon must be indirected", "widdupdown");
  *d = DUpDown{window, text_icon, up_icon, down_icon, ring.first, ring.previous, ring.next, ring.last,
               536870912.0, minimum, maximum, step, proc, handle};
  return widdupdown_set(d, value, step, reason);
}

Err widdupdown_set(DUpDown* d, double value, double step, int32_t reason) {
  d->step = step;
  value = fp_add_clamped(value, 0, d->minimum, d->maximum);
  char text[64];
  {
    CLocaleScope c_locale;
    std::snprintf(text, sizeof text, "%g", value);
  }
  // Written even when the value has not changed, because widdupdown_read relies on it to replace
  // unusable text: "abc" with 0 current becomes "0" again.
  QB_TRY(window_set_icon_text(d->window, d->text_icon, text));
  if (value == d->current) return Err();
  d->current = value;
  // The value is stored before the owner is called, so the owner can already see it in `current`.
  // A reason of -1 sets without calling.
  return reason != -1 && d->proc ? d->proc(d->handle, value, reason) : Err();
}

Err widdupdown_read(DUpDown* d, double* value) {
  const char* text = wimp_get_icon_text(d->window, d->text_icon);
  const char* end = nullptr;
  double v = text && *text ? fp_strtod_guarded(text, &end) : 0;
  // Trailing characters spoil the whole number: "12x" counts as 0 and is then clamped, giving 1
  // when the minimum is 1.
  if (!text || end == text || (end && *end)) v = 0;  // not wholly a number
  v = fp_add_clamped(v, 0, d->minimum, d->maximum);
  if (v != d->current || !text || end == text || (end && *end)) QB_TRY(widdupdown_set(d, v, d->step, 0));
  *value = d->current;
  return Err();
}

Err widupdown_create(UpDown* u, WindowHandle window, int32_t text_icon, int32_t up_icon, int32_t down_icon,
                     const CaretRing& ring, UpDownProc proc, void* handle, int32_t value, int32_t minimum,
                     int32_t maximum, int32_t reason) {
  const int32_t icons[3] = {text_icon, up_icon, down_icon};
  QB_TRY(register_icons(window, icons, updown_handler, u));
  if (!indirected(window, text_icon)) return err_make(1, "NotIndir:widupdown: Text icon must be indirected", "widupdown");
  *u = UpDown{window, text_icon, up_icon, down_icon, ring.first, ring.previous, ring.next, ring.last,
              0x20000000, minimum, maximum, proc, handle};
  return widupdown_set(u, value, reason);
}

Err widupdown_set(UpDown* u, int32_t value, int32_t reason) {
  value = clamp_int(value, u->minimum, u->maximum);
  if (value == u->current) return Err();
  char text[16];
  // The longest text, "-2147483648", takes 12 bytes with its terminator.
  std::snprintf(text, sizeof text, "%d", value);
  QB_TRY(window_set_icon_text(u->window, u->text_icon, text));
  u->current = value;
  int32_t caret[6];
  // Only a caret already in this icon is placed again, at the position it had, after the text
  // under it changed; a caret elsewhere is left alone.
  if (!wimp_get_caret_position(caret) && caret[0] == u->window && caret[1] == u->text_icon)
    QB_TRY(wimp_set_caret_position(u->window, u->text_icon, caret[2], caret[3], caret[4], -1));
  QB_TRY(wimp_set_icon_state(u->window, u->text_icon, 0, 0));
  return reason != -1 && u->proc ? u->proc(u->handle, value, reason) : Err();
}

Err widupdown_read(UpDown* u, int32_t* value) {
  const char* text = wimp_get_icon_text(u->window, u->text_icon);
  long long v = 0;
  if (text) {
    CLocaleScope c_locale;
    errno = 0;
    char* end = nullptr;
    v = std::strtoll(text, &end, 10);  // saturates beyond 64 bits
    // Unlike the double variant, digits followed by other characters still count, so "12x" reads
    // as 12. Missing text or text without digits gives 0.
    if (end == text) v = 0;
  }
  const double wide = v > INT32_MAX ? double{INT32_MAX} : v < INT32_MIN ? double{INT32_MIN} : static_cast<double>(v);
  const int32_t clamped = clamp_int(wide, u->minimum, u->maximum);
  // Text that reads as the current value stays as typed: "07" is not rewritten while 7 is current.
  if (clamped != u->current) QB_TRY(widupdown_set(u, clamped, 0));
  *value = u->current;
  return Err();
}

Err zoombox_apply(ZoomBox* box, int close) {
  const char* text = wimp_get_icon_text(box->window, 3);
  // Reading stops at the first character that is not part of the number, so "150%" gives 150; no
  // number gives 0, which becomes 1.
  const long long typed = text ? std::strtoll(text, nullptr, 10) : 0;
  int32_t scale = typed < 1 ? 1 : typed > box->maximum ? box->maximum : static_cast<int32_t>(typed);
  // Needed when the maximum itself is below 1, as the default 0 is: typing 5 then gives 0 above
  // and 1 here.
  if (scale < 1) scale = 1;
  if (box->scale) *box->scale = scale;
  // The scale is stored first so the owner can use it, and an error from the owner leaves the menu
  // open.
  if (box->proc) QB_TRY(box->proc(box->handle));
  return close ? shell_services().app_close_menu() : Err();
}
