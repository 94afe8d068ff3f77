/*
 * Keeps an up/down number and a slider showing one value, whichever of them the user changes. Each
 * half's callback sets the other with reason -1, which keeps that set from calling back, and then
 * passes the change to the owner. The slider counts from 0, so its position is the value less the
 * minimum.
 */
#include <algorithm>

#include "desktop/widgets/slider.h"

namespace {

// A change typed or stepped in the number moves the slider (silently).
Err number_changed(void* handle, int32_t value, int32_t reason) {
  auto* p = static_cast<SliderNumber*>(handle);
  // The difference is taken in 64 bits because value less minimum can overflow 32.
  QB_TRY(slider_set(&p->slider, static_cast<int32_t>(int64_t{value} - p->minimum), p->slider.range, -1));
  return reason != -1 && p->proc ? p->proc(p->handle, value, reason) : Err();
}

// A slider move sets the number (silently).
Err slider_moved(void* handle, int32_t position, int32_t range, int32_t reason) {
  auto* p = static_cast<SliderNumber*>(handle);
  const int64_t span = int64_t{p->maximum} - p->minimum;
  // With limits 10 and 60 the range is 50, and position 20 gives 10 + 50 * 20 / 50 = 30. The
  // scaling matters when the span exceeds the slider's range, as span_of can cause.
  const int64_t value = p->minimum + (range != 0 ? span * position / range : 0);
  const int32_t v = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
  QB_TRY(widupdown_set(&p->number, v, -1));
  return reason != -1 && p->proc ? p->proc(p->handle, p->number.current, reason) : Err();
}

// Limits of -2000000000 and 2000000000 are 4000000000 apart, which is held to INT32_MAX; a maximum
// below the minimum gives 0.
int32_t span_of(int32_t minimum, int32_t maximum) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{maximum} - minimum, 0, INT32_MAX));
}

}  // namespace

Err slidernum_create(SliderNumber* p, WindowHandle window, const int32_t icons[4], const uint8_t* pieces,
                     const CaretRing& ring, SliderNumberProc proc, void* handle, int32_t value, int32_t minimum,
                     int32_t maximum, int32_t reason) {
  p->minimum = minimum;
  p->maximum = maximum;
  p->proc = nullptr;  // nothing reaches the owner until both halves exist
  p->handle = handle;
  QB_TRY(widupdown_create(&p->number, window, icons[2], icons[0], icons[1], ring, number_changed, p, value, minimum,
                          maximum, -1));
  // The number is made first, as the slider starts from the value the number holds.
  QB_TRY(slider_create(&p->slider, window, icons[3], pieces, slider_moved, p,
                       static_cast<int32_t>(int64_t{p->number.current} - minimum), span_of(minimum, maximum), -1));
  p->proc = proc;
  return reason != -1 && proc ? proc(handle, p->number.current, reason) : Err();
}

// The slider follows number.current rather than the argument, so both halves agree on what the
// number accepted.
Err slidernum_set(SliderNumber* p, int32_t value, int32_t reason) {
  QB_TRY(widupdown_set(&p->number, value, -1));
  QB_TRY(slider_set(&p->slider, static_cast<int32_t>(int64_t{p->number.current} - p->minimum), p->slider.range, -1));
  return reason != -1 && p->proc ? p->proc(p->handle, p->number.current, reason) : Err();
}

Err slidernum_read(SliderNumber* p, int32_t* value) { return widupdown_read(&p->number, value); }
