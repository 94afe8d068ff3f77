// Plotting a BMP file image held in memory into a box of the current output.
// Stand-in for the sprite work's BMP plotting: 24-bit images without
// compression only, scaled to the nearest pixel, the rest plots nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/error.h"

// Stretches the whole image over the OS-unit box {x0, y0, x1, y1} of the
// current output.  `size` bounds every read of the image.
Err bmp_plot_box(const uint8_t* bmp, size_t size, const int32_t box[4]);
