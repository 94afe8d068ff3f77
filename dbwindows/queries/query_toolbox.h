// The query toolbox: the band across the query windows (view kinds 4 to 9)
// that names the query, switches between the query windows and ticks the
// parts of the query that are filled in.
//
// Icons: 1 the query's name (64 bytes), 4 "Save as" (shaded while the
// query has no name), 6 "Sort" or "Update" by the query's kind, 8
// "Search", 10 "Tables", 12 "SQL", ticks on 7, 9, 11 and 13 (the sprite
// flag, value 2), 14 the subset option.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

struct CatalogueItem;
struct WimpEvent;

namespace qb::dbwindows {

struct DocumentWindow;

// Whether the query's search stream holds a pattern (a text entry about a
// field or the free condition; its SQL text is not one).  A damaged stream
// holds none that could be shown.
bool dbwin_query_has_search(const CatalogueItem* query);

// The view kind the toolbox's switch icon leads to (6, 8, 10 or 12), or -1:
// icon 6 is sort (4) for a query kind below 4, else update (6).
int32_t dbwin_toolbox_target_kind(int32_t icon, int32_t query_kind);
// Sets the toolbox's icons from the window's query and view kind.
Err dbwin_toolbox_icons(DocumentWindow* window);
// Icon 14: selected by the query's flag bits 1 or 2; shaded for query
// numbers 0x20000 to 0x2FFFF, else while the query has no sort.
Err dbwin_toolbox_subset_icon(DocumentWindow* window);
// On a null event: when icon 1's text is not the remembered name, marks a
// rename pending, refreshes the view's query and shades icon 4 while the
// name is empty.
Err dbwin_toolbox_name_check(DocumentWindow* window);
// When a rename is pending: icon 1's text, when it differs from the
// query's name (none compares as ""), renames the query and marks it
// changed; the pending mark is cleared.
Err dbwin_toolbox_rename(DocumentWindow* window);
// Clears the view's two query-edit words and the table window's mode bit
// 128, then sets the icons.
Err dbwin_toolbox_refresh(DocumentWindow* window);

}  // namespace qb::dbwindows
