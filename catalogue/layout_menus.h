// The layout menu of a database: its layouts in order-number order as menu
// items (text, mark, shading), which the desktop turns into a menu.
//
// With a group of a password block, each entry is marked by the group's
// access to that layout: 257 (a tick in the third style) for the default
// access, 1 (a tick) for read-only, 0 for none.  The entries can be
// changed only for a group that may browse but has no full access (its
// own rights masked with 3 equal 2); otherwise every entry is shaded, as
// it is without a group.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/error.h"

struct DatabaseCatalogue;
struct PasswordBlock;

struct LayoutMenuItem {
  std::string text;       // the layout's name, or its number when unnamed
  int32_t number = 0;     // the layout number
  uint32_t mark = 0;      // 0, 1 or 257
  bool shaded = false;    // icon flag 0x400000
};

// group 0: no group.  The menu is replaced; on error it is left empty.
Err cat_layout_menu(const DatabaseCatalogue* catalogue, const PasswordBlock* rights, uint32_t group,
                    std::vector<LayoutMenuItem>* menu);
