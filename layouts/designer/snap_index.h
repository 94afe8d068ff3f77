// The edges that points snap to, sorted, so that a pointer move finds the
// nearest frame edge without walking every object.  One index is kept
// (the tree and the flag filter it was built for) and built again when the
// layout change count (layouts/model/layout_object.h) moved on.
//
// Edges are in units of the tree's top record; each has its walk order
// (object order in the tree's walk, then left before right, bottom before
// top), so that of two edges at the same distance the first in walk order
// wins, as a walk would choose.
#pragma once

#include <cstdint>
#include "layouts/layer.h"

namespace qb::layouts {

struct WindowRecord;

// The nearest edge on one axis (0: x edges, 1: y edges) of the objects of
// `top`'s tree whose (flags AND mask) = value, to `at` (top units), within
// `tolerance`; false when none is that near.
bool snap_index_nearest(WindowRecord* top, uint32_t value, uint32_t mask, int axis, int64_t at, int64_t tolerance,
                        int64_t* edge);
// Drops the index (tests; a record that goes moves the change count).
void snap_index_reset();

}  // namespace qb::layouts
