// What the record views decide about typing into a field of a record
// window: whether the user may write the field now.
#pragma once

namespace qb::layouts { struct LayoutObject; }
#include "recordviews/layer.h"

namespace qb::recordviews {

// True when the object's field may be written: the login's rights give
// the field write access (field flag 0x2000000) and its database is not
// open read-only.  An object without a field may always be written.
bool view_field_write_access(const LayoutObject* object);

}  // namespace qb::recordviews
