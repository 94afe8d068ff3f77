// The Draw file format, as the whole program writes and reads it.
//
// A Draw file is a 40-byte header followed by a flat sequence of objects, all
// in 32-bit little-endian words:
//
//   header   0 "Draw"; 4 major version (201 written, higher refused);
//            8 minor version 0; 12 creator, 12 characters padded with
//            spaces, no terminator; 24 box of the picture x0 y0 x1 y1.
//   object   0 type; 4 size of the whole object in bytes (a multiple of 4);
//            8 box x0 y0 x1 y1 (x0 <= x1, y0 <= y1) for every type but the
//            font table (0) and the options object (11).  The next object
//            starts `size` bytes further on.
//
// Units: coordinates, sizes and widths are signed 32-bit Draw units, 1/640
// point (256 make one OS unit, 1/180 inch); y grows upwards.  Matrices are
// six words a b c d e f, a to d in 16.16 fixed point, e and f in Draw units:
// (x, y) maps to (a x + c y + e, b x + d y + f).  Colours are 0xBBGGRR00,
// 0xFFFFFFFF meaning none.
//
// Invariants that every reader here relies on and checks before it reads:
// an object lies wholly inside the data that holds it (the file, or the
// group or tagged object around it), its size is at least 8 and a multiple of
// 4, and a field is read only when the object is large enough to hold it.
// An object that breaks them ends the walk: nothing after it is trusted.
#pragma once

#include <cstdint>
#include <limits>

#include "host/base/bytes.h"

