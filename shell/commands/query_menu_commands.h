// The Query menus' commands that set up the next query a window's search,
// sort and update views make: its type, its search options, and the keys
// a sort view edits (a table's primary or clustering key, a new index).
//
// What they set belongs to the window's view (shared by the windows on one
// file); the menus' pass ticks it.  Each does nothing without a database
// window.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentViewData; }
namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

// "Substr" (4, match anywhere) and "Exprs" (8, expressions): the option
// bit is turned over for the next search the view runs; before the first
// change the user's choices give both bits.
[[nodiscard]] Err view_toggle_search_option(DocumentWindow* window, uint32_t bit);
// The option bits (4, 8) the view's next search takes.
uint32_t view_search_options(const DocumentViewData* view);

// "QuSelect" (0), "QuSubview" (1), "QuAppend" (2), "QuMakeTab" (3),
// "QuUpdate" (4), "QuDelete" (5): the view's next query takes the type.  A
// sort view given an update or delete type (4 or above), and an update
// view given any type but update, show the search view instead, its frames
// emptied for the patterns; another view is drawn again.  Types outside 0
// to 5 change nothing.
[[nodiscard]] Err view_set_query_type(DocumentWindow* window, int32_t type);

// "QuPrim" (-3), "QuClust" (-4), "NewIndex" (-5): the sort view opens, its
// frames emptied for the keys, marked as editing that key.  The primary
// and clustering keys need a table the window shows ("ErPKNotAvail",
// "ErNoCl"), changing nothing else.
[[nodiscard]] Err view_edit_key(DocumentWindow* window, int32_t code);

}  // namespace qb::shell
