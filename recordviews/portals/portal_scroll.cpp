/*
 * Lays out a portal's scroll strip from the frame box, the flag word and the stored offset, and
 * uses that layout to hit-test, scroll and paint. portal_scroll and portal_paint_strip each work
 * portal_strip out afresh, so no layout is cached; portal_strip_hit reads one its caller made, and
 * its results of ±1 and ±2 are the amounts portal_scroll takes. portal_scroll changes only the
 * sub-view's offset and leaves painting to its caller. Layout y grows upwards, so with rows down,
 * scrolling back means towards y1.
 */
#include "recordviews/portals/portal_scroll.h"

#include <algorithm>

#include "desktop/core/redraw.h"
#include "layouts/designer/designer_place.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/frames/frame_picture.h"
#include "layouts/model/layout_object.h"
#include "recordviews/portals/portal_rows.h"
#include "render/graphics/palette.h"
#include "render/images/sprites.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

constexpr uint32_t kAcross = 0x8, kStripShown = 0x4;

// Edges and offsets are summed in 64 bits and pinned here, so an overflowing sum stops at the
// int32 limit and does not wrap round.
int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void set_box(int32_t out[4], int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  out[0] = clamp32(x0);
  out[1] = clamp32(y0);
  out[2] = clamp32(x1);
  out[3] = clamp32(y1);
}

uint32_t desktop_colour(int n) { return desktop_palette()[n & 15] & 0xFFFFFF00u; }

// The left and bottom edges belong to a box, the right and top do not, so boxes that share an edge
// cannot both claim a point.
bool inside(const int32_t b[4], int32_t x, int32_t y) { return x >= b[0] && x < b[2] && y >= b[1] && y < b[3]; }

}  // namespace

PortalStrip portal_strip(const SubView* sv, int32_t cells) {
  PortalStrip s;
  const LayoutFrame* f = sv ? sv->frame : nullptr;
  if (!f || !(uint32_t(sv->words[1]) & kStripShown)) return s;
  s.shown = true;
  s.across = (uint32_t(sv->words[1]) & kAcross) != 0;
  const PortalGrid g = portal_grid(sv);
  const int64_t x0 = f->box[0], y0 = f->box[1], x1 = f->box[2], y1 = f->box[3];
  const int64_t n = std::max<int64_t>(cells, 0);
  int64_t length = 0, offset = 0;
  if (s.across) {
    set_box(s.strip, x0, y0, x1, std::min<int64_t>(y0 + kPortalStrip, y1));
    length = x1 - x0;
    s.visible = std::max<int64_t>(x1 - x0, 0);
    s.extent = (n + g.visible_rows - 1) / g.visible_rows * int64_t(g.cell_width);
    offset = sv->scroll[0];
  } else {
    set_box(s.strip, std::max<int64_t>(x1 - kPortalStrip, x0), y0, x1, y1);
    length = y1 - y0;
    s.visible = std::max<int64_t>(y1 - y0, 0);
    // Rows needed, rounded up: 10 cells in 3 columns take 4 rows, which at a row height of 5000 is
    // an extent of 20000. The grid has at least one column, so the divisor is not 0.
    s.extent = (n + g.columns - 1) / g.columns * int64_t(g.row_height);
    offset = sv->scroll[1];
  }
  // Keeps the thumb no longer than its track; with few or no records it fills the track.
  s.extent = std::max(s.extent, s.visible);
  length = std::max<int64_t>(length, 0);
  // A strip 15000 long gets two arrows of 7500 and an empty well.
  const int64_t arrow = std::min<int64_t>(kPortalArrow, length / 2);
  const int64_t track = std::max<int64_t>(length - 2 * kPortalTrackEnd, 0);
  // For a frame 100000 high the track is 74400; an extent of 200000 makes the thumb 37200 long,
  // and an offset of 50000 puts it 18600 along.
  const int64_t thumb = s.extent > 0 ? s.visible * track / s.extent : track;
  const int64_t along = s.extent > 0 ? std::clamp<int64_t>(offset, 0, s.extent) * track / s.extent : 0;
  s.has_thumb = track > 0;
  if (s.across) {
    const int64_t sy0 = s.strip[1], sy1 = s.strip[3];
    set_box(s.start_arrow, x0, sy0, x0 + arrow, sy1);
    set_box(s.end_arrow, x1 - arrow, sy0, x1, sy1);
    set_box(s.well, x0 + arrow, sy0, x1 - arrow, sy1);
    const int64_t left = x0 + kPortalTrackEnd + along;
    set_box(s.thumb, left, sy0, std::min(left + thumb, x1 - kPortalTrackEnd), sy1);
  } else {
    const int64_t sx0 = s.strip[0], sx1 = s.strip[2];
    set_box(s.start_arrow, sx0, y1 - arrow, sx1, y1);
    set_box(s.end_arrow, sx0, y0, sx1, y0 + arrow);
    set_box(s.well, sx0, y0 + arrow, sx1, y1 - arrow);
    const int64_t top = y1 - kPortalTrackEnd - along;
    // The offset was clamped to the extent, not to extent less visible, so the thumb could run
    // past the track; its far end is cut there.
    set_box(s.thumb, sx0, std::max(top - thumb, y0 + kPortalTrackEnd), sx1, top);
  }
  // A strip too short for a track has no thumb; its well is paged by halves.
  if (!s.has_thumb) std::fill(s.thumb, s.thumb + 4, 0);
  return s;
}

