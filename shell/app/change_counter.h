// The change counter: a count of edits that code compares with a copy it
// remembered to learn whether anything changed since it last looked.  It
// never reads 0 after the first bump, so 0 can mean "never seen".
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

// Bumps the counter (past 0 when it wraps), stores the new value in `out`
// when given, then opens `menu` (a menu block word or window handle; 0
// closes the open menu) at x, y through wimp_create_menu.
Err app_bump_change_count(uint32_t menu, int32_t x, int32_t y, int32_t* out);
uint32_t app_change_count();
// Tests: sets the counter.
void app_set_change_count(uint32_t value);

// Closes the open menu or menu dialogue; the word is ignored.
Err app_close_menu(int32_t ignored = 0);
// Deletes a dialogue box's window when one is open (a window already
// gone with the menus is not an error) and forgets it (*window
// becomes 0); with `close_menus` also closes the open menu.  The first error.
Err app_close_box_window(int32_t* window, bool close_menus);
// A menu maker that opens no menu: *menu_out = -1, no error.
Err app_no_menu(int32_t a, int32_t b, int32_t c, int32_t* menu_out);
// The bits needed to number n values (n at least 1), at least 1.
int bits_needed(uint32_t n);

}  // namespace qb::shell
