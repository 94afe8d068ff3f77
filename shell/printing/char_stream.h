// The character printer stream: pages of text on a grid of character
// cells, written a page at a time for a text file or a line printer.
//
// A stream keeps one text line and one attribute line for each of its
// `lines` lines (line 0 is the bottom line of the page).  Text is put at a
// column of a line with an attribute (128 plain; printers also get bit 0
// bold and bit 2 italic); flushing a page writes its lines from the top
// down, trailing spaces dropped, and clears them for the next page:
// - an empty line only adds a pending line end; the pending ones are
//   written before the next non-empty line;
// - before a non-space character whose attribute differs from the last
//   one written (128 at the start), ESC (27) and the attribute byte; the
//   page ends back at 128 (ESC 128) when it left it;
// - a printer's page ends with one form feed (trailing line ends dropped),
//   a text file's with its pending line ends.
// A printer's lines end in CR LF, a text file's in LF.  Characters are
// Latin-1 inside and go out as UTF-8; attribute bytes go out as they are.
//
// Output passes through a 4096-byte buffer handed to the sink when full
// and when the stream closes.  Asking for more than 4096 bytes at once is
// "ErBuffOv2".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

inline constexpr uint32_t kCharStreamPrinter = 0x10FFF, kCharStreamText = 0xFFF;
inline constexpr uint8_t kStreamPlain = 128, kStreamBold = 1, kStreamItalic = 4;
inline constexpr size_t kCharStreamBuffer = 4096;

// Takes the stream's bytes as they leave the buffer.
using CharStreamSink = std::function<Err(const char* bytes, size_t size)>;

struct CharStream {
  uint32_t type = kCharStreamText;
  CharStreamSink sink;
  char buffer[kCharStreamBuffer];
  size_t used = 0;  // bytes of the buffer holding output
  int32_t lines = 0;
  std::vector<std::string> text;        // Latin-1, one byte a cell
  std::vector<std::string> attributes;  // one byte a cell
};

// A stream of `lines` lines (at least 1) of the given type into `sink`.
Err charstream_open(std::unique_ptr<CharStream>* out, int32_t lines, uint32_t type, CharStreamSink sink);
// Room for `bytes` bytes at *at: the buffer goes to the sink first when it
// lacks room.  More than 4096 bytes is "ErBuffOv2".
Err charstream_reserve(CharStream* stream, char** at, size_t bytes);
// `count` copies of a byte.
Err charstream_repeat(CharStream* stream, char c, size_t count);
// Puts `length` characters of `text` at (column, line) with the attribute;
// a negative column counts as 0, a line outside the stream is dropped.
Err charstream_put(CharStream* stream, int32_t column, int32_t line, uint8_t attribute, const char* text,
                   size_t length);
// Writes the page's `lines` lines (from lines - 1 down to 0; lines beyond
// the stream's own count are empty) and clears them.
Err charstream_flush_page(CharStream* stream, int32_t lines);
// Unless `pending` is an error, hands the rest of the buffer to the sink;
// frees the stream.  The first error wins.
Err charstream_close(std::unique_ptr<CharStream>* stream, Err pending);

// Snaps a box to a character grid of w × h cells (both above 0): x0 and x1
// to (x + w / 2) / w × w, y0 and y1 to (y - h / 2) / h × h, each division
// truncating toward zero, as draft output places every box.
void box_snap_to_grid(int32_t box[4], int32_t w, int32_t h);

}  // namespace qb::shell
