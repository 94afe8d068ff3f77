// The entries of the layout menus, in layout order (order number upward),
// for the menu builder to lay out in its two passes.
//
// The rights menu (cat_layout_menu_entries) lists every layout.  With a
// group, each entry's mark comes from the group's rights to that layout
// number: bit 0 gives 257, bit 1 gives 1, neither 0; the entries are shaded
// unless the group's own rights, masked with 3, are 2.  Without a group
// every mark is 0 and every entry shaded.
//
// The marked menu (cat_layout_menu_marked_entries) lists the layouts whose
// state bit 1 is set and ticks the current one.  A catalogue with a
// database behind it leaves out layouts ordered at 0x40000100 or above;
// without one they are listed, and the entry before the first of them
// carries menu flag 2 (a dividing line below it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"

struct DatabaseCatalogue;
struct PasswordBlock;

inline constexpr uint32_t kLayoutMenuShaded = 0x400000;  // icon flag
inline constexpr uint32_t kLayoutMenuDivider = 2;        // menu flag
inline constexpr int32_t kLayoutOrderHighBand = 0x40000100;

struct LayoutMenuEntry {
  int32_t number = -1;
  std::string text;         // the layout's name
  uint32_t mark = 0;        // rights menu: 257, 1 or 0
  uint32_t menu_flags = 0;  // kLayoutMenuDivider
  uint32_t icon_flags = 0;  // kLayoutMenuShaded
  bool ticked = false;      // marked menu: the current layout
};

std::vector<LayoutMenuEntry> cat_layout_menu_entries(const DatabaseCatalogue* catalogue, const PasswordBlock* rights,
                                                     uint32_t group);
std::vector<LayoutMenuEntry> cat_layout_menu_marked_entries(const DatabaseCatalogue* catalogue,
                                                            int32_t current_layout);

// The rights menu as the access window's list shows it: an unnamed layout
// is listed by its number.  The menu is replaced; on error it is left empty.
struct LayoutMenuItem {
  std::string text;
  int32_t number = 0;
  uint32_t mark = 0;     // 0, 1 or 257
  bool shaded = false;   // kLayoutMenuShaded
  bool ticked = false;   // the marked menu's current layout
  bool divider = false;  // a dividing line below (kLayoutMenuDivider)
};
Err cat_layout_menu(const DatabaseCatalogue* catalogue, const PasswordBlock* rights, uint32_t group,
                    std::vector<LayoutMenuItem>* menu);

// The marked layouts as a titled menu: cat_layout_menu_marked_entries, an
// unnamed layout listed by its number.  The menu is replaced; without a
// catalogue it is left with its title and no entries.
struct LayoutMenu {
  std::string title;
  std::vector<LayoutMenuItem> items;
};
Err cat_layout_menu_marked(const DatabaseCatalogue* catalogue, const char* title, int32_t current_layout,
                           LayoutMenu* menu);
