// The pointer shapes the program asks for by number, and the current one.
//
// A shape number (0 to 31) names a cursor: a system cursor or one of the
// program's own (desktop/core/pointer.h, pointer_set_shape).  The current
// shape starts as 27, the arrow; drags and auto-scroll set others and put
// the current one back.  Numbers without a cursor are never selected:
// asking for one leaves the pointer as it is.
#pragma once

#include <cstdint>

#include "host/base/error.h"

// The arrow, the default shape.
constexpr int32_t kPointerDefault = 27;

// The cursor number of a shape: 32512 and up a system cursor, below 32001
// the program's own; 0 for a shape without one.
int32_t pointer_shape_cursor(int32_t shape);
// Makes the shape's cursor the pointer (nothing for a shape without one).
Err pointer_select(int32_t shape);
Err pointer_show(int32_t shape);
// Remembers the shape as current and selects it.
Err pointer_set(int32_t shape);
// The current shape becomes the default and is selected.
Err pointer_set_default();
// Selects the current shape again.
Err pointer_reselect();
Err pointer_restore();
int32_t pointer_current_shape();
