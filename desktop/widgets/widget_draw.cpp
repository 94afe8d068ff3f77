/*
 * Draws template icons and narrows the graphics clip in work-area coordinates, for one rectangle
 * of a redraw or update pass. A DrawRect carries the screen origin and the clip; a box is moved by
 * that origin before it is compared with the clip, and boxes that only touch an edge do not meet.
 * When draw_clip_within answers true the narrowed clip stays set until draw_clip_restore widens it
 * again.
 */
#include "desktop/widgets/widget_draw.h"

#include <algorithm>

#include "desktop/core/render_hooks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"

bool draw_meets(const DrawRect& r, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return x0 + r.ox < r.clip[2] && x1 + r.ox > r.clip[0] && y0 + r.oy < r.clip[3] && y1 + r.oy > r.clip[1];
}

Err draw_piece(const DrawRect& r, const uint8_t* piece, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x1 <= x0 || y1 <= y0 || !draw_meets(r, x0, y0, x1, y1)) return Err();
  uint8_t block[wimp::kIconSize];
  // The box is written into a copy, so the template stays as it was and can be plotted again
  // elsewhere.
  std::memcpy(block, piece, sizeof block);
  wimp::set_word(block, 0, x0);
  wimp::set_word(block, 4, y0);
  wimp::set_word(block, 8, x1);
  wimp::set_word(block, 12, y1);
  return wimp_plot_icon(block);
}

bool draw_clip_within(const DrawRect& r, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t c[4] = {std::max(r.clip[0], x0 + r.ox), std::max(r.clip[1], y0 + r.oy),
                        std::min(r.clip[2], x1 + r.ox), std::min(r.clip[3], y1 + r.oy)};
  // An empty intersection returns before the clip is touched, so there is nothing to restore.
  if (c[0] >= c[2] || c[1] >= c[3]) return false;
  render().bbc_set_clip(c[0], c[1], c[2], c[3]).ignore();
  return true;
}

void draw_clip_restore(const DrawRect& r) { render().bbc_set_clip(r.clip[0], r.clip[1], r.clip[2], r.clip[3]).ignore(); }

Err draw_icon_box(WindowHandle window, int32_t icon, int32_t box[4], uint32_t* flags) {
  uint8_t block[wimp::kIconSize] = {};
  QB_TRY(wimp_get_icon_state(window, icon, block));
  for (int i = 0; i < 4; ++i) box[i] = wimp::word(block, static_cast<size_t>(4 * i));
  if (flags) *flags = wimp::uword(block, wimp::kIconFlags);
  return Err();
}

Err draw_origin(WindowHandle window, int32_t* ox, int32_t* oy) {
  WindowState s;
  QB_TRY(wimp_get_window_state(window, &s));
  *ox = s.visible[0] - s.scroll_x;
  *oy = s.visible[3] - s.scroll_y;
  return Err();
}
