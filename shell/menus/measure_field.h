// Measurement fields: a writable, indirected text icon (optionally with up
// and down arrows) that holds a length in millipoints and shows it in a
// unit of length.  The user may type a number followed by a unit name; the
// field then switches to that unit.  The value shown is rounded to two
// decimals, halves up, and written as "%g" followed by the unit's name.
//
// Reading: a number at the start of the text (C locale) times the unit's
// millipoints, limited to minimum..maximum and cut toward zero.  Text after
// the number that is no unit name (compared without case, spaces around it
// ignored) sounds the bell and keeps the unit.  "nan" is no number: the
// bell sounds and the value stays.  Infinities are limited like any other
// number.
//
// Also the readers of the zoom dialogue: a percentage limited to 1..999.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

// A row of a unit table; a table ends with a row whose name is empty.
struct MeasureUnit {
  const char* name;
  double millipoints;
};
// "cm", "mm", "in", "pt" in the order of the choices' unit index.
extern const MeasureUnit kMeasureUnits[5];

// Called with (handle, value, notify) on every change made with notify not -1.
using MeasureProc = Err (*)(void* handle, int32_t value, int32_t notify);

struct MeasureField {
  WindowHandle window = 0;
  int32_t icon = -1, up_icon = -1, down_icon = -1;
  int32_t value = 0x20000000;
  int32_t minimum = 0, maximum = 0;
  int unit = 0;
  const MeasureUnit* units = kMeasureUnits;
  MeasureProc proc = nullptr;
  void* handle = nullptr;
};

// 0 when the typed text, less spaces before and after it, equals the name
// without regard to case; else the difference of the first unequal bytes.
int unit_name_compare(const char* text, const char* name);

// The text shown for a value: "%g%s" of floor((f / 2 + value x 100) / f) /
// 100 and the unit's name, f the unit's millipoints.  Cut to `size`.
void measure_format(int32_t value, const MeasureUnit& unit, char* out, size_t size);

// What a field's text says, without touching any window.
struct MeasureParse {
  bool has_number = false;  // a number was read (never NaN)
  bool bell = false;        // text remained that names no unit, or NaN
  int unit = 0;             // the unit to use from now on
  int32_t value = 0;        // the new value when has_number, else the old one
};
MeasureParse measure_parse(const char* text, const MeasureUnit* units, int unit, int32_t value, int32_t minimum,
                           int32_t maximum);

// Registers the handler on the text icon and the arrows that exist (-1 for
// none), then sets the value.  "NotIndir" when the text icon is not
// indirected.  The record must stay where it is while the window lives.
Err measure_field_create(MeasureField* f, WindowHandle window, int32_t icon, int32_t up_icon, int32_t down_icon,
                         MeasureProc proc, void* handle, int32_t value, int32_t minimum, int32_t maximum, int unit,
                         const MeasureUnit* units, int32_t notify);
// Limits, stores and shows the value; the callback's error wins over the
// display's.  notify -1 calls nobody.
Err measure_field_set(MeasureField* f, int32_t value, int32_t notify);
// Reads the icon's text (see above); shows the value again (notify 0) when
// no number was read or the value changed.
Err measure_field_read(MeasureField* f, int32_t* value);

// Zoom percentages: limited to 1..maximum (at most 999).
constexpr int32_t kZoomMaximum = 999;
int32_t zoom_limit(int64_t value, int32_t maximum);
// The leading decimal digits of the text (spaces before them skipped, an
// optional sign), limited; no digits keep `current`.  Digits beyond 64
// bits saturate before the limit.
int32_t zoom_read_text(const char* text, int32_t current, int32_t maximum);

}  // namespace qb::shell
