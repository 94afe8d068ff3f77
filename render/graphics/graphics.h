// Graphics primitives the RISC OS way, on the current output of
// desktop/core/coords.h (a window's backing store during a redraw pass, a
// printer page, a metafile being recorded).
//
// The program moves and draws with plot codes in OS units, sets graphics
// colours from palette words and a plot action, and sets a graphics window
// (the clip).  This keeps that state: the plot action, the graphics and
// text colours, the last three positions given to a plot (for the rub-out
// box of painted text) and the dot pattern of dotted lines.  Colours here
// are host colours 0x02BBGGRR (render/graphics/palette.h); their low three bytes are
// what the device context draws.  Nothing here flushes batched text
// (render/fonts/fontbatch.h): the callers that mix text and graphics do.
#pragma once

#include <cstdint>

#include "desktop/core/coords.h"
#include "host/base/error.h"

// Plot actions, as raster operations.
constexpr int kRopInvert = 6, kRopLeave = 11, kRopCopy = 13;

struct GraphicsState {
  int plot_rop = kRopCopy;
  int rop_in_context = -1;            // what the device was last told; -1 unknown
  const DeviceContext* context = nullptr;  // the device it was told to
  uint32_t fg_colour = 0x02000000, bg_colour = 0x02FFFFFF;
  uint32_t text_fg = 0x02000000, text_bg = 0x02FFFFFF;
  int32_t pos_x[3] = {}, pos_y[3] = {};  // OS units, newest first
  DevicePoint device[2] = {};            // the newest two, as device points
  // The dot pattern: elements in 1/512 pixel, drawn and left in turn.
  int32_t dot_count = 2;
  int32_t dots[2] = {2560, 1536};
  // Where the next dotted line starts in the pattern.
  int64_t dot_phase = 0;
  // The graphics window, OS units (x0, y0 inside, x1, y1 outside).
  int32_t window[4] = {};
};

// The state (tests, and the other primitives of this folder).
GraphicsState& graphics();
// The initial state (tests).
void graphics_reset();
// Tells the current device the plot action when it may not know it; the
// device, or null when there is no output.
DeviceContext* graphics_device_with_rop();
// The current device told to copy (images are never inverted), with the
// state knowing it; null when there is no output.
DeviceContext* graphics_device_copying();

// Plot code `code` at (x, y): 4 move, 5 line, 20 move for a dotted line,
// 21 dotted line, 64-79 point, 96-111 filled rectangle from the previous
// point (both corners in); any other code only moves the positions.
void bbc_plot(int code, int32_t x, int32_t y);
inline void bbc_move(int32_t x, int32_t y) { bbc_plot(4, x, y); }
inline void bbc_draw(int32_t x, int32_t y) { bbc_plot(5, x, y); }
// Fills x0 <= x < x1, y0 <= y < y1.
void bbc_fill_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The outline of the same box, each pixel once.
void bbc_rect_outline(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void bbc_dotted_outline(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Dotted outlines of up to two boxes (x0, y0, x1, y1), inverting the pixels
// one on, one off, so that drawing the same boxes again removes them.
void bbc_eor_boxes(const int32_t* a, const int32_t* b);
// The dot pattern: `on` pixels drawn, `off` left.
void bbc_set_dot_pattern(int32_t on, int32_t off);
// Fills the graphics window in the background colour.
void bbc_clear_window();
// The graphics window and clip: x0, y0 inside, x1, y1 outside.
Err bbc_set_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Text colours from desktop colour numbers (255 leaves one as it is; add
// 128 for the background), transparent background, baseline-left.
void bbc_text_setup(int foreground, int background);
// Forgets the pens, brush and plot action told to the current device; called
// when drawing on a device ends.
void bbc_release_gdi();
Err bbc_beep();

// Services of the desktop this system was written for that have nothing
// to do here: they answer at once.
inline Err bbc_char_size_stub(int reason, int32_t x, int32_t y) { return Err(); }
inline Err bbc_print_text_stub(const char* text) { return Err(); }
