// Drawing helpers shared by the widgets that draw into an icon: the
// rectangles of redraw and update passes, and plotting template icons
// ("pieces") at boxes of their own.
#pragma once

#include <cstdint>
#include <cstring>

#include "desktop/core/redraw.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

// One rectangle of a pass: the screen position of the work area's origin
// and the clip (screen OS units, x1 and y1 outside).
struct DrawRect {
  int32_t ox = 0, oy = 0;
  int32_t clip[4] = {};
};

inline DrawRect draw_rect_of(const RedrawBlock& b) {
  DrawRect r;
  r.ox = b.box[0] - b.scroll_x;
  r.oy = b.box[3] - b.scroll_y;
  std::memcpy(r.clip, b.clip, sizeof r.clip);
  return r;
}

// The rectangle of a Redraw event that the icon dispatcher filled in.
inline DrawRect draw_rect_of_event(const WimpEvent* e) {
  RedrawBlock b;
  std::memcpy(static_cast<void*>(&b), e->data(), sizeof b);
  return draw_rect_of(b);
}

// Whether a work-area box meets the clip.
bool draw_meets(const DrawRect& r, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Plots a copy of the icon block with the work-area box given, when it
// meets the clip.
Err draw_piece(const DrawRect& r, const uint8_t* piece, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Sets the graphics clip to the rectangle's clip within a work-area box
// (false when nothing is left), or back to the whole clip.
bool draw_clip_within(const DrawRect& r, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void draw_clip_restore(const DrawRect& r);
// The box of an icon (x0, y0, x1, y1, work area), and its flags when asked.
Err draw_icon_box(WindowHandle window, int32_t icon, int32_t box[4], uint32_t* flags = nullptr);
// The screen position of a window's work-area origin.
Err draw_origin(WindowHandle window, int32_t* ox, int32_t* oy);

// Runs the window's update loop over a work-area box, calling
// draw(rect) for each rectangle; an error ends the pass and is returned.
template <class Draw>
Err draw_update(WindowHandle window, const int32_t box[4], Draw draw) {
  RedrawBlock b;
  b.handle = window;
  std::memcpy(b.box, box, sizeof b.box);
  int more = 0;
  Err error = wimp_update_window(&b, &more);
  while (!error && more) {
    error = draw(draw_rect_of(b));
    if (!error) error = wimp_get_rectangle(&b, &more);
  }
  while (error && more) wimp_get_rectangle(&b, &more).ignore();
  return error;
}
