// Measuring text in the current font, in millipoints.
//
// Every width comes from one routine: the advance of each byte in whole
// device pixels (platform/host_font.h), added up.  A pixel is 800
// millipoints on screen, and 72000 / (the printer's pixels per inch) while
// printing.  Painting (render/fonts/font_paint.h) puts each glyph where these same
// sums put it, so a measured width is the painted width.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"
#include "render/fonts/fonts.h"

// The width of `n` bytes in device pixels.
int64_t font_text_pixels(const FontBlock& font, const char* text, size_t n);
// The offset of each glyph from `start` pixels on: out[i] is where glyph i
// begins.  Answers where the text ends.
int64_t font_glyph_offsets(const FontBlock& font, const char* text, size_t n, int64_t start, int32_t* out);
// Device pixels of the current output as millipoints (saturated).
int32_t font_pixels_to_millipoints(int64_t pixels);

// The scan block: the text (advanced by the length taken); the maximum width
// in millipoints (answered with the width taken); a word given as 0
// (answered with the number of split points); the split character, -1 for
// any; the length limit (answered with the length taken).
struct FontScanBlock {
  const char* string = nullptr;
  int32_t width = 0;
  int32_t splits = 0;
  int32_t split_char = -1;
  int32_t limit = 0;
};

// Measures the printable text (up to the first control character, at most
// `limit` bytes) against the maximum width.  When it is narrower, all of it
// is taken, with the number of split characters in it; otherwise the
// longest prefix ending at a split point (before a split character, or
// after any character for -1) that is not wider, with the number of split
// points passed.
Err font_scan_string(FontScanBlock* block);
// The character boundary nearest to the width (the middle of a character
// goes after it).
Err font_find_caret(FontScanBlock* block);
// (0, 0, width, height) of the text in millipoints.
Err font_string_box(const char* text, int32_t box[4]);

inline int32_t font_millipoints_to_os(int32_t millipoints) { return millipoints / 400; }
inline int32_t font_os_to_millipoints(int32_t os) {
  const int64_t v = int64_t{os} * 400;
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}
