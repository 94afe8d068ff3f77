// The pop-up menu driver: opens menus of the menu entry table for an owner,
// asking the owner's update operation first and handing choices to its
// selection operation.
//
// One menu is open at a time; its state (entry, icon-bar flag, owner,
// pointer position, the two operations) lives until the next menu_open.
// The application menus, the record views and the graph part each open
// their menus through here with their own pair of operations.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

// Before the tree is built: may replace *entry with another entry number.
// An error, Err() to open, or a status (such as 1) to open nothing.
using MenuUpdateOp = Err (*)(int32_t* entry, void* owner);
// A choice: the entry, the rest of the selection path (indices ended by a
// negative value), the owner, the pointer block (x, y, buttons, window,
// icon) and the re-open flag word (preset to 1).
using MenuSelectOp = Err (*)(int32_t entry, const int32_t* path, void* owner, const int32_t pointer[5],
                             int32_t* reopen);

// Stores the menu, flag, position, operations and owner, makes the window
// under the pointer (pointer[3]) the menu owner, then menu_reopen.
[[nodiscard]] Err menu_open(int32_t entry, bool icon_bar, const int32_t pointer[5], MenuUpdateOp update,
                            MenuSelectOp select, void* owner);
// Replaces both operations without opening anything.
void menu_set_handlers(MenuUpdateOp update, MenuSelectOp select);
bool menu_set_handlers_installed();  // something is installed (the start-up check)
// Asks the update operation; a non-zero answer comes back unchanged (a
// status is not an error: the reporter shows nothing for it) and nothing
// opens.  Otherwise builds the menu and opens it 64 units left of the
// pointer (an icon-bar menu above the bar, at the height of its items).
[[nodiscard]] Err menu_reopen();
// A choice of `entry` (negative: resolved from `path` against the open
// menu).  Counts a menu change, reads the pointer, then calls the
// selection operation.  The menu never re-opens: the choice closes it
// whatever button made it.
[[nodiscard]] Err menu_selected(int32_t entry, const int32_t* path);
// A command of the menu bar, the tool bar or a key: as menu_selected, but
// for `owner`, the window that owns the bar (null: none), and through the
// bar's selection operation, whatever pop-up menu opened last (a record
// view's or a graph's pop-up installs operations of its own).  The entry
// is always named: a bar has no open menu to resolve a path against.
[[nodiscard]] Err menu_selected_for(void* owner, int32_t entry, const int32_t* path);
// The bar's selection operation: the application menus' `appmenu_select`
// unless a test watches the bar's choices through another.
void menu_set_bar_selection(MenuSelectOp select);
// Opens a dynamic menu block at a position as a submenu, and remembers it.
[[nodiscard]] Err menu_popup_at(uint32_t menu, int32_t x, int32_t y);
// Connects the widgets' icon events to the handler registry; once per run.
void menu_wire_widgets();

// The driver's state, for tests.
struct MenuDriverState {
  int32_t entry = -1;
  bool icon_bar = false;
  void* owner = nullptr;
  int32_t x = 0, y = 0;
  MenuUpdateOp update = nullptr;
  MenuSelectOp select = nullptr;
  uint32_t popup = 0;
  int32_t popup_x = 0, popup_y = 0;
  uint32_t block = 0;  // the menu block last opened for the owner (0 none)
};
const MenuDriverState& menu_driver_state();
// How often menu_wire_widgets did its work (tests).
int menu_wire_count();

}  // namespace qb::shell