int portal_strip_hit(const PortalStrip& s, int32_t x, int32_t y) {
  if (!s.shown || !inside(s.strip, x, y)) return 0;
  if (inside(s.start_arrow, x, y)) return -1;
  if (inside(s.end_arrow, x, y)) return 1;
  if (s.has_thumb && inside(s.thumb, x, y)) return 3;
  // Without a thumb the strip's middle splits the well.
  if (!s.has_thumb)
    return (s.across ? int64_t(x) * 2 < int64_t(s.strip[0]) + s.strip[2]
                     : int64_t(y) * 2 >= int64_t(s.strip[1]) + s.strip[3])
               ? -2
               : 2;
  // The well: before the thumb is back, after it on.
  const bool before = s.across ? x < s.thumb[0] : y >= s.thumb[3];
  return before ? -2 : 2;
}

bool portal_scroll(SubView* sv, int32_t cells, int amount) {
  const PortalStrip s = portal_strip(sv, cells);
  if (!sv || !sv->frame) return false;
  const PortalGrid g = portal_grid(sv);
  const bool across = (uint32_t(sv->words[1]) & kAcross) != 0;
  // Without a shown strip both lengths are 0, so the clamp below takes the offset back to 0.
  const int64_t visible = s.shown ? s.visible : 0;
  const int64_t extent = s.shown ? s.extent : 0;
  const int64_t step = across ? g.cell_width : g.row_height;
  const int64_t by = (amount == 2 || amount == -2) ? visible : step;
  int32_t& offset = sv->scroll[across ? 0 : 1];
  const int64_t want = int64_t(offset) + (amount < 0 ? -by : by);
  // A page on from 100000, with 100000 visible of 250000, asks for 200000 and stops at 150000,
  // where the last cells meet the frame's end.
  const int32_t now = clamp32(std::clamp<int64_t>(want, 0, std::max<int64_t>(extent - visible, 0)));
  if (now == offset) return false;
  offset = now;
  return true;
}

Err portal_paint_strip(SubView* sv, int32_t cells, double scale, const RedrawBlock& redraw) {
  const PortalStrip s = portal_strip(sv, cells);
  // A null sub-view or frame gives a strip that is not shown, so this first test must come before
  // the frame is followed.
  if (!s.shown || !sv->frame->owner || !sv->frame->owner->owner) return Err();
  WindowRecord* record = sv->frame->owner->owner;
  auto fill = [&](const int32_t box[4], int colour) -> Err {
    if (box[0] >= box[2] || box[1] >= box[3]) return Err();
    int32_t os[4];
    frame_layout_to_screen(record, scale, redraw, box, os);
    return frame_fill_box(os, desktop_colour(colour));
  };
  QB_TRY(fill(s.well, 2));
  QB_TRY(fill(s.start_arrow, 1));
  QB_TRY(fill(s.end_arrow, 1));
  // The thumb: black, its face one pixel (two OS units) inside.
  if (s.has_thumb && s.thumb[0] < s.thumb[2] && s.thumb[1] < s.thumb[3]) {
    int32_t os[4];
    frame_layout_to_screen(record, scale, redraw, s.thumb, os);
    QB_TRY(frame_fill_box(os, desktop_colour(7)));
    const int32_t face[4] = {os[0] + 2, os[1] + 2, os[2] - 2, os[3] - 2};
    if (face[0] < face[2] && face[1] < face[3]) QB_TRY(frame_fill_box(face, desktop_colour(1)));
  }
  // The arrows' sprites, centred in their boxes at their own size.
  const char* names[2] = {s.across ? "scrl_left" : "scrl_up", s.across ? "scrl_right" : "scrl_down"};
  const int32_t* boxes[2] = {s.start_arrow, s.end_arrow};
  for (int i = 0; i < 2; ++i) {
    int32_t size[4];
    if (layout_sprite_box(names[i], size)) continue;  // no such sprite: the plain arrow box
    int32_t os[4];
    frame_layout_to_screen(record, scale, redraw, boxes[i], os);
    // The width comes from the negated left value and the height from the top value, 400 layout
    // units to an OS unit: a left of -8000 gives 20.
    const int32_t w = -size[0] / 400, h = size[3] / 400;
    SpriteRef ref;
    ref.area = program_sprite_area();
    ref.name = names[i];
    QB_TRY(sprite_plot_scaled(ref, (os[0] + os[2] - w) / 2, (os[1] + os[3] - h) / 2, false));
  }
  return Err();
}

}  // namespace qb::recordviews
