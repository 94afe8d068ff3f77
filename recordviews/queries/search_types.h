// What a search run does by the type the Query menu chose for the view's
// next query (DocumentViewData::next_query_type): the search window's
// patterns choose the records, the type says what becomes of them.
//
//   -1, 0 select   the records become the view's active query and show
//   1 sub-view     the same, the query marked as a sub-view
//   4 update       the records become the view's active query, and the
//                  update window opens on them for the new values (its
//                  Apply changes those records: recordviews/queries/query_runs.h)
//   5 delete       the records are deleted (a refusal part-way deletes
//                  nothing), then the window shows what is left; a
//                  read-only window refuses ("ErNonUpdatable") first
//   2 append, 3 make table
//                  refused, "ErQuSQL": where their records go is said only
//                  in SQL (the SQL window runs INSERT ... SELECT and
//                  CREATE TABLE)
//
// Nothing typed never deletes: the run asks "NullSrch" as a select's does.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "recordviews/layer.h"

struct CatalogueItem;
namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::recordviews {

// The type a search run of the view gives its query (0 when none chosen).
int32_t search_run_type(const DocumentWindow* window);
// Whether the type's run changes records rather than shows them, which
// search_run_action then does.
bool search_type_acts(int32_t type);
// Runs the search's query (the item, not yet open) as an action of the
// type; the item goes.  Afterwards the window shows its records again.
Err search_run_action(DocumentWindow* window, CatalogueItem* item, int32_t type);

}  // namespace qb::recordviews
