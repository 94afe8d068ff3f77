// The headers of metafile pictures and a bounded walk over their records.
//
// A picture is held as metafile bytes and a kind code (whose bytes read
// "emf" or "wmf" and a digit): enhanced, Windows, or placeable Windows (the
// Windows metafile behind a 22-byte header: key 0x9AC6CDD7, handle 0, the
// box left, top, right, bottom as signed 16-bit words, units per inch,
// 4 reserved bytes, checksum).  Pictures this program writes carry 90
// units per inch (half an OS unit) and checksum 0.
//
// Bytes come from fields, files and the clipboard: every walk stays inside
// them.  An enhanced metafile's records are at least 8 bytes, a multiple of
// 4, and end with an end record (type 14) inside the data; a Windows
// metafile has an 18-byte header and records of at least 3 16-bit words
// ending with the end record (function 0).  Anything else is damaged.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"

inline constexpr uint32_t kMetafileEnhanced = 0x01666D65;
inline constexpr uint32_t kMetafileWindows = 0x01666D77;
inline constexpr uint32_t kMetafilePlaceable = 0x03666D77;
inline constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
inline constexpr int kPlaceableHeaderSize = 22;
inline constexpr int kPlaceableUnitsPerInch = 90;
inline constexpr int32_t kMetafileDefaultExtent = 3000;

// The 22-byte placeable header for a box (left, top, right, bottom), 90
// units per inch, checksum 0.
void wmf_placeable_header(const int16_t box[4], uint8_t out[kPlaceableHeaderSize]);

// The picture extents a Windows metafile plays at (0.01 mm): 3000 by 3000,
// or from a placeable header (right - left) * 3000 / units per inch by
// (bottom - top) * 3000 / units per inch; `skip` is the header's 22 bytes
// then.  A header with 0 units per inch takes the defaults.
struct WmfExtents {
  int32_t x = kMetafileDefaultExtent;
  int32_t y = kMetafileDefaultExtent;
  uint32_t skip = 0;
};
WmfExtents wmf_extents(const uint8_t* bytes, uint32_t length);

// Checks the records (see above): "BadEmf" at the first fault.
Err emf_check(const uint8_t* bytes, uint32_t length);
Err wmf_check(const uint8_t* bytes, uint32_t length);

// The enhanced metafile's bounds (left, top, right, bottom, device units)
// as a Draw box: x0 = left * 512, y0 = -bottom * 512, x1 = right * 512,
// y1 = -top * 512 (saturated).  All zeros for bytes without a header.
void emf_draw_box(const uint8_t* bytes, uint32_t length, int32_t box[4]);

// The metafile kind's bytes written as a file of type &FE4: enhanced bytes
// as they are; a Windows kind needs Windows bytes, with the placeable
// header in front for the placeable kind.  No bytes is "ErMfEmpty".
Err metafile_file_bytes(uint32_t kind, const std::vector<uint8_t>& windows_or_enhanced, const int16_t box[4],
                        std::vector<uint8_t>* out);
