/*
 * Carries out BBC style drawing calls on the current output device, converting OS coordinates and
 * palette colours to device pixels and host colours. Colour calls and moves only record their
 * values in one shared state, which the line, fill and outline calls then read, so colour, action
 * and start point have to be set beforehand. Without a device nothing is drawn, though the
 * recorded colours and last point still change. Screen mode variables are answered from a table.
 */
#include "render/graphics.h"

#include <algorithm>

#include "desktop/core/coords.h"
#include "desktop/core/wimp_calls.h"
#include "platform/window_system.h"
#include "render/palette.h"

namespace {

GraphicsState g{0, 0xFFFFFF, 0, 0xFFFFFF, false, 0, 0};
int32_t g_dot_on = 1, g_dot_off = 1;

DeviceContext* device() { return output_state().device; }

uint32_t host_colour(uint32_t palette_word) { return colour_palette_to_rgb(palette_word) & 0xFFFFFF; }

// Applied before each drawing call, because the box inversion and the release of the tools leave
// their own operation on the device.
void apply_op(DeviceContext* d) { d->set_raster_op(g.invert ? DeviceContext::RasterOp::kInvert : DeviceContext::RasterOp::kCopy); }

// The device rectangle of an OS box, x0, y0 inside, x1, y1 outside.
PixelRect device_box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // The far corner steps back 2 units to land inside the box, and min and max put the corners in
  // order since y is flipped. Corners at pixels (10, 50) and (19, 41) give left 10, top 41, right
  // 20, bottom 51, the last two being outside.
  const DevicePoint a = os_point_to_device(x0, y0), b = os_point_to_device(x1 - 2, y1 - 2);
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
}

// The outline of a device rectangle, each pixel once.
void outline(DeviceContext* d, const PixelRect& r, uint32_t colour, int32_t on, int32_t off) {
  const int32_t l = r.left, t = r.top, rr = r.right - 1, b = r.bottom - 1;
  if (rr < l || b < t) return;
  // A box one pixel wide or high is a single line; four sides would run over the same pixels
  // again.
  if (rr == l || b == t) {
    d->draw_line(l, t, rr, b, colour, on, off);
    return;
  }
  // Each side stops a pixel short of the corner where the next begins, because inverting a corner
  // twice would make it vanish. A 4 by 3 box gets 3 + 2 + 3 + 2 = 10 pixels.
  d->draw_line(l, t, rr - 1, t, colour, on, off);
  d->draw_line(rr, t, rr, b - 1, colour, on, off);
  d->draw_line(rr, b, l + 1, b, colour, on, off);
  d->draw_line(l, b, l, t + 1, colour, on, off);
}

// The mode table: log2 bits per pixel, x and y eigen factors, for modes 0 to 49.
constexpr int8_t kModes[50][3] = {
    {0, 1, 2}, {1, 2, 2}, {2, 3, 2}, {0, 1, 2}, {0, 2, 2}, {1, 3, 2}, {0, 2, 2}, {0, 2, 2}, {1, 1, 2}, {2, 2, 2},
    {3, 3, 2}, {1, 1, 2}, {2, 1, 2}, {3, 2, 2}, {2, 1, 2}, {3, 1, 2}, {2, 1, 2}, {2, 1, 2}, {0, 1, 1}, {1, 1, 1},
    {2, 1, 1}, {3, 1, 1}, {2, 1, 2}, {0, 1, 1}, {3, 1, 2}, {0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {0, 1, 1},
    {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {0, 1, 2}, {1, 1, 2}, {2, 1, 2}, {3, 1, 2}, {0, 1, 2}, {1, 1, 2}, {2, 1, 2},
    {3, 1, 2}, {0, 1, 2}, {1, 1, 2}, {2, 1, 2}, {0, 1, 2}, {1, 1, 2}, {2, 1, 2}, {3, 2, 2}, {2, 2, 1}, {3, 2, 1}};

// -1 for 0, otherwise the number of the highest set bit: 4 and 7 both give 2.
int32_t log2_floor(uint32_t v) {
  int32_t n = -1;
  while (v) {
    v >>= 1;
    ++n;
  }
  return n;
}

}  // namespace

const GraphicsState& graphics_state() { return g; }
void graphics_reset() {
  g = {0, 0xFFFFFF, 0, 0xFFFFFF, false, 0, 0};
  g_dot_on = g_dot_off = 1;
}

void colour_set_gcol(uint32_t palette_word, int flags, int) {
  ((flags & 0x80) ? g.bg_colour : g.fg_colour) = host_colour(palette_word);
  // Any colour set here ends inversion, so action 3 has to be chosen after the colour.
  g.invert = false;
}

void colour_set_gcol_action(int action, int) {
  // Action 3 replaces the foreground colour and inverts until the next colour_set_gcol or
  // graphics_reset; other actions change nothing.
  if (action == 3) {
    g.fg_colour = 0xFFFF00;
    g.invert = true;
  }
}

void colour_set_contrast_gcol(uint32_t palette_word, int flags, int action) {
  const uint32_t r = (palette_word >> 8) & 0xFF, gr = (palette_word >> 16) & 0xFF, b = palette_word >> 24;
  // White on dark colours, black on light ones, by a brightness of up to 7 x 255 = 1785 that
  // counts green most. Pure red gives 510 and gets white, pure green 1020 and gets black; a grey
  // of 127 gives 889 and white, 128 gives 896 and black.
  colour_set_gcol(r * 2 + gr * 4 + b < 896 ? 0xFFFFFF00u : 0, flags, action);
}

void colour_set_font_colours(uint32_t background, uint32_t foreground) {
  g.text_bg = host_colour(background);
  g.text_fg = host_colour(foreground);
  if (DeviceContext* d = device()) d->set_text_colour(g.text_fg);
}

void bbc_move(int32_t x, int32_t y) {
  g.last_x = x;
  g.last_y = y;
}

void bbc_draw(int32_t x, int32_t y) {
  if (DeviceContext* d = device()) {
    apply_op(d);
    const DevicePoint a = os_point_to_device(g.last_x, g.last_y), b = os_point_to_device(x, y);
    d->draw_line(a.x, a.y, b.x, b.y, g.fg_colour);
  }
  // The end becomes the next start even without a device, so chained lines stay connected.
  bbc_move(x, y);
}

void bbc_fill_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // The last point is left at the corner inside x1, y1, whereas an outline leaves it at x0, y0.
  bbc_move(x1 - 2, y1 - 2);
  if (DeviceContext* d = device()) {
    apply_op(d);
    d->fill_rect(device_box(x0, y0, x1, y1), g.fg_colour);
  }
}

