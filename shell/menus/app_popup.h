// The application's pop-up menus: how an emulated menu opens when it is
// not on the menu bar.  The menus that are the bars of database windows
// open nothing here; the text-style menus of layouts (874 "Effect") and
// graphs (875 "EffectMenu") are the program's own native menus, whose items
// are commands; every other menu shows as the window system's pop-up menu
// built from the emulated menu.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "platform/popup_menu.h"
#include "shell/layer.h"

namespace qb::shell {

// The deferred menu work's opening of an emulated menu block at x, y
// (screen OS units).
Err app_popup_menu(uint32_t menu, int32_t x, int32_t y);
// A bar menu asked for by number (the tables window's Menu button opens
// its window menu so) shows as a pop-up: the next opening of block `menu`
// does, once.  0 takes the leave back.
void app_popup_allow_bar(uint32_t menu);
// The native menu of a command id (874 or 875), with the command id of
// each choice; false for other ids.
bool app_native_menu(int32_t id, PopupMenuTree* tree, std::vector<int32_t>* commands);

}  // namespace qb::shell