namespace draw {

inline constexpr uint32_t kMagic = 0x77617244;  // "Draw"
inline constexpr uint32_t kMajorVersion = 201;
inline constexpr uint32_t kHeaderSize = 40;
inline constexpr uint32_t kCreatorOffset = 12;
inline constexpr uint32_t kCreatorSize = 12;
inline constexpr uint32_t kHeaderBox = 24;

// Object types.
enum ObjectType : uint32_t {
  kFontTable = 0,
  kText = 1,
  kPath = 2,
  kSprite = 5,
  kGroup = 6,
  kTagged = 7,
  kTextArea = 9,
  kTextColumn = 10,
  kOptions = 11,
  kTransformedText = 12,
  kTransformedSprite = 13,
};

// Offsets common to objects.
inline constexpr uint32_t kObjectHeader = 8;  // type and size
inline constexpr uint32_t kBox = 8;           // box of the object (x0 y0 x1 y1)
inline constexpr uint32_t kBoxedHeader = 24;  // type, size and box

// Font table (0): entries from 8, each a number byte (1..255), the name and a
// NUL; a number byte of 0 or the object's end ends the table.
inline constexpr uint32_t kFontEntries = 8;

// Text (1).
inline constexpr uint32_t kTextColour = 24;
inline constexpr uint32_t kTextBackground = 28;
inline constexpr uint32_t kTextStyle = 32;  // font number in bits 0-7, the rest zero
inline constexpr uint32_t kTextXSize = 36;
inline constexpr uint32_t kTextYSize = 40;
inline constexpr uint32_t kTextBaseX = 44;
inline constexpr uint32_t kTextBaseY = 48;
inline constexpr uint32_t kTextString = 52;  // NUL-terminated, zero-padded to a word

// Path (2).
inline constexpr uint32_t kPathFill = 24;
inline constexpr uint32_t kPathOutline = 28;
inline constexpr uint32_t kPathWidth = 32;
inline constexpr uint32_t kPathStyle = 36;
inline constexpr uint32_t kPathElements = 40;  // or the dash pattern, with style bit 7
inline constexpr uint32_t kPathDashCount = 44;

// Path style word.
inline constexpr uint32_t kStyleJoinMask = 3;       // 0 mitre, 1 round, 2 bevel
inline constexpr uint32_t kStyleEndCapShift = 2;    // 0 butt, 1 round, 2 square, 3 triangle
inline constexpr uint32_t kStyleStartCapShift = 4;
inline constexpr uint32_t kStyleEvenOdd = 1u << 6;  // winding rule: clear non-zero
inline constexpr uint32_t kStyleDashed = 1u << 7;
inline constexpr uint32_t kStyleTriangleWidthShift = 16;   // sixteenths of the width
inline constexpr uint32_t kStyleTriangleLengthShift = 24;  // sixteenths of the width

// Path element tags.
enum PathTag : uint32_t {
  kTagEnd = 0,
  kTagSkip = 1,     // an 8-byte element that readers step over
  kTagMove = 2,
  kTagMoveInternal = 3,
  kTagCloseGap = 4,
  kTagCloseLine = 5,
  kTagBezier = 6,
  kTagGap = 7,
  kTagLine = 8,
};

// Sprite (5): one RISC OS sprite from 24, its first word its total size.
inline constexpr uint32_t kSpriteData = 24;

// Group (6): a 12-character name padded with spaces, then the members.
inline constexpr uint32_t kGroupName = 24;
inline constexpr uint32_t kGroupMembers = 36;

// Tagged (7): the tag word, one embedded object, then tag data.
inline constexpr uint32_t kTaggedTag = 24;
inline constexpr uint32_t kTaggedObject = 28;

// Options (11): exactly 88 bytes, no box.
inline constexpr uint32_t kOptionsSize = 88;

// Transformed text (12).
inline constexpr uint32_t kTTextMatrix = 24;
inline constexpr uint32_t kTTextFlags = 48;  // bit 0 kern, bit 1 right to left
inline constexpr uint32_t kTTextColour = 52;
inline constexpr uint32_t kTTextBackground = 56;
inline constexpr uint32_t kTTextStyle = 60;
inline constexpr uint32_t kTTextXSize = 64;
inline constexpr uint32_t kTTextYSize = 68;
inline constexpr uint32_t kTTextBaseX = 72;
inline constexpr uint32_t kTTextBaseY = 76;
inline constexpr uint32_t kTTextString = 80;

// Transformed sprite (13).
inline constexpr uint32_t kTSpriteMatrix = 24;
inline constexpr uint32_t kTSpriteData = 48;

// A plain text grows by this much when it becomes a transformed text (the
// matrix and the font flags word), and a sprite by the matrix.
inline constexpr uint32_t kTextToTransformedGrowth = kTTextColour - kTextColour;       // 28
inline constexpr uint32_t kSpriteToTransformedGrowth = kTSpriteData - kSpriteData;     // 24

inline constexpr uint32_t kNoColour = 0xFFFFFFFF;
inline constexpr int32_t kUnitsPerPoint = 640;
inline constexpr int32_t kUnitsPerOs = 256;
inline constexpr int32_t kFixedOne = 0x10000;  // 1.0 in 16.16

}  // namespace draw

// A box in Draw units.
struct DrawBox {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  // The empty union: any box added to it replaces it.
  static constexpr DrawBox empty_union() {
    return {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
            std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
  }
  void add(const DrawBox& b) {
    if (b.x0 < x0) x0 = b.x0;
    if (b.y0 < y0) y0 = b.y0;
    if (b.x1 > x1) x1 = b.x1;
    if (b.y1 > y1) y1 = b.y1;
  }
  void add_point(int32_t x, int32_t y) { add({x, y, x, y}); }
  friend bool operator==(const DrawBox&, const DrawBox&) = default;
};

// Conversions to a 32-bit coordinate that saturate instead of overflowing:
// a double is truncated toward zero (NaN gives 0).
inline int32_t draw_clamp_i32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
inline int32_t draw_trunc_i32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

inline DrawBox draw_get_box(const uint8_t* p) {
  return {get_le32s(p), get_le32s(p + 4), get_le32s(p + 8), get_le32s(p + 12)};
}
inline void draw_put_box(uint8_t* p, const DrawBox& b) {
  put_le32(p, static_cast<uint32_t>(b.x0));
  put_le32(p + 4, static_cast<uint32_t>(b.y0));
  put_le32(p + 8, static_cast<uint32_t>(b.x1));
  put_le32(p + 12, static_cast<uint32_t>(b.y1));
}
