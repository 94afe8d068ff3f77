// Rulers: the tick marks and numbers of the horizontal ruler above a layout
// in design and the vertical one at its left, drawn in their windows'
// redraw.
//
// Lengths are in ruler units: a length L is L * numerator / denominator OS
// units (the windows pass 1/4000 on both axes).  One ruler unit (a cm, mm,
// inch or point at the window's zoom, in OS units times 4000) gets a
// numbered major tick (12 OS units); while it is under 64 OS units it is
// taken ten times (labels count by 10, then 100, ...).  From 16 OS units a
// half tick (8) is added, from 80 the tenths (4).  Horizontal ticks stand
// 40 below the top edge and point up, numbers stand 20 below it, centred on
// their tick; vertical ticks start 40 right of the left edge and point
// left, numbers end 20 right of it, centred on theirs.  Digits are plotted
// from the ten digit icons of the ruler's template (icons 0 to 9).
//
// The pointer's mark is an inverted line across a ruler: at the pointer's
// screen x on the horizontal ruler, at its y on the vertical one.  Drawn a
// second time it is gone.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "layouts/layer.h"

struct RedrawBlock;

namespace qb::layouts {

inline constexpr int kRulerDigitIcons = 10;
inline constexpr int kRulerIconSize = 32;

struct RulerScale {
  int32_t num_x = 1, num_y = 1, den_x = 4000, den_y = 4000;
};

// The spacing for a unit: the step in ruler units, the label factor and
// the OS units per step.  A unit below 1 counts as 1.
struct RulerSpacing {
  int64_t step = 1;
  int64_t label = 1;
  int64_t os = 0;
};
RulerSpacing ruler_spacing(int32_t unit, int32_t numerator, int32_t denominator);

// The first and the end major tick index for the stretch from..to (OS
// units from the origin).
void ruler_visible_range(int64_t step, int32_t numerator, int32_t denominator, int32_t from, int32_t to,
                         int64_t* first, int64_t* end);

inline constexpr int32_t kNoRulerMark = INT32_MIN;

// Draws every rectangle of an update of the window (wimp_update_window),
// or of the redraw already started when `started` (the caller called
// wimp_redraw_window and `more` is what it returned).  `digits`: ten
// 32-byte icon blocks (moved as digits are plotted).  A `mark` other than
// kNoRulerMark is the pointer's mark shown on the ruler (screen x or y),
// drawn over the ticks.
Err ruler_draw_horizontal(RedrawBlock* block, const RulerScale& scale, uint8_t* digits, int32_t unit,
                          bool started = false, int more = 0, int32_t mark = kNoRulerMark);
Err ruler_draw_vertical(RedrawBlock* block, const RulerScale& scale, uint8_t* digits, int32_t unit,
                        bool started = false, int more = 0, int32_t mark = kNoRulerMark);
// The pointer's mark in one rectangle of a redraw or update of a ruler.
void ruler_mark_plot(const RedrawBlock& block, bool horizontal, int32_t at);

// The unit of the user's ruler-unit choice in millipoints (cm by default);
// the shell installs the reader of its choices.
void ruler_set_unit_choice(double (*millipoints)());
double ruler_unit_millipoints();
// The ruler unit for a zoom in percent: the unit in OS units times 4000.
int32_t ruler_unit_for_zoom(int32_t zoom_percent);

}  // namespace qb::layouts
