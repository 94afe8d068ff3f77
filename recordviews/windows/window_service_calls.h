// What the record views do for the database windows' buttons and bars:
// the record window's Subset button, the query windows' action buttons and
// the record list's position bar (installed into window_services()).
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
struct LayoutEntry;

namespace qb::recordviews {

// A query window's action button: in the sort window (kind 4) action 0
// runs the keys shown; in the search window (kind 5) action 0 keeps the
// pattern still being typed and runs the search; action 0 of the update
// (6), SQL (7), tables and relationships (8, 9) windows runs what
// recordviews/queries/query_runs.h says.  The search window's And and Or (actions
// 1 and 2) have no runner yet and are noted in the window's call log.
Err dbview_query_action(DocumentWindow* window, int32_t action);
// The query toolbox's switch to a query kind: the sort, search and update
// windows begin with their frames emptied (what they showed, a record or
// another window's patterns, is never taken as typed), the SQL window with
// its editor; other kinds are only switched to.
Err dbview_query_begin(DocumentWindow* window, int32_t kind);
// A sort, search or update view moved to another layout (window_services
// query_relayout): begun again there, with the sort keys marked so far on
// the frames of the same fields.
Err dbview_query_relayout(DocumentWindow* window, int32_t kind, struct LayoutEntry* layout,
                          Err (*switch_layout)(DocumentWindow* window, struct LayoutEntry* layout));
// The record a list shows in `row` (from 0): rows after a new record's
// row stand one record further on; the new record's own row, and a row
// outside the list, give -1 (no move).
Err dbview_list_record_at(DocumentWindow* window, int32_t row, int32_t* record);

void window_service_calls_install();

}  // namespace qb::recordviews
