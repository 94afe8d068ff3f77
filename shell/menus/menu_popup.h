// The pop-up menu of an emulated menu: the menu tree shown as the window
// system's pop-up menu (ticks, shading, separators, submenus, shortcut texts
// to the right), whose choice comes back to the program as a Menu_Selection
// (wimp_menu_select_path).  The application's pop-ups (shell/menus/app_popup.h)
// open every emulated menu through here.
//
// An item whose submenu is a dialogue (a submenu dialogue record, or a
// window asked to warn first) sends MenuWarning when chosen, so that its
// dialogue opens as a menu dialogue; one whose submenu is a plain window
// opens that window as a menu dialogue.  A writable item (a record number,
// a name) is edited in the text-entry dialogue first, as typing into it
// would; its choice is made only when the text is accepted.  A menu that is
// nothing but one writable item opens as that dialogue straight away.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "platform/popup_menu.h"
#include "shell/layer.h"

namespace qb::shell {

// What a choice of the pop-up stands for.
struct PopupChoice {
  std::vector<int32_t> path;  // the item index at each level
  uint32_t submenu = 0;       // the item's submenu word
  bool warning = false;       // the item asks for a warning before its submenu
  uint32_t block = 0;         // the menu block holding the item
  int32_t item = -1;          // its index there
  bool writable = false;      // a writable item
};

// The tree of a menu block (by its address word); `choices` receives what
// each choice number stands for.  Choices are numbered as
// wimp_menu_select_path counts them.
PopupMenuTree menu_popup_tree(uint32_t menu, std::vector<PopupChoice>* choices);
// Shows the menu at (x, y), screen OS units, modally, and acts on the choice.
Err menu_popup_native(uint32_t menu, int32_t x, int32_t y);
// Writes the menu, as the pop-up shows it, to a PNG file.
bool menu_popup_image(uint32_t menu, const char* path);
// Makes these the desktop's pop-up menus (shell_services).
void shell_install_menu_services();

}  // namespace qb::shell
