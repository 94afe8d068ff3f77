// Opening a window where it is, centred on the screen or centred on the
// pointer, at the top of the stack.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

enum WindowPlace : int { kPlaceWhereItIs = 0, kPlaceScreenCentre = 1, kPlacePointerCentre = 2 };

// A window that is not open is always centred on the screen; an open one
// asked to centre on the pointer stays where it is (so mode 2 never moves a
// window to the pointer).  Centring on the screen
// puts the top edge at (screen height + the vertical centring offset +
// height) / 2.
Err wimp_open_window_at(WindowHandle handle, int mode);

// The vertical centring offset (OS units, 0 unless a desktop utility sets it).
void window_set_vertical_centring_offset(int32_t offset);
int32_t window_vertical_centring_offset();
