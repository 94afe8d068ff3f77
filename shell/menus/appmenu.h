// The application menus' commands: the look-up of a command by name, and
// the dispatch that runs the command of a menu entry.
//
// One dispatch serves every road in: a menu chosen with the mouse, a command
// of the menu bar or a tool bar (id 800 + entry), a key, and a script that
// runs a command by name.  The driver (shell/menus/menu_driver.h) reaches it
// through the selection operation that appmenu_attach_handlers installs.
//
// Entries without a row in the table, and every entry from 390 up, do
// nothing and count as handled.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

// The entry number of a command name, compared exactly (case mattering);
// a name not in the table gives "ErMnu" and leaves *entry untouched.
[[nodiscard]] Err appmenu_find_entry(const char* name, int32_t* entry);

// Runs the command of `entry` for `owner` (a DocumentWindow, or null) with
// the rest of the selection path (indices ended by a negative value; null
// is an empty path) and the pointer block (null: none).  Sets *handled (when
// given) to 1 when the entry was taken.  Returns the first error met.
[[nodiscard]] Err appmenu_dispatch(void* owner, int32_t entry, const int32_t* path, const int32_t* pointer,
                                   int32_t* handled);

// Runs a command by name with an empty path ("ErMnu" for an unknown name).
[[nodiscard]] Err appmenu_run_by_name(void* owner, const char* name);

// The driver's operations.  The update runs the tick-and-shade pass
// (shell/menus/menu_pass.h) over the owner's database window for the root menus
// and "Effect", and replaces the entry by the root menu of the window's view
// kind ("FLinfo"/"FDinfo" by designing); "Goto" opens on the current
// record's number; it answers status 1 (open nothing) for a design window
// that is not designing or a window without a view.  Without a window the
// menu opens as it stands ("IconMenu" leaves out "Trace").
Err appmenu_update(int32_t* entry, void* owner);
Err appmenu_select(int32_t entry, const int32_t* path, void* owner, const int32_t pointer[5], int32_t* reopen);

// Makes appmenu_update and appmenu_select the driver's operations, and
// shades the entries that need a window; called when the main frame sets
// up its menu bar.
void appmenu_attach_handlers();

// Whether `entry` has a row of its own in the dispatch table (tests).
bool appmenu_has_command(int32_t entry);

}  // namespace qb::shell
