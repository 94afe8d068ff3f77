// Running a search or sort from a query editing view: which view kind a
// query opens in, and the two questions of a run.
//
// Nothing typed in the search or sort window: after the bell the user is
// asked "NullSrch"; no leaves the view as it is and answers the quiet
// status 1, yes drops the pending query and shows every record in entry
// order.  Nothing matched: after the bell "NoCards" asks whether to try
// another search; yes (or closing the box) keeps the search view with its
// patterns, no shows the empty result.
//
// What building, applying and dropping a pending query means belongs to
// the query views; they install SearchRunCalls (until then the pending
// query is simply forgotten and the view shows its table's records).
#pragma once

#include <cstdint>

#include "host/error.h"

struct DocumentWindow;

inline constexpr int32_t kRelationshipsItem = 0x30000;

// The kind a query (catalogue item number `code`) opens in from a window of
// `kind`: the relationships item in kind 9; another query from kind 9 in
// kind 8; otherwise the current kind when it edits queries (4 to 9), else
// the search kind 5.
int32_t dbview_query_kind(int32_t kind, int32_t code);

struct SearchRunCalls {
  // Shows the pending query's result (the "NoCards" answer no).
  Err (*apply_pending)(DocumentWindow* window) = nullptr;
  // Drops the pending query; the view shows its table again.
  Err (*drop_pending)(DocumentWindow* window) = nullptr;
};
SearchRunCalls& search_run_calls();

// A run with nothing typed.
Err dbview_null_search(DocumentWindow* window);
// A run that matched `count` records: nothing to ask above 0.
Err dbview_no_cards(DocumentWindow* window, int32_t count);
