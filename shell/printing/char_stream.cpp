#include "shell/printing/char_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr char kEsc = 27;
// Room taken at a time while a line is written: 256 characters, each up to
// two bytes of UTF-8 after an escape and its attribute.
constexpr size_t kChunkCharacters = 256, kChunkBytes = kChunkCharacters * 4;

Err put_line_ends(CharStream* s, int32_t count) {
  const bool printer = s->type == kCharStreamPrinter;
  const size_t each = printer ? 2 : 1;
  while (count > 0) {
    // Half the buffer at most per round, so a long run of line ends never asks for more than a
    // reservation can give.
    const int32_t n = std::min<int32_t>(count, int32_t(kCharStreamBuffer / 2 / each));
    char* at = nullptr;
    QB_TRY(charstream_reserve(s, &at, size_t(n) * each));
    for (int32_t i = 0; i < n; ++i) {
      if (printer) *at++ = '\r';
      *at++ = '\n';
    }
    s->used += size_t(n) * each;
    count -= n;
  }
  return Err();
}

}  // namespace

Err charstream_open(std::unique_ptr<CharStream>* out, int32_t lines, uint32_t type, CharStreamSink sink) {
  out->reset();
  try {
    auto s = std::make_unique<CharStream>();
    s->type = type;
    s->sink = std::move(sink);
    s->lines = std::max(lines, 1);
    s->text.resize(size_t(s->lines));
    s->attributes.resize(size_t(s->lines));
    *out = std::move(s);
  } catch (const std::bad_alloc&) {
    return err_make(0, "flex2");
  }
  return Err();
}

// Only makes room: the caller adds what it really wrote to `used`, and the pointer holds until the
// next reservation, which may empty the buffer. If the sink fails, `used` keeps its value.
Err charstream_reserve(CharStream* s, char** at, size_t bytes) {
  if (bytes > kCharStreamBuffer) return err_make(0, "ErBuffOv2", int(kCharStreamBuffer));
  if (s->used + bytes > kCharStreamBuffer) {
    if (s->sink && s->used) QB_TRY(s->sink(s->buffer, s->used));
    s->used = 0;
  }
  *at = s->buffer + s->used;
  return Err();
}

Err charstream_repeat(CharStream* s, char c, size_t count) {
  while (count > 0) {
    const size_t n = std::min(count, kCharStreamBuffer);
    char* at = nullptr;
    QB_TRY(charstream_reserve(s, &at, n));
    std::memset(at, c, n);
    s->used += n;
    count -= n;
  }
  return Err();
}

// A negative column moves the text to column 0 rather than cutting it; a line off the page is
// ignored. Later text replaces earlier text in the same cells.
Err charstream_put(CharStream* s, int32_t column, int32_t line, uint8_t attribute, const char* text, size_t length) {
  if (line < 0 || line >= s->lines || length == 0) return Err();
  const size_t from = size_t(std::max(column, 0));
  std::string& t = s->text[size_t(line)];
  std::string& a = s->attributes[size_t(line)];
  try {
    if (t.size() < from + length) {
      t.resize(from + length, ' ');
      a.resize(from + length, char(kStreamPlain));
    }
  } catch (const std::bad_alloc&) {
    return err_make(0, "flex2");
  }
  std::memcpy(t.data() + from, text, length);
  std::memset(a.data() + from, attribute, length);
  return Err();
}

Err charstream_flush_page(CharStream* s, int32_t lines) {
  const bool printer = s->type == kCharStreamPrinter;
  uint8_t current = kStreamPlain;
  int32_t pending = 0;
  Err e;
  for (int32_t l = lines - 1; l >= 0 && !e; --l) {
    ++pending;
    // Lines beyond the stored page count as blank, so they still add their line ends.
    if (l >= s->lines) continue;
    const std::string& t = s->text[size_t(l)];
    const std::string& a = s->attributes[size_t(l)];
    const size_t end = t.find_last_not_of(' ') + 1;  // npos + 1 = 0 for a blank line
    if (end == 0) continue;
    // The line ends of the lines above come first; this line's own end
    // stays pending.
    e = put_line_ends(s, pending - 1);
    pending = 1;
    char* at = nullptr;
    for (size_t i = 0; i < end && !e; ++i) {
      if (i % kChunkCharacters == 0) {
        e = charstream_reserve(s, &at, kChunkBytes);
        if (e) break;
        at = s->buffer + s->used;
      }
      const unsigned char c = static_cast<unsigned char>(t[i]);
      const uint8_t attribute = static_cast<uint8_t>(a[i]);
      size_t n = 0;
      // A space never switches the attribute, which saves escapes; the one in force carries on
      // across gaps and lines.
      if (c != ' ' && attribute != current) {
        at[n++] = kEsc;
        at[n++] = char(attribute);
        current = attribute;
      }
      if (c < 0x80) {
        at[n++] = char(c);
      } else {
        // Codes from 0x80 up become two bytes: 0xE9 gives 0xC3 0xA9.
        at[n++] = char(0xC0 | (c >> 6));
        at[n++] = char(0x80 | (c & 0x3F));
      }
      at += n;
      s->used += n;
    }
  }
  // The next page starts by assuming plain, so this one must end in it.
  if (!e && current != kStreamPlain) {
    char* at = nullptr;
    e = charstream_reserve(s, &at, 2);
    if (!e) {
      at[0] = kEsc;
      at[1] = char(kStreamPlain);
      s->used += 2;
    }
  }
  if (!e) e = printer ? charstream_repeat(s, '\f', 1) : put_line_ends(s, pending);
  for (std::string& t : s->text) t.clear();
  for (std::string& a : s->attributes) a.clear();
  return e;
}

// An earlier error skips the final write and is handed back; the stream is freed either way.
Err charstream_close(std::unique_ptr<CharStream>* stream, Err pending) {
  CharStream* s = stream->get();
  if (s && !pending && s->used && s->sink) pending = s->sink(s->buffer, s->used);
  stream->reset();
  return pending;
}

void box_snap_to_grid(int32_t box[4], int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return;
  auto snap_x = [w](int32_t x) {
    // Division truncates towards zero: for a width of 10, 14 gives 10 and 15 gives 20. The 64-bit
    // sum cannot overflow.
    return int32_t(std::clamp<int64_t>((int64_t(x) + w / 2) / w * w, INT32_MIN, INT32_MAX));
  };
  auto snap_y = [h](int32_t y) {
    // Half a cell is subtracted here, which rounds to the nearest line for y at or below zero:
    // with a height of 10, -14 gives -10 and -15 gives -20.
    return int32_t(std::clamp<int64_t>((int64_t(y) - h / 2) / h * h, INT32_MIN, INT32_MAX));
  };
  box[0] = snap_x(box[0]);
  box[2] = snap_x(box[2]);
  box[1] = snap_y(box[1]);
  box[3] = snap_y(box[3]);
}

}  // namespace qb::shell
