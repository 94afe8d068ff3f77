// Plotting BMP file images held in memory (pictures, layouts) into a box of
// the current output, stretched to the nearest pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"
#include "render/images/bmp_image.h"

// Stretches the whole image over the OS-unit box {x0, y0, x1, y1} of the
// current output.  `size` bounds every read of the image; a damaged image
// is "BadBmp" and nothing is drawn.
Err bmp_plot_box(const uint8_t* bmp, size_t size, const int32_t box[4]);
