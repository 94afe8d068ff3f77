/*
 * Times the scrolling of a box drag and sets the selection of the icons its box covers.
 * boxdrag_begin stores the flags and starts the clock that boxdrag_scroll_step measures from. At
 * the end boxdrag_select_icons lists candidate icons by group and puts each through
 * boxdrag_icon_hit.
 */
#include "layouts/designer/box_drag.h"

#include <algorithm>
#include <vector>

#include "desktop/core/wimp_calls.h"
#include "platform/clock.h"
#include "layouts/layer.h"

namespace qb::layouts {

void boxdrag_begin(BoxDragState* drag, uint32_t flags) {
  drag->flags = flags;
  drag->last_scroll = clock_tick_ms();
}

bool boxdrag_scroll_step(BoxDragState* drag, int32_t x, int32_t y, const int32_t v[4], int32_t* dx, int32_t* dy) {
  *dx = *dy = 0;
  if (!(drag->flags & (kBoxDragScrollX | kBoxDragScrollY))) return false;
  const uint32_t now = clock_tick_ms();
  // The tick counter wraps: the difference is taken modulo 2^32.
  if (now - drag->last_scroll < kBoxDragScrollEvery) return false;
  // The interval restarts even when the pointer is inside, so a pointer that leaves just after
  // this waits up to 500 ms.
  drag->last_scroll = now;
  if (drag->flags & kBoxDragScrollX) {
    // With v[0] = 0 and v[2] = 600, x = 640 gives *dx = 40 and x = -20 gives -20.
    if (x < v[0]) *dx = x - v[0];
    else if (x > v[2]) *dx = x - v[2];
  }
  if (drag->flags & kBoxDragScrollY) {
    if (y < v[1]) *dy = y - v[1];
    else if (y > v[3]) *dy = y - v[3];
  }
  return *dx != 0 || *dy != 0;
}

bool boxdrag_icon_hit(uint32_t drag_flags, uint32_t icon_flags, const int32_t ib[4], const int32_t box[4]) {
  if ((icon_flags & 0x1F0000) != boxdrag_esg_bits(drag_flags)) return false;
  const int32_t b[4] = {std::min(box[0], box[2]), std::min(box[1], box[3]), std::max(box[0], box[2]),
                        std::max(box[1], box[3])};
  // Touching edges do not count: an icon ending at x = 100 misses a box starting there.
  return ib[0] < b[2] && ib[1] < b[3] && ib[2] > b[0] && ib[3] > b[1];
}

namespace {

int32_t word_at(const uint8_t* p) {
  // Assembled unsigned, low byte first, so negative coordinates survive the shifts.
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

Err boxdrag_select_icons(WindowHandle window, uint32_t drag_flags, const int32_t box[4]) {
  std::vector<int32_t> icons(1024);
  QB_TRY(wimp_which_icon(window, 0x1F0000, boxdrag_esg_bits(drag_flags), icons.data(), icons.size()));
  for (int32_t icon : icons) {
    // A negative entry ends the list.
    if (icon < 0) break;
    uint8_t block[wimp::kIconSize] = {};
    QB_TRY(wimp_get_icon_state(window, icon, block));
    const uint8_t* d = block;
    const int32_t ib[4] = {word_at(d), word_at(d + 4), word_at(d + 8), word_at(d + 12)};
    const uint32_t flags = uint32_t(word_at(d + 16));
    if (!boxdrag_icon_hit(drag_flags, flags, ib, box)) continue;
    const uint32_t want = (drag_flags & kBoxDragSelects) ? wimp::kIconSelected : 0;
    // The mask names only the selected bit, so the icon's other flags stay.
    QB_TRY(wimp_set_icon_state(window, icon, want, wimp::kIconSelected));
  }
  return Err();
}

}  // namespace qb::layouts
