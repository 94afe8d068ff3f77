// The window system's pop-up menus, and the watch that closes a window
// opened in place of a menu when the user presses a button elsewhere.
//
// A menu is a tree of items with Latin-1 texts.  Each item that can be
// chosen carries a choice number; running the menu (modally, see
// platform/modal_run.h) gives the choice made.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/modal_run.h"

class HostWindow;

struct PopupMenuItem {
  std::string text;          // Latin-1
  bool ticked = false;
  bool shaded = false;
  bool separator_after = false;
  int choice = -1;           // items that can be chosen; -1 for those that open a submenu
  std::vector<PopupMenuItem> submenu;
};

struct PopupMenuTree {
  std::string title;  // Latin-1
  std::vector<PopupMenuItem> items;
};

// Shows the menu with its top left at the screen pixel (x, y) until the user
// chooses or leaves it: the choice number, or -1.
int popup_menu_run(const PopupMenuTree& menu, int32_t x, int32_t y, const ModalIdle& idle);
// Writes the menu, as it shows on screen, to a PNG file; false when it
// cannot.
bool popup_menu_save_image(const PopupMenuTree& menu, const char* path);
// The height of a menu-bar line, in pixels (22 without a window system).
int32_t window_system_menu_bar_height();

// Until called again, a button pressed on any window but `inside` (its
// client or non-client area) calls `outside` first; the press then goes on
// as usual.  Null `inside` or an empty callback ends the watch.
void window_system_watch_outside_presses(HostWindow* inside, std::function<void()> outside);
