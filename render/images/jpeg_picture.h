// JPEG pictures held in memory: their size, and their decoding into a 24-bit
// BMP file image for plotting.
//
// BMP image made from a JPEG (little-endian): "BM", file size (54 + rows x
// row bytes), 0, rows at 54; a 40-byte information header (width, height
// positive so rows run bottom-up, 1 plane, 24 bits a pixel, no compression,
// image size, resolutions and colour counts 0); then the rows, three bytes a
// pixel (blue, green, red), each padded to a multiple of 4 bytes.  Grey
// pictures give three equal bytes; CMYK and YCCK pictures (stored inverted,
// as their writers do) give red = C x K / 255 and likewise.
//
// The library's errors never end the program: they end the operation, whose
// answer is then "no picture"; the library's messages go to the trace.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"
#include "host/base/flex.h"

// The largest BMP image made: 256 MiB.  Larger pictures fail as out of memory.
inline constexpr uint64_t kJpegMaxBmp = uint64_t{1} << 28;
// A picture of more scans than this is refused.
inline constexpr int kJpegMaxScans = 1000;

// Width and height in Draw units (pixels x 512, two OS units a pixel); both 0
// when the data is no picture the library reads.
void jpeg_read_size(const uint8_t* data, size_t length, int32_t* width, int32_t* height);

// Decodes into a new block held by `bmp` (which must be empty) and stores its
// size.  A picture the library cannot decode leaves `bmp` empty and answers
// success; a picture too large for memory answers "flex2".  Data that ends
// early decodes as far as it goes.
Err jpeg_to_bmp(const uint8_t* data, size_t length, FlexAnchor* bmp, long* size);

// Decodes and plots the picture into the OS-unit box {x0, y0, x1, y1} of the
// current output; a picture the library cannot decode plots nothing.
Err jpeg_plot_box(const uint8_t* data, size_t length, const int32_t box[4]);
