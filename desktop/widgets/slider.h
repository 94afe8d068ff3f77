// Sliders and the range bar: a value bar drawn inside one icon out of
// picture pieces (template icons of "Sliders"), bound to the icon through
// widevent, turning clicks and drags into values for an owner callback.
//
//   horizontal slider  pieces: left cap, filled part, knob, empty part, right cap
//   vertical slider    pieces: bottom cap, lower part, knob, upper part, top cap
//   range bar          pieces: bottom cap, lower fill, range bottom cap, range
//                      middle, range top cap, upper fill, top cap
//
// The track is the icon less the two caps; the knob's centre travels from
// start (track start + half the knob) over length (track length - knob)
// and its low edge is aligned down to a whole pixel.  A track no longer
// than its knob has no travel: the knob stays at the start, value 0.
// Positions map to values through 64-bit products: the vertical slider
// rounds to the nearest value, the horizontal one truncates.
//
// A drag of the knob holds the widevent focus (null events and the drag's
// end) until it ends or the owner cancels it; cancelling only forgets it.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "desktop/widgets/updown.h"
#include "host/base/error.h"

using SliderProc = Err (*)(void* handle, int32_t value, int32_t range, int32_t reason);

struct Slider {
  const uint8_t* pieces = nullptr;  // 5 icon blocks
  WindowHandle window = 0;
  int32_t icon = -1;
  bool vertical = false;
  int32_t box[4] = {};    // the icon
  int32_t track[4] = {};
  int32_t knob[4] = {};   // as last drawn
  int32_t offset = 0;
  int32_t start = 0, length = 0;
  int32_t centre = 0x40000000;  // not drawn yet
  int32_t value = 0, range = 0;
  int dragging = 0;
  SliderProc proc = nullptr;
  void* handle = nullptr;
};

Err slider_create(Slider* s, WindowHandle window, int32_t icon, const uint8_t* pieces, SliderProc proc, void* handle,
                  int32_t value, int32_t range, int32_t reason);
Err vslider_create(Slider* s, WindowHandle window, int32_t icon, const uint8_t* pieces, SliderProc proc,
                   void* handle, int32_t value, int32_t range, int32_t reason);
// Clamps (range 0: not at all) and stores; moves the knob, redrawing the
// span of the old and new knob; calls the owner unless reason is -1.
Err slider_set(Slider* s, int32_t value, int32_t range, int32_t reason);
inline Err vslider_set(Slider* s, int32_t value, int32_t range, int32_t reason) {
  return slider_set(s, value, range, reason);
}
// The icon was given another box: the slider takes it, its value kept, and
// is drawn in it (the caller has the place it left drawn again).  Nothing
// when the box is the same.
Err slider_refit(Slider* s);
void slider_get(const Slider* s, int32_t* value, int32_t* range);
inline void vslider_get(const Slider* s, int32_t* value, int32_t* range) { slider_get(s, value, range); }
void slider_cancel_drag(Slider* s);
inline void vslider_cancel_drag(Slider* s) { slider_cancel_drag(s); }
// The value for a position of the knob's centre on the slider's axis
// (work-area OS units).
int32_t slider_value_at(const Slider* s, int32_t position);

using RangeBarProc = Err (*)(void* handle, int32_t low, int32_t high, int32_t reason);

struct RangeBar {
  const uint8_t* pieces = nullptr;  // 7 icon blocks
  WindowHandle window = 0;
  int32_t icon = -1;
  int32_t box[4] = {};  // the icon
  int32_t bar[4] = {};  // the icon less the caps (and 2 units in with a border)
  int32_t low = 0x10000000, high = static_cast<int32_t>(0xF0000000u);  // none
  int32_t low_cap = 0, high_cap = 0;
  int32_t offset = 0;
  int dragging = 0;
  RangeBarProc proc = nullptr;
  void* handle = nullptr;
};

Err rangebar_create(RangeBar* b, WindowHandle window, int32_t icon, const uint8_t* pieces, RangeBarProc proc,
                    void* handle, int32_t low, int32_t high, int32_t reason);
// Clamps both ends to the bar and redraws the strips that changed.
Err rangebar_set(RangeBar* b, int32_t low, int32_t high, int32_t reason);
void rangebar_get(const RangeBar* b, int32_t* low, int32_t* high);
void rangebar_cancel_drag(RangeBar* b);

// A horizontal slider joined to an up/down number: both show one value.
using SliderNumberProc = Err (*)(void* handle, int32_t value, int32_t reason);
struct SliderNumber {
  UpDown number;
  Slider slider;
  int32_t minimum = 0, maximum = 0;
  SliderNumberProc proc = nullptr;
  void* handle = nullptr;
};
// icons: up arrow, down arrow, text, slider.
Err slidernum_create(SliderNumber* p, WindowHandle window, const int32_t icons[4], const uint8_t* pieces,
                     const CaretRing& ring, SliderNumberProc proc, void* handle, int32_t value, int32_t minimum,
                     int32_t maximum, int32_t reason);
Err slidernum_set(SliderNumber* p, int32_t value, int32_t reason);
Err slidernum_read(SliderNumber* p, int32_t* value);
