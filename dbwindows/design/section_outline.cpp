/*
 * Measures a section in one pass over its linked objects, with a fallback box.
 */
#include "dbwindows/design/section_outline.h"

#include <algorithm>

#include "layouts/model/layout_object.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

void section_outline(const WindowRecord* record, int32_t out[4]) {
  // Inside out to start, 268435456 above -268435456, so a list without objects leaves the box
  // inverted for the test below.
  out[0] = out[1] = 0x10000000;
  out[2] = out[3] = int32_t(0xF0000000);
  for (const LayoutObject* o = record->objects; o; o = o->next) {
    out[0] = std::min(out[0], o->box[0]);
    out[1] = std::min(out[1], o->box[1]);
    out[2] = std::max(out[2], o->box[2]);
    out[3] = std::max(out[3], o->box[3]);
  }
  if (out[0] > out[2] || out[1] > out[3]) {
    out[0] = record->box[0];
    out[2] = record->box[2];
    out[1] = out[3] = record->box[3];
  }
}

}  // namespace qb::dbwindows
