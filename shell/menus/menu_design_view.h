// What the tick-and-shade pass reads of a window designing a layout: the
// selected frames (their flags, the style they share, the field of the
// first one bound to a field) and the layout's own flags, grid and pages.
#pragma once

#include <cstdint>
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
struct FieldDesc;

namespace qb::shell {

struct MenuView;

// Fills the design facts of `view` (kind 0) from the window's layout.
void menu_view_read_design(const DocumentWindow* window, MenuView* view);

// The summary functions a field allows, as the pass's bits (2 sum, 4 count,
// 8 average, 16 minimum, 32 maximum): counting any field, totals and means
// of numbers, extremes of whatever has an order.
uint32_t menu_summary_allowed(const FieldDesc* field);

}  // namespace qb::shell
