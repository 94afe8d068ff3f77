// Graphics primitives the RISC OS way, on the desktop's current output
// (desktop/core/coords.h): graphics colours from palette words, a plot
// action, moves, lines, filled and outlined rectangles, the graphics clip,
// inverted drag boxes and the set-up of text colours.  Coordinates are OS
// units; the current output converts them to device pixels.
// Stand-in: the least of the primitives that the desktop's windows need.
#pragma once

#include <cstdint>

#include "host/error.h"

void colour_set_gcol(uint32_t palette_word, int flags, int action);
void colour_set_gcol_action(int action, int colour);
void colour_set_contrast_gcol(uint32_t palette_word, int flags, int action);
void colour_set_font_colours(uint32_t background, uint32_t foreground);

void bbc_move(int32_t x, int32_t y);
void bbc_draw(int32_t x, int32_t y);
// Fills x0 <= x < x1, y0 <= y < y1.
void bbc_fill_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void bbc_rect_outline(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// x0, y0 inside the clip, x1, y1 outside.
Err bbc_set_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Dotted outlines of up to two boxes, inverting the pixels (one on, one off),
// so that drawing the same boxes again removes them.
void bbc_eor_boxes(const int32_t* a, const int32_t* b);
void bbc_set_dot_pattern(int32_t on, int32_t off);
// Text colours from desktop colour numbers (255 leaves one as it is).
void bbc_text_setup(int foreground, int background);
void bbc_release_gdi();
Err bbc_beep();
// Mode variables 4 and 5 (eigen factors) and 9 (log2 bits per pixel) of a
// mode number or sprite mode word; 0 for others.
int32_t bbc_modevar(int32_t mode, int variable);

// The graphics state (tests).
struct GraphicsState {
  uint32_t fg_colour, bg_colour;  // host colours 0x00BBGGRR
  uint32_t text_fg, text_bg;
  bool invert;
  int32_t last_x, last_y;
};
const GraphicsState& graphics_state();
void graphics_reset();
