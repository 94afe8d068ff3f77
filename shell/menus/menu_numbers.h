// The menus opened by number: the windows' handlers and the keys ask for
// menu 8 (the window menu), 7 (the design menu), 19 (the query menu) and the
// others by number; the number's low 24 bits choose the menu, its top byte
// carries flags, of which bit 0 (the direct-command flag) is kept for the
// print box.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

constexpr int32_t kMenuNumberCount = 29;
constexpr uint32_t kMenuDirectCommand = 1u << 24;

// The entry of menu `number` (low 24 bits), or -1 for a number that opens
// nothing (out of range, and the menus without content, 23 and 24).
int32_t menu_number_entry(int32_t number);
// The flag byte stored by the last menu opened by number.
uint32_t menu_number_flags();
// Keeps the flag byte of `number` and opens its menu for the window at x,
// y (the menu's corner at x - 64, y + 12) through the application menus'
// update and selection; menu 0 opens in the icon-bar manner.  A number
// that opens nothing answers the status 1.
Err menu_open_numbered(DocumentWindow* window, int32_t number, int32_t x, int32_t y);

}  // namespace qb::shell
