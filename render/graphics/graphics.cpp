/*
 * Draws lines, dotted lines, points and boxes given in OS units on the current device, from one
 * shared GraphicsState. Most calls end in bbc_plot, which shifts the position history, converts
 * the new point to device pixels and draws from the previous one. Before drawing,
 * graphics_device_with_rop brings the device's raster operation into line with the state, telling
 * it only of changes. bbc_release_gdi ends work on a device and makes the state forget what that
 * device was told.
 */
#include "render/graphics/graphics.h"

#include <algorithm>

#include "desktop/core/wimp_calls.h"
#include "platform/window_system.h"
#include "render/graphics/colours.h"
#include "render/graphics/pens.h"

namespace {

GraphicsState g;

DeviceContext::RasterOp device_op(int rop) {
  switch (rop) {
    case kRopInvert: return DeviceContext::RasterOp::kInvert;
    case kRopLeave: return DeviceContext::RasterOp::kNone;
    default: return DeviceContext::RasterOp::kCopy;
  }
}

uint32_t device_colour(uint32_t host_colour) { return host_colour & 0xFFFFFF; }

// The dot pattern as whole pixels for the device (at least one each).
struct DotPixels {
  int32_t lengths[2];
};
DotPixels dot_pixels() {
  DotPixels p{};
  // The shift divides by 512: the default 2560 and 1536 become 5 and 3 pixels. A length of 0 is
  // raised to 1.
  for (int i = 0; i < 2; ++i) p.lengths[i] = std::max<int32_t>(1, g.dots[i] >> 9);
  return p;
}

void shift_positions(int32_t x, int32_t y) {
  // The oldest entry is overwritten first; in the other order the newest point would spread
  // through the whole history.
  g.pos_x[2] = g.pos_x[1];
  g.pos_y[2] = g.pos_y[1];
  g.pos_x[1] = g.pos_x[0];
  g.pos_y[1] = g.pos_y[0];
  g.pos_x[0] = x;
  g.pos_y[0] = y;
  g.device[1] = g.device[0];
  g.device[0] = os_point_to_device(x, y);
}

}  // namespace

GraphicsState& graphics() { return g; }

void graphics_reset() { g = GraphicsState{}; }

DeviceContext* graphics_device_with_rop() {
  DeviceContext* d = output_state().device;
  if (!d) return nullptr;
  if (g.context != d) {  // another device: it knows nothing of ours
    g.context = d;
    // -1 equals no plot action, so the test below is sure to tell the new device.
    g.rop_in_context = -1;
  }
  if (g.plot_rop != g.rop_in_context) {
    d->set_raster_op(device_op(g.plot_rop));
    g.rop_in_context = g.plot_rop;
  }
  return d;
}

DeviceContext* graphics_device_copying() {
  DeviceContext* d = output_state().device;
  if (!d) return nullptr;
  // plot_rop is left alone, so the next graphics_device_with_rop sees the difference and restores
  // the wanted action.
  if (g.context != d || g.rop_in_context != kRopCopy) d->set_raster_op(DeviceContext::RasterOp::kCopy);
  g.context = d;
  g.rop_in_context = kRopCopy;
  return d;
}

void bbc_plot(int code, int32_t x, int32_t y) {
  shift_positions(x, y);
  // A reference, so that the changes codes 20 and 21 make to the point stay in the state and
  // become the start of the next line; the previous point is a copy.
  DevicePoint& to = g.device[0];
  const DevicePoint from = g.device[1];
  switch (code) {
    case 4: return;
    case 5:
      if (DeviceContext* d = graphics_device_with_rop()) d->draw_line(from.x, from.y, to.x, to.y, device_colour(g.fg_colour));
      return;
    case 20:
      // Far to the left, only the phase of the dots matters.
      if (to.x < -256) to.x = -(to.x & 0xFF);
      g.dot_phase = 0;
      return;
    case 21: {
      if (DeviceContext* d = graphics_device_with_rop()) {
        // Nothing right of what can be drawn: the start, and so the dots,
        // stay where they are.
        const PixelRect reach = d->clip_box();
        if (!reach.empty()) to.x = std::min(to.x, reach.right);
        const DotPixels p = dot_pixels();
        LineDash dash{p.lengths, 2, g.dot_phase};
        d->draw_line(from.x, from.y, to.x, to.y, device_colour(g.fg_colour), &dash);
        // Storing the phase lets the next dotted line carry on the pattern where this one stopped,
        // as round the corners of an outline.
        g.dot_phase = dash.phase;
      }
      return;
    }
    default: break;
  }
  if (code >= 64 && code <= 79) {
    if (DeviceContext* d = graphics_device_with_rop()) d->draw_line(to.x, to.y, to.x + 1, to.y, device_colour(g.fg_colour));
  } else if (code >= 96 && code <= 111) {
    pen_select_null();
    brush_select(g.fg_colour);
    if (DeviceContext* d = graphics_device_with_rop()) {
      // The corners may come in any order and both are inside, while right and bottom are
      // exclusive. From (10, 20) to (14, 18) gives 10, 18, 15, 21: five pixels by three.
      const PixelRect r{std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x) + 1,
                        std::max(from.y, to.y) + 1};
      d->fill_rect(r, device_colour(g.fg_colour));
    }
  }
}

