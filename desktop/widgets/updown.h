// Up/down number icons: a writable, indirected text icon holding a number,
// with two arrow icons that step it, limits that every value is clamped
// to, keys that move the caret to the neighbouring writable icons, and an
// owner callback on every change.
//
//   widdupdown  a double shown with "%g"; arithmetic never traps: a sum
//               that is not finite gives the maximum (increment >= 0) or
//               the minimum
//   widupdown   an int32 shown with "%d"; text beyond 32 bits saturates
//               before it is clamped
//
// Text is read and written in the C locale and cut to the icon's buffer.
// Arrow clicks: the up icon adds a step, the down icon subtracts it, Adjust
// (buttons 1 or 256) reverses them.  Keys in the text icon: Return, Tab and Down move to the
// next icon (the first after the last), Up and Shift+Tab to the previous
// one (the last before the first); a negative target is none.  The double
// variant leaves Return unclaimed so that the dialogue sees it too.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

using DUpDownProc = Err (*)(void* handle, double value, int32_t reason);
using UpDownProc = Err (*)(void* handle, int32_t value, int32_t reason);

struct DUpDown {
  WindowHandle window = 0;
  int32_t text_icon = -1, up_icon = -1, down_icon = -1;
  int32_t first = -1, previous = -1, next = -1, last = -1;
  double current = 536870912.0;  // 2^29: the first setting is always a change
  double minimum = 0, maximum = 0, step = 1;
  DUpDownProc proc = nullptr;
  void* handle = nullptr;
};

struct UpDown {
  WindowHandle window = 0;
  int32_t text_icon = -1, up_icon = -1, down_icon = -1;
  int32_t first = -1, previous = -1, next = -1, last = -1;
  int32_t current = 0x20000000;
  int32_t minimum = 0, maximum = 0;
  UpDownProc proc = nullptr;
  void* handle = nullptr;
};

// Caret targets: first, previous, next, last.
struct CaretRing {
  int32_t first = -1, previous = -1, next = -1, last = -1;
};

// "NotIndir" when the text icon is not indirected.
Err widdupdown_create(DUpDown* d, WindowHandle window, int32_t text_icon, int32_t up_icon, int32_t down_icon,
                      const CaretRing& ring, DUpDownProc proc, void* handle, double value, double minimum,
                      double maximum, double step, int32_t reason);
Err widdupdown_set(DUpDown* d, double value, double step, int32_t reason);
Err widdupdown_read(DUpDown* d, double* value);

Err widupdown_create(UpDown* u, WindowHandle window, int32_t text_icon, int32_t up_icon, int32_t down_icon,
                     const CaretRing& ring, UpDownProc proc, void* handle, int32_t value, int32_t minimum,
                     int32_t maximum, int32_t reason);
// Nothing at all when the clamped value is the current one.
Err widupdown_set(UpDown* u, int32_t value, int32_t reason);
Err widupdown_read(UpDown* u, int32_t* value);

// value + increment within minimum..maximum; a sum that is not finite gives
// the maximum when the increment is not negative, else the minimum.
double fp_add_clamped(double value, double increment, double minimum, double maximum);
// strtod in the C locale; out of range: +-HUGE_VAL, and the end moved past
// every following digit, sign, point, e or E.
double fp_strtod_guarded(const char* text, const char** end);

// The zoom box: its window, whose icon 3 holds the scale typed in per cent,
// the owner's scale and the largest it may be, and who to tell.
struct ZoomBox {
  WindowHandle window = 0;
  int32_t* scale = nullptr;
  int32_t maximum = 0;
  Err (*proc)(void* handle) = nullptr;
  void* handle = nullptr;
};
// Reads the scale (below 1 becomes 1, above the maximum the maximum), tells
// the owner, and closes the open menu when `close` is set.
Err zoombox_apply(ZoomBox* box, int close);
