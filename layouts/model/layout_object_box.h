// Giving an object a new box: stored with its extent and its frame's box,
// the frame laid out again when asked, and the windows that show it
// repainted where the object was and where it is now.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

namespace qb::layouts {

// Stores the box, recomputes the extent (the box grown by the border) and
// sets the frame's box; with `reflow` the frame's text is laid out again.
Err layout_object_store_box(LayoutObject* object, const int32_t box[4], bool reflow, uint32_t window = 0);
// A box with x1 < x0 leaves the object as it is (removing objects belongs
// to the database windows).  A y0 below the record's box moves the box up
// by the difference (its y1 at most the record's y1); the box is stored and
// the union of the old and new extents repainted in every window showing
// the layout.
Err layout_object_resize_redraw(LayoutObject* object, const int32_t box[4], uint32_t window = 0);

}  // namespace qb::layouts
