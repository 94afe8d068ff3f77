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
// A search run takes the patterns typed into the window's bound frames
// (one per frame, in input order; a frame left empty asks nothing) as the
// conditions of a temporary query on the table the view shows (with the
// view's search options when the menus set them, else the user's choices),
// which the query compiler reads as it reads stored searches: a value alone matches
// a Text field as "LikeIn" (a quoted text may hold the wildcards * and ?)
// and another field for equality, and a leading comparison operator (<,
// >, <=, >=, <>) compares the field with what follows.  When the query
// matches records it becomes the view's active query: the frames are bound
// to its result's fields, the view's cursor reads its records, and the
// window shows its first record in the layout's browse mode.  The active
// query goes with "NoQuery" (dbview_reset_query) and with the view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "recordviews/layer.h"

struct CatalogueItem;
struct FieldDesc;
namespace qb::dbwindows { struct DocumentViewData; }
namespace qb::dbwindows { struct DocumentWindow; }
namespace qb::layouts { struct WindowRecord; }
struct TableDesc;
namespace qb::layouts { struct LayoutObject; }

namespace qb::recordviews {

inline constexpr int32_t kRelationshipsItem = 0x30000;
// The option bits of a query that the search menu's options toggle: 4
// match anywhere (substrings), 8 expressions.
inline constexpr uint32_t kSearchOptionBits = 4u | 8u;

// The kind a query (catalogue item number `code`) opens in from a window of
// `kind`: the relationships item in kind 9; another query from kind 9 in
// kind 8; otherwise the current kind when it edits queries (4 to 9), else
// the search kind 5.
int32_t dbview_query_kind(int32_t kind, int32_t code);

// Appends each bound frame's text (input order) to the item's text stream
// as a pattern for its field; the number of patterns in *count.
Err search_patterns_store(WindowRecord* chain, CatalogueItem* item, int stream, int* count);

// How many fields carry a pattern in the window's frames, up to 2 (the
// search window's "and"/"or" choice needs two).
int32_t search_criteria_count(DocumentWindow* window);

// The query (held open, its view given) becomes the view's active query,
// marking the view as showing a subset; the one active before is given up.
// On failure the item is given up too.
Err dbview_take_active(struct DocumentViewData* view, struct CatalogueItem* item, struct TableDesc* fields);

// The window shows the view kind `kind` with every frame emptied, for what
// the user types next (patterns, keys, new values): the search, sort and
// update views start this way, never with a record's values.
Err dbview_begin_empty(DocumentWindow* window, int32_t kind);

// The search view: the window shows the search kind (5) with every frame
// emptied for the patterns.
Err dbview_search_begin(DocumentWindow* window);
// The search view again, holding the patterns of the search the window
// shows (its active query), so that running it finds those records anew
// (what changed since included): "QuLast" for a search that was not
// stored.  A search added to or refined by another (its patterns in
// groups) opens empty, as a new search does.
Err dbview_search_again(DocumentWindow* window);
// Runs the search typed into the window's frames (see above).  Nothing
// typed asks "NullSrch"; nothing matched asks "NoCards": yes keeps the
// search view and its patterns (the quiet status 1), no shows the empty
// result.  A pattern that does not compile is returned, the view as it was.
// With `combine` (kSearchAnd, kSearchOr: the search window's And and Or
// buttons) and an active query, the search typed narrows (And) or widens
// (Or) the active query's: the records that match it and (or) what is
// typed.  A query written in SQL cannot be combined ("BadSrch1").
Err dbview_run_search(DocumentWindow* window, uint32_t combine = 0);
// The view shows its whole table again, its frames bound to the table's
// fields, on the first record.
Err dbview_reset_query(DocumentWindow* window);
// Closes the view's cursor and releases its active query (the view's
// release, and before another query takes its place).
Err dbview_release_active(DocumentViewData* view, Err pending);
// The view's active query, or null (also while its subset is switched
// off).
CatalogueItem* view_active_query(const DocumentViewData* view);
// The record window's Subset button: with `on` the active query's records
// show again, without it every record of the table while the query is
// kept for the next switch.  The edited record is stored first (a
// "SaveCard" answer Cancel stops here); the window then shows its first
// record, the frames bound to what it shows.  A cursor that cannot be
// opened leaves the records that showed before.  Nothing happens without a
// query, or when the subset is already so.
Err dbview_set_subset(DocumentWindow* window, bool on);
Err dbview_toggle_subset(DocumentWindow* window);

// One key of a sort run: the field shown (a table's or a query's) and the
// direction.
struct SortKey {
  FieldDesc* field = nullptr;
  bool descending = false;
};
// Sorts what the view shows by the keys, first key first: the active
// query's patterns are kept (a search stays searched), its order replaced.
// No key asks "NullSrch" as a search with nothing typed does.  Stopped with
// Escape, the window shows its records as before, in browse, and the escape
// is returned.
Err dbview_run_sort(DocumentWindow* window, const std::vector<SortKey>& keys);

// The sort view: the window shows the sort kind (4) with every frame
// emptied; a click on a bound frame steps its key from unsorted to the
// next place ascending, to descending, to unsorted again (the later keys
// move up one place); each frame shows its key as sort_key_text says.
Err dbview_sort_begin(DocumentWindow* window);
Err sort_view_click(DocumentWindow* window, struct LayoutObject* object);
// The sort view's marking refresh (run when its window's field marking
// turns on, and after a marking click): the keys its frames show are
// numbered again 1, 2, ... in their order, so that no place is missing or
// shown twice.  Other windows are left alone.
Err sort_view_marking_refresh(struct WindowRecord* record);
// The keys the sort view's frames show, in place order.
std::vector<SortKey> sort_view_keys(DocumentWindow* window);
// The keys the sort view's frames show, by field (id and name), so that
// another layout's frames can show them again: those of the fields that
// layout shows, in the same order, placed 1, 2, ... from the first.
struct MarkedSortKey {
  uint32_t field_id = 0;
  std::string name;
  bool descending = false;
};
std::vector<MarkedSortKey> sort_view_marked(DocumentWindow* window);
Err sort_view_show_marked(DocumentWindow* window, const std::vector<MarkedSortKey>& keys);
// The sort view's Sort button: runs the keys shown (or, opened on the
// table's key, stores them: recordviews/queries/sort_key_store.h).
Err dbview_apply_sort(DocumentWindow* window);

}  // namespace qb::recordviews
