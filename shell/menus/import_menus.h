// The lists of saved imports in a record view's File menu: "Import" runs a
// saved import of the window's database, "Edit import" opens it to be
// edited; both show the saved import's map window (transfer/map_window.h),
// from which the merge runs.
//
// The lists are made for the window that owns the menus when it becomes
// the owner; a window without a database file gets empty lists.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

// At start-up: a saved import changed in its map window makes the lists
// again for the window that owns the menus.
void import_menus_install_hooks();
// Sets the "Import", "Edit import" and "Import records" (in the imports
// menu opened by number) lists to the window's saved imports (null: empty
// lists).
Err import_menus_install(DocumentWindow* window);
// The saved import at path[0] of the lists last made, opened in its map
// window; nothing for a path outside them.
Err import_menus_choose(DocumentWindow* window, const int32_t* path);
// "ImportN": whether an open map window holds an import that is not saved
// (new, or changed since saved); it is ticked in the imports menu then,
// shaded otherwise.
bool import_unsaved_exists();
// Sets the entry's tick and shade by import_unsaved_exists.
void import_unsaved_show();
// Runs that import as the newest such map window's Merge button does (the
// save offered when it has a name); nothing when there is none.
Err import_run_unsaved();
// The ids the lists were last made of (tests).
int32_t import_menus_count();

}  // namespace qb::shell
