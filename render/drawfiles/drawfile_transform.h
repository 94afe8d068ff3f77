// Transformations of Draw files: the transformation record, colour mapping,
// matrix composition, and the rewriting of a file's objects in place.
//
// Rewriting changes points, sizes, line widths and colours.  Plain text and
// sprites that the transformation would rotate, shear or mirror become
// transformed text (28 bytes longer: matrix and font flags) and transformed
// sprites (24 bytes longer: matrix); transformed text that ends up upright
// becomes plain text again.  Objects are rewritten from the front of the
// block, the output never ahead of the input; when an object grows past the
// input still unread, a gap is opened in front of that input (at least 1024
// bytes, more for large files so that rewriting stays linear in time) and
// closed when the range is done.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "host/base/flex.h"

// A transformation: (x, y) maps to (a x + c y + e, b x + d y + f).
struct DrawTransform {
  double a = 1, b = 0, c = 0, d = 1;
  int32_t e = 0, f = 0;            // Draw units
  double line_width_factor = 1;    // outline widths (rewriting; drawing with kDrawWidthsByFactor)
  uint32_t colour_map = 0xFFFFFFFF;  // tint 0xBBGGRRxx; all three colour bytes 255: none
  uint32_t flags = 0;
};

// DrawTransform::flags.
enum : uint32_t {
  kDrawAlwaysTransformSprites = 1u << 0,  // rewriting: every sprite becomes a transformed sprite
  kDrawNoRotatedSprites = 1u << 1,        // drawing: sprites needing a matrix are not drawn
  kDrawOutlineMode = 1u << 2,             // drawing: no colours set
  kDrawFontOffsetZero = 1u << 3,          // drawing: font colour offset 0 instead of 14
  kDrawGrey = 1u << 4,                    // every colour turned to grey
  // Drawing: outline widths and dashes scale by line_width_factor rather
  // than by the matrix, as rewriting scales them; a border's edge stretched
  // along its side keeps the width of its corners' lines.
  kDrawWidthsByFactor = 1u << 5,
};

// True when the transformation keeps the axes: no rotation, shear or mirror.
bool draw_keeps_axes(const DrawTransform& t);

// x' = trunc(a x + c y + e), y' = trunc(b x + d y + f), toward zero and
// saturated to 32 bits.
void draw_transform_point(int32_t* x, int32_t* y, const DrawTransform& t);

// Tints a colour: each of red, green and blue v with the tint's byte t
// becomes 255 - ((255 - v)(255 - t) + 128) / 255, unless the tint's three
// bytes are all 255; with `grey` the three become (2 red + 4 green + blue +
// 4) / 7.  0xFFFFFFFF (none) is returned unchanged.
uint32_t draw_map_colour(uint32_t colour, uint32_t colour_map, bool grey);

// Replaces a 16.16 matrix {a b c d e f} (e, f in Draw units) by the
// transformation applied after it.
void draw_matrix_compose(int32_t matrix[6], const DrawTransform& t);

// Rewrites the objects from `start` to `*end` of the Draw file held at
// `base` of `*anchor`, `*size` bytes long.  A start below 40 means 40; a
// null `end` means the file's end, and an end below the start or beyond the
// file is the file's end.  On return `*size` is the file's new size (the
// block is resized to base + size when the file shrank or a gap was left),
// `*end` (when given) the new end of the range, the boxes of the range are
// recomputed and the header's box is their union.
//
// Fails only when a gap cannot be had ("flex2"); the objects before the
// failing one are rewritten, the rest are kept as they were, and the file
// is still whole, with consistent sizes.
Err draw_transform_range(FlexAnchor* anchor, uint32_t base, uint32_t* size, uint32_t start, uint32_t* end,
                         const DrawTransform& t);

// Rewrites a whole Draw file of `*size` bytes at the start of `*anchor`.
Err drawfile_transform(FlexAnchor* anchor, uint32_t* size, const DrawTransform& t);
