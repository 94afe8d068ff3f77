// The application's command and menu names.
//
// Every command and menu of the program has a name here; its position is its
// entry number, the row of the menu entry table that stands for it
// (desktop/core/menus.h) and the number by which the rest of the program
// names it.  Its window-system command id is 800 plus the entry number.
#pragma once
#include "shell/layer.h"

namespace qb::shell {

constexpr int kCommandNameCount = 397;

// The names, ended by a null pointer.
extern const char* const command_names[kCommandNameCount + 1];

// The entry number of a name (compared exactly, case mattering), or -1.
int command_name_find(const char* name);

}  // namespace qb::shell
