/*
 * Converts lengths between millipoints and text, and keeps a field in a window in step with what
 * is typed and clicked. measure_field_create fills the shared MeasureField record and registers
 * one handler for the text icon and its arrows. On a click or Return the handler reads the text
 * through measure_parse, and a new value passes through measure_field_set, which limits, stores
 * and shows it and then calls the callback. The zoom functions at the end use none of this and
 * work on whole percentages.
 */
#include "shell/menus/measure_field.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/core/wimp_calls.h"
#include "desktop/widgets/widevent.h"
#include "desktop/widgets/widget_draw.h"
#include "host/text/c_locale.h"
#include "shell/app/app_hooks.h"
#include "shell/app/choices.h"
#include "shell/layer.h"

namespace qb::shell {

// measure_parse looks for the empty name to find the end of a table, so the last row must stay
// last.
const MeasureUnit kMeasureUnits[5] = {{"cm", kChoiceUnitMillipoints[kUnitCm]},
                                      {"mm", kChoiceUnitMillipoints[kUnitMm]},
                                      {"in", kChoiceUnitMillipoints[kUnitIn]},
                                      {"pt", kChoiceUnitMillipoints[kUnitPt]},
                                      {"", 0}};

namespace {

// Both limits are tested before the cast, because converting a double outside the range of int32_t
// is undefined. Between them 1.9 becomes 1 and -1.9 becomes -1.
int32_t limit(double v, int32_t minimum, int32_t maximum) {
  if (!(v >= minimum)) return minimum;  // also -inf
  if (v > maximum) return maximum;
  return static_cast<int32_t>(v);  // toward zero
}

Err field_handler(WimpEvent* e, void* handle, int* claimed) {
  auto* f = static_cast<MeasureField*>(handle);
  if (e->word[0] == wimp::kMouseClick && e->word[4] == f->window) {
    const int32_t icon = e->word[5];
    // The tests for >= 0 keep a click on no icon, which arrives as -1, from matching an arrow that
    // does not exist and is -1 as well.
    int sign = icon == f->up_icon && f->up_icon >= 0 ? 1 : (icon == f->down_icon && f->down_icon >= 0 ? -1 : 0);
    if (!sign) return Err();
    if (e->word[3] == 1) sign = -sign;  // Adjust
    *claimed = 1;
    int32_t value = 0;
    // Takes over text typed since the last read, so the step starts from what the user sees and in
    // the unit just typed: after "3 in" the up arrow leads to 4 in, limits permitting.
    QB_TRY(measure_field_read(f, &value));
    const int64_t step = static_cast<int64_t>(f->units[f->unit].millipoints);
    // Added in 64 bits so that a step from near either end of int32_t cannot overflow before it is
    // limited.
    const int64_t sum = int64_t{f->value} + sign * step;
    return measure_field_set(f, sum > f->maximum ? f->maximum : sum < f->minimum ? f->minimum : int32_t(sum), 0);
  }
  if (e->word[0] == wimp::kKeyPressed && e->word[1] == f->window && e->word[2] == f->icon && e->word[7] == 13) {
    // Return reads the text again and is left for the dialogue.
    int32_t value = 0;
    return measure_field_read(f, &value);
  }
  return Err();
}

}  // namespace

int unit_name_compare(const char* text, const char* name) {
  while (*text == ' ') ++text;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') --n;
  for (size_t i = 0;; ++i) {
    // Past its trimmed end the text reads as 0, like the name's terminator: " CM " equals "cm",
    // while "c" differs from it at the second letter.
    const int a = i < n ? std::tolower(static_cast<unsigned char>(text[i])) : 0;
    const int b = std::tolower(static_cast<unsigned char>(name[i]));
    if (a != b || a == 0) return a - b;
  }
}

void measure_format(int32_t value, const MeasureUnit& unit, char* out, size_t size) {
  const double f = unit.millipoints;
  // Half a unit is added before the floor, which rounds to hundredths. With 1000 millipoints to
  // the unit, 1255 gives (500 + 125500) / 1000 = 126, shown as 1.26, and 1254 gives 125.9, cut to
  // 1.25. The sum is made in double, so value times 100 cannot overflow.
  const double shown = std::floor((f / 2 + double(value) * 100) / f) / 100;
  // Keeps the decimal sign a point in any locale, as measure_parse reads it back in the C locale
  // too.
  CLocaleScope c_locale;
  std::snprintf(out, size, "%g%s", shown, unit.name);
}

MeasureParse measure_parse(const char* text, const MeasureUnit* units, int unit, int32_t value, int32_t minimum,
                           int32_t maximum) {
  MeasureParse r;
  r.unit = unit;
  r.value = value;
  if (!text) text = "";
  double number = 0;
  char* end = nullptr;
  {
    CLocaleScope c_locale;
    number = std::strtod(text, &end);
  }
  // When strtod reads no number it leaves end at the start, so the whole text is then tried as a
  // unit: "mm" alone switches the unit and keeps the value.
  r.has_number = end != text;
  // strtod accepts "nan", and limit would turn it into the minimum.
  if (r.has_number && std::isnan(number)) {
    r.has_number = false;  // "nan" is no length
    r.bell = true;
  }
  const char* rest = end;
  const char* p = rest;
  while (*p == ' ') ++p;
  if (*p) {
    bool found = false;
    for (int i = 0; units[i].name[0]; ++i)
      if (unit_name_compare(rest, units[i].name) == 0) {
        r.unit = i;
        found = true;
        break;
      }
    if (!found) r.bell = true;
  }
  // Done after the unit is settled, so the typed unit applies and not the old one. "2.5" with a
  // unit of 1000 millipoints gives 2500 before the limits.
  if (r.has_number) r.value = limit(number * units[r.unit].millipoints, minimum, maximum);
  return r;
}

Err measure_field_create(MeasureField* f, WindowHandle window, int32_t icon, int32_t up_icon, int32_t down_icon,
                         MeasureProc proc, void* handle, int32_t value, int32_t minimum, int32_t maximum, int unit,
                         const MeasureUnit* units, int32_t notify) {
  for (int32_t i : {icon, up_icon, down_icon})
    if (i >= 0) QB_TRY(widevent_register(window, i, field_handler, f));
  int32_t box[4];
  uint32_t flags = 0;
  if (draw_icon_box(window, icon, box, &flags) || !(flags & wimp::kIconIndirected))
    return err_make(1, "NotIndir:widuud: Text icon must be indirected", "widuud");
  *f = MeasureField{window, icon, up_icon, down_icon, 0x20000000, minimum, maximum, unit, units, proc, handle};
  // The first value takes the same way as later ones, so it is limited, shown and, unless notify
  // is -1, reported.
  return measure_field_set(f, value, notify);
}

Err measure_field_set(MeasureField* f, int32_t value, int32_t notify) {
  if (value < f->minimum) value = f->minimum;
  if (value > f->maximum) value = f->maximum;
  // Stored before the callback runs, so a callback that looks at the record finds the new value.
  f->value = value;
  char text[64];
  measure_format(value, f->units[f->unit], text, sizeof text);
  // The error is held back so that the callback still hears of the value when the icon could not
  // be written.
  const Err shown = window_set_icon_text(f->window, f->icon, text);
  if (notify != -1 && f->proc) QB_TRY(f->proc(f->handle, value, notify));
  return shown;
}

Err measure_field_read(MeasureField* f, int32_t* value) {
  const MeasureParse r =
      measure_parse(wimp_get_icon_text(f->window, f->icon), f->units, f->unit, f->value, f->minimum, f->maximum);
  if (r.bell && app_hooks().beep) app_hooks().beep();
  // Must be set before measure_field_set, which formats the text in the field's unit.
  f->unit = r.unit;
  // A number that comes to the stored value leaves the text as typed and calls nobody.
  if (!r.has_number || r.value != f->value) QB_TRY(measure_field_set(f, r.value, 0));
  *value = f->value;
  return Err();
}

int32_t zoom_limit(int64_t value, int32_t maximum) {
  // The maximum is itself brought into 1 to 999 first: 1200 with a maximum of 2000 gives 999, and
  // 5 with a maximum of 0 gives 1.
  if (maximum > kZoomMaximum) maximum = kZoomMaximum;
  if (maximum < 1) maximum = 1;
  return value < 1 ? 1 : value > maximum ? maximum : static_cast<int32_t>(value);
}

int32_t zoom_read_text(const char* text, int32_t current, int32_t maximum) {
  if (!text) return zoom_limit(current, maximum);
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*p))) return zoom_limit(current, maximum);
  int64_t v = 0;
  // Further digits are passed over once v is close to overflowing; it is then far above any
  // maximum. What follows the digits is ignored, so "150%" gives 150, and "-5" is raised to 1.
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
    if (v < INT64_MAX / 10 - 10) v = v * 10 + (*p - '0');
  return zoom_limit(negative ? -v : v, maximum);
}

}  // namespace qb::shell
