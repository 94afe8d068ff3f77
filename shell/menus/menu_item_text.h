// An emulated menu item's text may end, after a run of two or more
// blanks, with the text of its key shortcut ("Save   F3", "Print...   PRINT").
// Native menus show the two parts apart: the label, and the shortcut set
// to the right.
#pragma once

#include <string>
#include "shell/layer.h"

namespace qb::shell {

struct MenuItemText {
  std::string label;
  std::string keys;  // empty: no shortcut
};

// Splits at the first run of two or more blanks that has text after it;
// blanks at either end are dropped.
MenuItemText menu_item_text_split(const std::string& text);

}  // namespace qb::shell
