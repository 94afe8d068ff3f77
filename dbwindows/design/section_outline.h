// The outline of a report section: the bounding box of its objects' boxes,
// or, with no objects, the zero-height box at the record's top.
#pragma once

#include <cstdint>
#include "dbwindows/layer.h"

namespace qb::layouts { struct WindowRecord; }

namespace qb::dbwindows {

void section_outline(const WindowRecord* record, int32_t out[4]);

}  // namespace qb::dbwindows
