// Layouts based on a stored query.
//
// A layout's table number may be a stored query's number (0x10000 to
// 0x1FFFF) instead of a table's: its windows then show the query's records
// as if they were a table's, stepping through its result, and edits go to
// the tables behind the result where the query allows them
// (recordsets/cursors/view_edit.h).
//
// Each view holds its own copy of the stored query, open, for as long as
// its current layout is based on that query: the copy's result view is the
// field list the layout's frames show (view_current_table_def gives it), so
// the stored item itself is never held by a window and may be edited or
// stored again meanwhile (the next window to open it reads the new one).
// The copy goes when the layout changes to another base, and with the view.
//
// A query that cannot be shown is refused when the view first needs it:
// one the catalogue does not hold ("ErQuNotFnd"), an action query, whose
// records are changed rather than shown ("ErBaseAct"), one that asks for
// parameter values ("ErQuParams"), and the errors of compiling it.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

struct CatalogueItem;
struct CompiledView;
struct TableDesc;

namespace qb::dbwindows {

struct DocumentViewData;

// A copy of a stored query, compiled and open once (the caller releases
// that open, or keeps it with the view it opens): what a window holds of a
// stored query, so that the stored item is never given up with the window.
// Its rows take edits as its compiled view allows.  The copy goes on
// failure.
Err stored_query_open_copy(const CatalogueItem* stored, CatalogueItem** copy_out, CompiledView** compiled_out);

// Whether a layout's table number names a stored query.
bool layout_base_is_query(int32_t number);

// The result view of the query the view's current layout is based on,
// the copy opened first when the view holds none for it (or one of
// another query: that one goes, with the cursor reading it).  Null in
// *out, and no error, when the current layout is based on a table.
Err view_base_query_open(DocumentViewData* view, TableDesc** out);
// As view_base_query_open, for the readers that cannot report: null when
// it cannot be opened.
TableDesc* view_base_query_view(const DocumentViewData* view);
// Whether the view's records come from its layout's base query.
bool view_shows_base_query(const DocumentViewData* view);

// A new unnumbered query item (not linked) on what the view's current
// layout shows: its table (sorted by the table's key fields), or the
// stored query the layout is based on, which the item then reads as its
// table (in the query's own order), so that a search or sort made in the
// window finds and orders the query's records.  "ErQuNotFnd" when that
// query is no longer stored; "ErNoDB" without a table.
Err view_query_item_create(DocumentViewData* view, CatalogueItem** item_out);

// Gives up the view's copy (the cursor that reads it closes first); the
// first error is returned.
Err view_base_query_release(DocumentViewData* view, Err pending);

// Frames bound to the fields of a query result about to be freed forget
// them (they keep the ids and names they find their fields again by): in
// the view's chains, their portals, and the chains the catalogue keeps for
// the file's layouts, so that a layout not shown now cannot read freed
// fields when it is chosen again.
void view_unbind_result_fields(DocumentViewData* view, const TableDesc* result);

}  // namespace qb::dbwindows