void bbc_rect_outline(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  bbc_move(x0, y0);
  if (DeviceContext* d = device()) {
    apply_op(d);
    outline(d, device_box(x0, y0, x1, y1), g.fg_colour, 0, 0);
  }
}

Err bbc_set_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  DeviceContext* d = device();
  if (!d) return Err();
  PixelRect r = os_box_to_device(x0, y0, x1, y1);
  // y is flipped: the lower edge stays in, the upper one goes out.
  r.top += 1;
  r.bottom += 1;
  d->set_clip(&r);
  return Err();
}

void bbc_set_dot_pattern(int32_t on, int32_t off) {
  g_dot_on = std::max(on, 1);
  g_dot_off = std::max(off, 0);
}

void bbc_eor_boxes(const int32_t* a, const int32_t* b) {
  DeviceContext* d = device();
  if (!d) return;
  // Inverting the same pixels twice restores them, so one call can take away an old box and show a
  // new one; either may be null.
  d->set_raster_op(DeviceContext::RasterOp::kInvert);
  bbc_set_dot_pattern(1, 1);
  for (const int32_t* box : {a, b})
    if (box) outline(d, device_box(box[0], box[1], box[2], box[3]), 0xFFFFFF, g_dot_on, g_dot_off);
  // Puts back the operation that the recorded state asks for.
  apply_op(d);
}

void bbc_text_setup(int foreground, int background) {
  // 255 skips the call, and the text then takes the colour already recorded. Bit 7 tells
  // background from foreground, so it is cleared here and set below.
  if (foreground != 255) wimp_set_colour(foreground & 0x7F);
  if (background != 255) wimp_set_colour(background | 0x80);
  g.text_fg = g.fg_colour;
  g.text_bg = g.bg_colour;
  if (DeviceContext* d = device()) d->set_text_colour(g.text_fg);
}

void bbc_release_gdi() {
  if (DeviceContext* d = device()) {
    d->set_raster_op(DeviceContext::RasterOp::kCopy);
    d->release_tools();
  }
}

Err bbc_beep() {
  window_system_beep();
  return Err();
}

int32_t bbc_modevar(int32_t mode, int variable) {
  const uint32_t m = static_cast<uint32_t>(mode);
  if (m >> 27) {  // a sprite mode word: dots per inch in bits 1-13 and 14-26, type in 27-31
    switch (variable) {
      case 4: return log2_floor(((m >> 1) & 0x1FFF) / 45);
      case 5: return log2_floor(((m >> 14) & 0x1FFF) / 45);
      case 9: return static_cast<int32_t>(m >> 27) - 1;
      default: return 0;
    }
  }
  if (mode == -1) return variable == 4 || variable == 5 ? 1 : 0;
  // Modes 50 to 63 share the row of mode 18; a higher number has no row and answers 0.
  const int8_t* row = mode >= 0 && mode < 50 ? kModes[mode] : (mode >= 50 && mode < 64 ? kModes[18] : nullptr);
  if (!row) return 0;
  // Mode 12, with the row {2, 1, 2}, answers 1 for variable 4, 2 for variable 5 and 2 for variable
  // 9.
  switch (variable) {
    case 4: return row[1];
    case 5: return row[2];
    case 9: return row[0];
    default: return 0;
  }
}
