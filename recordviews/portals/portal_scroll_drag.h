// Holding the mouse on a portal's scroll strip: on an arrow or in the well
// the step (or page) repeats first after 250 ms, then every 100 ms, while
// the button stays down; on the thumb the pointer's movement along the
// strip scrolls in proportion (the track's length stands for the scroll
// extent).  One such drag at a time; it ends when the buttons are let go,
// or when its window or portal goes.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
namespace qb::layouts { struct SubView; }

namespace qb::recordviews {

inline constexpr uint32_t kPortalRepeatFirst = 250, kPortalRepeatNext = 100;  // ms

// Starts holding: `amount` ±1 a step, ±2 a page (0 the thumb) at the
// pointer's screen point (OS units) and the clock's tick.
Err portal_strip_hold(SubView* subview, DocumentWindow* window, int amount, int32_t x, int32_t y, uint32_t now);
// What one null event does with the pointer at (x, y), its buttons and the
// tick; the hold ends when no button is down.
Err portal_strip_hold_at(int32_t x, int32_t y, int32_t buttons, uint32_t now);
bool portal_strip_holding();
void portal_strip_release();

}  // namespace qb::recordviews
