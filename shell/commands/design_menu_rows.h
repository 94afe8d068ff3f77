// The commands of the Field and Layout menus that act on a window's layout
// or table beyond one flag (shell/commands/field_menu_commands.h,
// shell/commands/layout_menu_commands.h), looked up by command name beside the
// application menus' own table (shell/menus/appmenu.h).
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

// A command on the menu owner (null when it is no database window) with
// the rest of the selection path (path[0] the item chosen in a list).
using MenuWindowCommand = Err (*)(DocumentWindow* window, const int32_t* path);

// The command of that name, or null.
MenuWindowCommand design_menu_command(const char* name);

}  // namespace qb::shell
