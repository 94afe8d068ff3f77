// A new stored ordering made in the sort view ("NewIndex" while designing).
//
// The sort view opens with a query of its own, not yet stored: a copy of
// the view's active query (its conditions kept, without name or number),
// else a new query on the table the view shows.  It is marked to keep its
// result (item flag bit 1) and starts unchanged, without a name; the sort
// view's toolbox shows it, and a name typed into the toolbox's name field
// becomes its name.
//
// Apply takes the keys the frames show as the query's order and stores the
// query as a stored query of the database, its catalogue row written; its
// rows are then filled, in that order, into a table of the file kept for
// it (recordsets/upkeep/kept_results.h), which every later write of the tables it
// reads marks for filling anew, so that whoever reads the ordering reads
// the rows a fresh run would give.  The window then shows the stored
// query's records in its browse kind, as choosing it from the Queries list
// does.
//
// Refused, the sort view and its keys left as they were: no name given
// ("ErQuNoName": an ordering that is kept must be found again by its name),
// a name another table or query bears ("ErBadQueryName"), a read-only file
// ("ReadOnlyQ"), a key the query cannot sort on.  No key shown asks
// "NullSrch": yes gives the query up and shows every record in entry
// order, no leaves the view as it is (the quiet status 1).
#pragma once

#include <vector>

#include "host/base/error.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentViewData; }
namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::recordviews {

// The sort view for a new ordering, its frames emptied for the keys; a
// query the view was building before is given up first.
[[nodiscard]] Err dbview_new_index_begin(DocumentWindow* window);
// Whether the window's sort view builds a new ordering.
bool sort_view_makes_index(const DocumentWindow* window);
// Apply in that sort view (see above).
[[nodiscard]] Err dbview_apply_new_index(DocumentWindow* window, const std::vector<SortKey>& keys);
// Gives up the ordering the view was building, if any (Cancel, another
// sort, the view's release); no window goes on showing it.
void dbview_new_index_drop(DocumentViewData* view);

}  // namespace qb::recordviews