void bbc_fill_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  bbc_move(x0, y0);
  // The plot includes both corners, so the far one steps back one pixel of two OS units: x from 0
  // to 8 plots 0 to 6, which is four pixels.
  bbc_plot(101, x1 - 2, y1 - 2);
}

namespace {

void outline_path(int draw_code, int move_code, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // The move sets the start without drawing. The four lines then go up the left side, along the
  // top, down the right side and back along the bottom.
  bbc_plot(move_code, x0, y0);
  bbc_plot(draw_code, x0, y1 - 2);
  bbc_plot(draw_code, x1 - 2, y1 - 2);
  bbc_plot(draw_code, x1 - 2, y0);
  bbc_plot(draw_code, x0, y0);
}

}  // namespace

void bbc_rect_outline(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { outline_path(5, 4, x0, y0, x1, y1); }

void bbc_dotted_outline(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { outline_path(21, 20, x0, y0, x1, y1); }

void bbc_eor_boxes(const int32_t* a, const int32_t* b) {
  // The inverting action stays in force afterwards, so a caller must set a colour before plotting
  // plainly again.
  colour_eor_action(3, 0, 7);
  bbc_set_dot_pattern(1, 1);
  for (const int32_t* box : {a, b})
    if (box) bbc_dotted_outline(box[0], box[1], box[2], box[3]);
}

void bbc_set_dot_pattern(int32_t on, int32_t off) {
  // Whole pixels, in the pattern's 1/512 pixel units.
  g.dot_count = 2;
  // The upper bound keeps the product within 32 bits: 0x3FFFFF * 512 is 2147483136.
  g.dots[0] = std::clamp<int32_t>(on, 0, 0x3FFFFF) * 512;
  g.dots[1] = std::clamp<int32_t>(off, 0, 0x3FFFFF) * 512;
}

namespace {

// The pixels of the graphics window.  y is flipped: moving both device
// edges down a pixel keeps the lower edge in and the upper one out.
PixelRect window_pixels() {
  PixelRect r = os_box_to_device(g.window[0], g.window[1], g.window[2], g.window[3]);
  r.top += 1;
  r.bottom += 1;
  return r;
}

}  // namespace

void bbc_clear_window() {
  DeviceContext* d = graphics_device_with_rop();
  if (!d) return;
  pen_select_null();
  brush_select(g.bg_colour);
  // The fill obeys the current plot action, so it paints the background colour only while that is
  // a plain copy.
  d->fill_rect(window_pixels(), device_colour(g.bg_colour));
}

Err bbc_set_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // The window is kept even with no device, and window_pixels converts it afresh for each use.
  g.window[0] = x0;
  g.window[1] = y0;
  g.window[2] = x1;
  g.window[3] = y1;
  DeviceContext* d = output_state().device;
  if (!d) return Err();
  const PixelRect r = window_pixels();
  d->set_clip(&r);
  return Err();
}

void bbc_text_setup(int foreground, int background) {
  // Bit 7 picks the background, so it is cleared here and set for the other colour. The text
  // colours are then copied from the graphics colours, so 255 takes the graphics colour already
  // set.
  if (foreground != 255) wimp_set_colour(foreground & 0x7F);
  if (background != 255) wimp_set_colour(background | 0x80);
  g.text_fg = g.fg_colour;
  g.text_bg = g.bg_colour;
  if (DeviceContext* d = output_state().device) d->set_text_colour(device_colour(g.text_fg));
}

void bbc_release_gdi() {
  pens_forget();
  if (DeviceContext* d = output_state().device) {
    d->set_raster_op(DeviceContext::RasterOp::kCopy);
    d->release_tools();
  }
  // With both forgotten, a later device that happens to have the same address is not mistaken for
  // this one, and is told its plot action again.
  g.rop_in_context = -1;
  g.context = nullptr;
}

Err bbc_beep() {
  window_system_beep();
  return Err();
}
