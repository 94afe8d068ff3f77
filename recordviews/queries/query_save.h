// Saving a window's query into its database's catalogue.
//
// view_query_save stores the view's active query (nothing without one):
// the pattern being typed is kept first; the relationships item (0x30000)
// is stored as it stands; any other query is stored as a stored query (a
// new one takes a stored-query number), and the catalogue row is written.
// A query without a name that was changed is refused with "ErQuNoName"
// when it must be named (asked by the caller, or its flag bits 1 or 2 say
// it keeps an index).  view_query_save_as_copy stores it under a new name
// made from its own (cut at its first digit, or with a space added when it
// has none, then the first free number) and the view goes on with the
// stored copy; view_query_save_new stores it as a new stored query and the
// view's query is left without a name.
#pragma once

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::recordviews {

Err view_query_save(DocumentWindow* window, bool must_be_named);
Err view_query_save_as_copy(DocumentWindow* window);
Err view_query_save_new(DocumentWindow* window);

// The query toolbox of a query view (sort, search, update, SQL): its three
// buttons.  What the view holds is made the query in force first (the
// sort view's keys, the search view's patterns, the statement), named by
// what is typed in the toolbox's name field; then operation 3 (Done)
// stores it when it has a name, 4 (Save as) stores a copy under a new
// numbered name, and 5 (Save) stores it ("ErQuNoName" without a name) and
// the view goes on with an unnamed working copy.  Without a query in force
// (a search that found nothing, given up) nothing is stored.
Err dbview_query_manage(DocumentWindow* window, int32_t operation);
// The name typed in the toolbox goes to the query the view shows.
Err dbview_refresh_query(DocumentWindow* window);

}  // namespace qb::recordviews
