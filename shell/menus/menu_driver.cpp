#include "shell/menus/menu_driver.h"

#include <cstring>

#include "desktop/core/handlers.h"
#include "desktop/core/menu_changes.h"
#include "desktop/core/menus.h"
#include "desktop/core/submenu_dbox.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/widgets/widevent.h"
#include "shell/menus/appmenu.h"
#include "shell/app/change_counter.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

MenuDriverState g_state;
MenuSelectOp g_bar_select = appmenu_select;  // a test seam: the default is the real one
bool g_wired = false;
int g_wire_count = 0;
uint32_t g_noted_change = 0;

// A widget took or gave up the icon focus: while one holds it the program
// claims null events and the widget's window owns the drag.
bool g_claimed = false;
void widget_focus_changed(WindowHandle window, int32_t, int on) {
  if (on) {
    if (!g_claimed) wind_claim_null_events();
    g_claimed = true;
    wind_set_drag_owner(window);
  } else {
    if (g_claimed) wind_release_null_events();
    g_claimed = false;
    wind_set_drag_owner(0);
  }
}

}  // namespace

Err menu_open(int32_t entry, bool icon_bar, const int32_t pointer[5], MenuUpdateOp update, MenuSelectOp select,
              void* owner) {
  g_state.entry = entry;
  g_state.icon_bar = icon_bar;
  g_state.owner = owner;
  g_state.x = pointer[0];
  g_state.y = pointer[1];
  g_state.update = update;
  g_state.select = select;
  // The window under the pointer receives the selection and the warnings
  // that open dialogue-box submenus.
  const WindowHandle window = static_cast<WindowHandle>(pointer[3]);
  if (window != 0) {
    QB_TRY(submenu_register_dbox(window, owner));
  }
  return menu_reopen();
}

void menu_set_handlers(MenuUpdateOp update, MenuSelectOp select) {
  g_state.update = update;
  g_state.select = select;
}
bool menu_set_handlers_installed() { return g_state.update != nullptr && g_state.select != nullptr; }

Err menu_reopen() {
  if (g_state.update) {
    // An error or a status (1: not to open) passes back unchanged.
    QB_TRY(g_state.update(&g_state.entry, g_state.owner));
  }
  uint32_t block = 0;
  QB_TRY(menu_prepare(g_state.owner, g_state.entry, &block));
  g_state.block = block;
  // Opening counts a change of the menus, as every menu opened does.
  menu_changed();
  return menu_open_block_at(block, g_state.x, g_state.y, g_state.icon_bar);
}

namespace {

// The selection path's rest, ended by -1.
size_t copy_path(const int32_t* path, int32_t* rest, size_t room) {
  size_t n = 0;
  if (path)
    while (n + 1 < room && path[n] >= 0) rest[n] = path[n], ++n;
  rest[n] = -1;
  return n;
}

}  // namespace

Err menu_selected(int32_t entry, const int32_t* path) {
  g_noted_change = app_change_count();
  menu_changed();
  int32_t pointer[5] = {};
  QB_TRY(wimp_get_pointer_info(pointer));
  int32_t rest[64];
  copy_path(path, rest, 64);
  int32_t* at = rest;
  if (entry < 0) entry = menu_select_path(g_state.entry, &at);
  // No choice re-opens the menu here, whatever button made it.
  int32_t reopen = 1;
  if (!g_state.select) return Err();
  return g_state.select(entry, at, g_state.owner, pointer, &reopen);
}

Err menu_selected_for(void* owner, int32_t entry, const int32_t* path) {
  g_noted_change = app_change_count();
  menu_changed();
  if (entry < 0) return Err();
  int32_t pointer[5] = {};
  QB_TRY(wimp_get_pointer_info(pointer));
  int32_t rest[64];
  copy_path(path, rest, 64);
  int32_t reopen = 1;
  return g_bar_select ? g_bar_select(entry, rest, owner, pointer, &reopen) : Err();
}

void menu_set_bar_selection(MenuSelectOp select) { g_bar_select = select; }

Err menu_popup_at(uint32_t menu, int32_t x, int32_t y) {
  g_state.popup = menu;
  g_state.popup_x = x;
  g_state.popup_y = y;
  return wimp_create_menu(menu, x, y);
}

void menu_wire_widgets() {
  if (g_wired) return;
  g_wired = true;
  ++g_wire_count;
  widevent_init(wind_register_event_handler, widget_focus_changed).ignore();
}

const MenuDriverState& menu_driver_state() { return g_state; }
int menu_wire_count() { return g_wire_count; }

}  // namespace qb::shell
