// The lists of stored queries in the Query menus: "Queries" lists them to
// be edited (QueryList), "Show query" to be shown or run (QueryView).  Both
// are one list, in name order, of the named queries of the window's
// database (not its tables), the query the window shows ticked.
//
// The list is made again by the tick-and-shade pass each time a menu that
// holds it opens, and when a window becomes the owner of the menus, so it
// follows queries stored or deleted meanwhile (also by another station on a
// served database, whose catalogue this station reads).  A window without
// a database, or a database without stored queries, makes the entries
// vanish.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

// Makes the list for the window (null: empty lists); nothing is made when
// neither the window's catalogue nor the query it shows changed since the
// last list.  *changed (when given) says whether the list's items differ.
Err query_menus_install(DocumentWindow* window, bool* changed = nullptr);
// The query at path[0] of the list last made: edited (`edit`) or shown.
// Nothing for a path outside the list, or a window of another database.
Err query_menus_choose(DocumentWindow* window, const int32_t* path, bool edit);
// The numbers the list was last made of, in its order (tests).
int32_t query_menus_count();
int32_t query_menus_number(int32_t index);

}  // namespace qb::shell
