// Painting text in the current font on the current output.
//
// A paint string is text with colour changes in it: byte 19, then the
// background's red, green and blue, the foreground's red, green and blue,
// and one more byte (8 bytes in all).  It ends where its length runs out,
// or at a NUL where text would be (a colour byte may be 0); a colour change
// cut short by the end ends the painting there, and nothing is read past
// the end.  A string with colour changes is painted with its length: one
// painted by its terminator alone ends at any 0 byte.
//
// font_paint flags: 16 x and y are OS units (else millipoints); 2 rubs out
// a box behind the text first, made of the two latest graphics positions
// (render/graphics/graphics.h), or with 1 also set the second and third latest: the
// box is filled in each background colour as far as the text in it goes.
// Text is drawn in the text colours of render/graphics/graphics.h, which colour
// changes set, on a transparent background.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"

struct PaintSegment {
  const char* text = nullptr;
  size_t length = 0;
  // A colour change follows the text: palette words 0xBBGGRR00.
  bool colours = false;
  uint32_t background = 0, foreground = 0;
};

// Walks a paint string: the text between colour changes.
class PaintStringWalker {
 public:
  PaintStringWalker(const char* string, size_t limit) : p_(string), end_(string + limit) {}
  // The next piece of text and the colour change after it; false at the end.
  bool next(PaintSegment* segment);

 private:
  const char* p_;
  const char* end_;
  bool done_ = false;
};

constexpr int kPaintOldBox = 1, kPaintRubOut = 2, kPaintOsUnits = 16;

Err font_paint(const char* string, int flags, int32_t x, int32_t y);
// The same for a string of at most `limit` bytes.
Err font_paint_n(const char* string, size_t limit, int flags, int32_t x, int32_t y);
// Paints `length` bytes (0x1000000 or more: the whole string) turned and
// scaled by the 16.16 matrix a, b, c, d: its baseline along (a, b), its
// height along (c, d).  x and y as for font_paint.
Err font_paint_transformed(const char* string, int flags, int32_t x, int32_t y, const int32_t matrix[4],
                           int32_t length);
// An inverted vertical line from (x, y) up `height` OS units, the caret of
// text; the graphics positions are left as they were.
Err font_caret_line(int32_t unused_a, int32_t height, int32_t unused_b, int32_t x, int32_t y);
