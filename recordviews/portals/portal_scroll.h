// A portal's own scroll bar (sub-view flag bit 2): a strip 12000
// millipoints wide at the frame's right edge (rows down) or high at its
// bottom edge (rows across), with an arrow at each end (sprites "scrl_up"
// and "scrl_down", across "scrl_left" and "scrl_right"; 11200 long, or
// meeting in the middle of a shorter strip), the well between them in
// desktop colour 2 and the thumb in colour 7 with a face in colour 1 one
// pixel inside.  The thumb runs between 12800 from either end; its length
// and place are the visible extent and the scroll offset scaled by track /
// scroll extent.  The scroll extent is the cells the records need (one
// more where records may be added), never less than the frame.
//
// A Select click on the start arrow scrolls back a step (a row, or a
// column across), on the end arrow on a step, in the well before or after
// the thumb a page (the visible extent); Adjust goes the other way.  Every
// click on the strip is claimed.  Scrolling clamps to 0 .. extent -
// visible and paints the portal again.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "recordviews/layer.h"

struct RedrawBlock;
namespace qb::layouts { struct SubView; }

namespace qb::recordviews {

inline constexpr int32_t kPortalArrow = 11200, kPortalTrackEnd = 12800;

// The strip's parts in the enclosing record's layout units.
struct PortalStrip {
  bool shown = false, across = false;
  bool has_thumb = false;  // the track (strip less 12800 at each end) is positive
  int32_t strip[4] = {}, start_arrow[4] = {}, end_arrow[4] = {}, well[4] = {}, thumb[4] = {};
  int64_t extent = 0, visible = 0;  // in the scrolling direction
};
// `cells`: the records shown (plus the blank row where records may be added).
PortalStrip portal_strip(const SubView* subview, int32_t cells);

// What a point of the strip does: -1 / +1 a step back / on, -2 / +2 a
// page, 3 the thumb, 0 off the strip.
int portal_strip_hit(const PortalStrip& strip, int32_t x, int32_t y);

// Scrolls by `amount` steps (±1) or pages (±2); false when nothing moved.
bool portal_scroll(SubView* subview, int32_t cells, int amount);

// Paints the strip within the block's current rectangle.
Err portal_paint_strip(SubView* subview, int32_t cells, double scale, const RedrawBlock& redraw);

}  // namespace qb::recordviews
