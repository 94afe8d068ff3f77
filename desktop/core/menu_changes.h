// The menu change counter: the start of the menus module.  Anything that
// makes or changes a menu counts a change, so that a view installs its
// window's menu again only when something changed.
#pragma once

#include <cstdint>

void menu_changed();
uint32_t menu_change_count();
