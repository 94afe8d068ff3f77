// Box drags inside one window (the field editor's and the field map's):
// the scrolling while the pointer stays outside the visible area, at most
// once every 500 ms and by the pointer's distance from the edge, and the
// icons a rubber box selects or deselects at the end (those of one
// exclusive selection group whose boxes overlap it strictly).
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "layouts/layer.h"

namespace qb::layouts {

// Drag flags.
enum : uint32_t {
  kBoxDragFixedUnion = 0x1,
  kBoxDragRubber = 0x2,
  kBoxDragLimitBox = 0x4,
  kBoxDragSelects = 0x40,
  kBoxDragScrollX = 0x80,
  kBoxDragScrollY = 0x100,
  kBoxDragPointer = 0x200,
};
inline constexpr uint32_t kBoxDragScrollEvery = 500;  // ms

struct BoxDragState {
  uint32_t flags = 0;
  uint32_t last_scroll = 0;  // clock_tick_ms() when the window last scrolled (or the start)
};

// The drag at its start: the clock read now.
void boxdrag_begin(BoxDragState* drag, uint32_t flags);
// On a null event with the pointer at (x, y) and the visible area: when
// the drag scrolls and 500 ms have passed since the last scroll, how far
// to scroll (the pointer's distance beyond the edge on each scrolled axis);
// true when it scrolls.
bool boxdrag_scroll_step(BoxDragState* drag, int32_t x, int32_t y, const int32_t visible[4], int32_t* dx,
                         int32_t* dy);
// The exclusive selection group of the drag flags, as icon flag bits.
inline uint32_t boxdrag_esg_bits(uint32_t flags) { return ((flags >> 16) & 0x1F) << 16; }
// Whether an icon takes part in the rubber box: its ESG and a strict
// overlap with the box (either corner first).
bool boxdrag_icon_hit(uint32_t drag_flags, uint32_t icon_flags, const int32_t icon_box[4], const int32_t box[4]);
// Selects (flag 0x40) or deselects the icons of the window hit by the box
// (work-area units).
Err boxdrag_select_icons(WindowHandle window, uint32_t drag_flags, const int32_t box[4]);

}  // namespace qb::layouts
