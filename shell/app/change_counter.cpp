#include "shell/app/change_counter.h"

#include <utility>

#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/window.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {
uint32_t g_change_counter = 0;
}

Err app_bump_change_count(uint32_t menu, int32_t x, int32_t y, int32_t* out) {
  if (++g_change_counter == 0) ++g_change_counter;
  if (out) *out = static_cast<int32_t>(g_change_counter);
  return wimp_create_menu(menu, x, y);
}

uint32_t app_change_count() { return g_change_counter; }
void app_set_change_count(uint32_t value) { g_change_counter = value; }

Err app_close_menu(int32_t) { return wimp_create_menu(0u, 0, 0); }

Err app_close_box_window(int32_t* window, bool close_menus) {
  const int32_t open = *window;
  *window = 0;
  // Closing the menus (Escape, a click elsewhere) deletes a box opened as a
  // submenu without telling its holder: a handle whose window is gone is
  // simply forgotten.
  Err e = open && window_lookup(open) ? wind_delete_window(open) : Err();
  if (close_menus) {
    Err c = app_close_menu();
    if (!e) e = std::move(c);
  }
  return e;
}

Err app_no_menu(int32_t, int32_t, int32_t, int32_t* menu_out) {
  if (menu_out) *menu_out = -1;
  return Err();
}

int bits_needed(uint32_t n) {
  int bits = 1;
  while (bits < 32 && (uint64_t{1} << bits) < n) ++bits;
  return bits;
}

}  // namespace qb::shell
