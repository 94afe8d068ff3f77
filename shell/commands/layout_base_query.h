// "EdBaseQ": basing the layout a window designs on a stored query, so that
// its windows show and step through the query's records as a table's
// (dbwindows/queries/base_query.h).
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
namespace qb::layouts { struct WindowRecord; }

namespace qb::shell {

// The layout the window designs shows the stored query `number`: the query
// is opened first (a query that cannot be shown is refused with its error,
// the layout as it was), then the frames are bound again by their fields'
// names in the query's result (a frame whose field the result lacks is left
// unbound, its name kept for a later change back), captions made for the
// frames newly bound, and the layout marked changed.  The window's cursor
// and any search in force go: the next records read are the query's.
// Nothing for the query shown already, a number that names no stored query,
// or a window that designs nothing.
[[nodiscard]] Err window_base_layout_on_query(DocumentWindow* window, int32_t number);

// "EdUnbound": the layout the window designs is based on nothing (table
// number -1): every frame lets its field go, keeping the field's name for a
// later base to find it by; a query's copy goes; the layout is marked
// changed.  Nothing for a layout unbound already.  (A window browsing an
// unbound layout reads the database's first table, as for any layout
// without a table.)
[[nodiscard]] Err window_unbind_layout(DocumentWindow* window);

// Before a layout takes another base when a query is either base: each
// bound frame lets its field go and keeps the field's own name, by which
// the new base's field is found (a query's names are not a table's).
void layout_frames_by_name(WindowRecord* head);

}  // namespace qb::shell
