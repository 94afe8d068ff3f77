/*
 * Turns page numbers into the texts of two live codes and lays out again the frames holding them,
 * so the texts must be set before the refresh.
 */
#include "dbwindows/records/page_numbers.h"

#include <string>

#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

void page_numbers_set(int32_t page, int32_t pages) {
  // Widened before adding, so INT32_MAX cannot overflow; page 0 gives "1".
  const std::string number = std::to_string(int64_t(page) + 1), count = std::to_string(pages);
  frame_set_code_text(kCodePageNumber, number.c_str());
  frame_set_code_text(kCodePageCount, count.c_str());
}

void page_numbers_clear() {
  frame_set_code_text(kCodePageNumber, nullptr);
  frame_set_code_text(kCodePageCount, nullptr);
}

Err page_numbers_refresh(WindowRecord* chain) {
  // Codes 1 and 4 give mask 0x12; the first frame to fail ends the walk.
  const uint32_t mask = (1u << kCodePageNumber) | (1u << kCodePageCount);
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (o->frame) QB_TRY(frame_refresh_codes(o->frame, mask, 0));
  return Err();
}

}  // namespace qb::dbwindows
