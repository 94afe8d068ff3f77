// The first row layout of a portal.
//
// A portal placed in design starts with an empty row layout, and given a
// relation it showed its related records as blank rows: nothing in the
// designer puts the related table's fields into the row.  A portal whose
// row layout is empty therefore gets, when a relation is chosen for it,
// one frame for each field of the related table (its surrogate ID aside),
// side by side across one row, each bound to its field.  They are the
// person's to move, resize or remove in design like any frame.
#pragma once

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::layouts { struct SubView; }

namespace qb::recordviews {

// Fills the portal's empty row layout from the related table of its
// relation, as the window showing the portal sees it.  Nothing is done
// (no error) when the row layout has objects, the portal has no relation,
// or the relation links no table to the window's.  *filled tells whether
// frames were added.
Err portal_fill_empty_row(SubView* subview, bool* filled);

}  // namespace qb::recordviews
