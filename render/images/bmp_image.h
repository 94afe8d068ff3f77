// Reading BMP file images held in memory: their size, and their pixels.
//
// A BMP file: "BM", the file size (not trusted), two reserved words, the
// offset of the rows (at 10); then an information header whose first word
// is its size: 12 (core: 16-bit width and height at 18 and 20, bit count at
// 24, 3-byte palette entries) or 40 to 124 (32-bit width and height at 18
// and 22, bit count at 28, compression at 30, colours used at 46, 4-byte
// palette entries; bit-field masks after a 40-byte header with compression
// 3, inside larger headers).  A positive height runs the rows bottom-up, a
// negative one top-down.  Rows are padded to 32 bits.
//
// Read here: 1, 4, 8, 16, 24 and 32 bits a pixel, uncompressed or (16 and
// 32 bits) with bit-field masks.  Anything else, a size that does not fit
// the bytes given, or more than kBmpMaxPixels pixels is "BadBmp".  Every
// read is bounded by the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/base/error.h"

inline constexpr int64_t kBmpMaxPixels = int64_t{1} << 26;

struct BmpPixels {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> argb;  // 0xFFRRGGBB, top row first
};

// Width and height (the height's absolute value); false when the headers do
// not fit in `size` bytes.
bool bmp_read_size(const uint8_t* bmp, size_t size, int32_t* width, int32_t* height);

// Decodes the whole image.
Err bmp_decode(const uint8_t* bmp, size_t size, BmpPixels* out);
