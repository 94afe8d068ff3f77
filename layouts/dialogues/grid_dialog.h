// The grid dialogue (template "GridBox"): the x and y spacing of the grid
// (icons 6 and 12, shown in millimetres, typed with a unit "mm", "cm",
// "in" or "pt" or none for millimetres; "-" and "+" beside each: 5, 7 and
// 11, 13 step a millimetre) and the divisions per spacing (icons 9 and 15,
// 1 to 999; "-" 8, 14 and "+" 10, 16 step one), "Show" (17) and "Lock" (18),
// Cancel (19) and OK (20; Adjust keeps it open; Return is OK).  Applying
// hands the new grid to the callback: a value below 1 (empty, not a
// number) keeps the old one.  Each open dialogue keeps its own record; it
// goes with its window.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/layer.h"

namespace qb::layouts {

inline constexpr int kGdXSpacing = 6, kGdXDivisions = 9, kGdYSpacing = 12, kGdYDivisions = 15, kGdShow = 17,
                     kGdLock = 18, kGdCancel = 19, kGdOk = 20;

// Receives the grid the user chose.
using GridDialogueCallback = Err (*)(void* handle, const int32_t grid[kGridWords]);

// Opens the dialogue on `window` (made from the template by the caller, or
// 0 to make and open one here) showing `grid` (null: the defaults).
Err griddlg_open(const int32_t* grid, WindowHandle window, GridDialogueCallback callback, void* handle,
                 WindowHandle* out);
Err griddlg_event(WimpEvent* event, void* handle, int* claimed);

// A spacing as the dialogue reads it, in millipoints (10 to 1999999999);
// 0 for no positive number or an unknown unit.
int32_t griddlg_parse_mm(const char* text);

}  // namespace qb::layouts
