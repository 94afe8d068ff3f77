// Pictures in frames: a picture value measured, placed and scaled in its
// frame by the style's picture attributes (offsets, scale, aspect and the
// placement flags, 0x344 by default: centred both ways, scaled to the box
// keeping its aspect ratio), and plotted by the plotter of its type (Draw,
// sprite, BMP, JPEG; a metafile played into its box; a film, or a GIF of
// several images, as its current film frame, the first until it plays;
// layouts/frames/frame_picture_cache.h keeps what they are converted into);
// Boolean frames showing a sprite or the Draw picture of the value;
// file-type icon frames.
#pragma once

#include <cstdint>

#include "desktop/core/redraw.h"
#include "host/base/error.h"
#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

namespace qb::layouts {

// Bounds in Draw units (1/256 OS unit); empty: x0 > x1.
struct PictureBounds {
  int32_t x0 = 0x10000000, y0 = 0x10000000, x1 = int32_t(0xF0000000), y1 = int32_t(0xF0000000);
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Natural bounds of a value of the type.
PictureBounds frame_picture_bounds(int32_t type, const uint8_t* data, size_t length);
// The placement of bounds in a box (layout units): the point where the
// picture's origin lands and the scales (layout units per Draw unit).
// False when either is empty.
struct PicturePlace {
  int32_t x = 0, y = 0;
  double x_scale = 0, y_scale = 0;
};
bool frame_picture_place(const PictureBounds& bounds, const int32_t box[4], const TextStyle& style, PicturePlace* out);
// Applies the picture attributes of `attributes` (or none) to the frame's
// style and grows or moves `box` to the picture's natural size.
void frame_picture_fit(LayoutFrame* frame, const TextStyle* attributes, int32_t box[4]);

// Plots the frame's value (picture, Boolean, file-type icon) in the redraw
// block's window.
Err frame_plot_value(LayoutFrame* frame, double scale, const RedrawBlock& redraw);

// The Boolean choice of a value: 0 yes, 1 no, 2 maybe (empty), 3 null.
int frame_bool_choice(const LayoutFrame* frame);
// 1 for a "TrueV" character, 0 for a "FalseV" one, 2 otherwise.
int texted_parse_boolean_char(unsigned char c);
// Whether the Draw picture is used at this scale (else the sprite) and the
// sprite's name.
bool frame_bool_uses_draw(double scale, int32_t os_per_pixel_y, const char** sprite_name);
// The program's sprite area (loaded on first use), the built-in Boolean
// Draw picture of a choice (null when missing).
const uint8_t* program_sprite_area();
bool frame_bool_picture(int choice, const uint8_t** data, uint32_t* size);

// Changes the display kind: fit bits off, caret off, value cleared; a
// Boolean frame takes the size of "bool_maybe27", a file-type icon frame is
// 27200 millipoints square, anchored at its top-left corner.
Err frame_set_kind(LayoutFrame* frame, uint32_t kind, uint32_t window);

}  // namespace qb::layouts
