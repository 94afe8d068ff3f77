// The file header that turns a device-independent bitmap back into a BMP
// file.
//
// A device-independent bitmap is a BMP file without its 14-byte file
// header: an information header (whose first 32-bit word is its own size),
// then the colour masks of a bit-field bitmap with a 40-byte header, then the
// colour table, then the pixels.  The file header, all little-endian:
//     0  "BM"
//     2  size of the whole file (the bitmap's size + 14)
//     6  two reserved 16-bit words, 0
//    10  offset of the pixels from the start of the file
//
// Information headers by size:
//     12        core header: 16-bit width and height, bit count at 10;
//               colour table entries of 3 bytes; no colours-used count
//     16 .. 64  extended headers (40 the usual one; 52, 56 and 64 too): bit
//               count at 14, compression at 16 (when the header holds it),
//               colours-used count at 32 (when it holds it); entries of 4
//               bytes.  Only a 40-byte header with compression 3 (bit
//               fields) or 6 (bit fields with alpha) is followed by 12 or 16
//               bytes of masks; larger headers hold their masks inside.
//     108, 124  as the extended headers, masks inside
// The colour table has the colours-used count of entries when that is not
// 0, else 2 to the power of the bit count for 1 to 8 bits, else none.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kBmpFileHeaderSize = 14;

// The offset of the pixels in the BMP file made from the bitmap of `size`
// bytes at `dib`.  False when the bitmap is damaged: shorter than its
// information header, a header of no size that BMP files use, or a colour
// table that runs past the end of the bitmap.
bool dib_pixel_offset(const uint8_t* dib, size_t size, uint32_t* offset_out);

// Writes the 14-byte file header of the BMP file made from the bitmap.
// False, with nothing written, when the bitmap is damaged (as above) or too
// large for a BMP file.
bool dib_file_header(const uint8_t* dib, size_t size, uint8_t header_out[kBmpFileHeaderSize]);
