#include "render/films/lzw_picture.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "render/films/film_message.h"

namespace {

constexpr int kTableCodes = 4096;  // codes never reach 4096
constexpr int kMaxWidth = 12;

// ---- Encoder ------------------------------------------------------------

constexpr int kHashSlots = 5003;
constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kFirstFree = 258;

class CodeWriter {
 public:
  explicit CodeWriter(uint8_t* out) : out_(out) {}

  // Writes `code` as wide as the written-code counter asks, then counts it.
  void put(uint32_t code) {
    write(code, width_of(counter_));
    ++counter_;
  }
  void put_clear() {
    write(kClear, width_of(counter_));
    counter_ = 257;
  }
  // Completes the last partial byte; answers the stream's length.
  size_t finish() {
    if (bits_ > 0) out_[at_++] = static_cast<uint8_t>(acc_);
    acc_ = 0;
    bits_ = 0;
    return at_;
  }

 private:
  static int width_of(uint32_t counter) {
    if (counter > 2047) return 12;
    int w = 32 - __builtin_clz(counter | 1);
    return std::max(w, 2);
  }
  void write(uint32_t code, int width) {
    acc_ |= static_cast<uint64_t>(code) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      out_[at_++] = static_cast<uint8_t>(acc_);
      acc_ >>= 8;
      bits_ -= 8;
    }
  }

  uint8_t* out_;
  size_t at_ = 0;
  uint64_t acc_ = 0;
  int bits_ = 0;
  uint32_t counter_ = 256;
};

// The input, piece by piece, never more than the length given.
class PieceReader {
 public:
  PieceReader(LzwSource source, void* context, size_t length) : source_(source), context_(context), left_(length) {}
  // The next byte, or -1 at the end.
  int next() {
    if (at_ == size_) {
      if (left_ == 0) return -1;
      const uint8_t* piece = nullptr;
      size_t n = 0;
      source_(context_, &piece, &n);
      if (n == 0 || !piece) {
        left_ = 0;
        return -1;
      }
      piece_ = piece;
      size_ = std::min(n, left_);
      left_ -= size_;
      at_ = 0;
    }
    return piece_[at_++];
  }

 private:
  LzwSource source_;
  void* context_;
  size_t left_;
  const uint8_t* piece_ = nullptr;
  size_t size_ = 0, at_ = 0;
};

// ---- Decoder --------------------------------------------------------------

class CodeReader {
 public:
  CodeReader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
  // The next code, or -1 when it would run past the end of the input.
  int read(int width) {
    while (bits_ < width) {
      if (p_ == end_) return -1;
      acc_ |= static_cast<uint64_t>(*p_++) << bits_;
      bits_ += 8;
    }
    const int v = static_cast<int>(acc_ & ((1u << width) - 1));
    acc_ >>= width;
    bits_ -= width;
    return v;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t acc_ = 0;
  int bits_ = 0;
};

int bad_data() {
  builder_error("FilmLZW");
  return 0;
}

}  // namespace

size_t lzwe_bound(size_t length) { return length + length / 2 + 32; }

size_t lzwe(LzwSource source, void* context, size_t length, uint8_t* output) {
  PieceReader in(source, context, length);
  int first = in.next();
  if (first < 0) return 0;

  int32_t keys[kHashSlots];
  uint16_t codes[kHashSlots];
  std::fill(keys, keys + kHashSlots, -1);
  int next_free = kFirstFree;
  CodeWriter out(output);
  out.put_clear();

  int prefix = first;
  for (int c; (c = in.next()) >= 0;) {
    const int32_t key = (c << 12) + prefix;
    int h = (c << 4) ^ prefix;
    if (keys[h] == key) {
      prefix = codes[h];
      continue;
    }
    if (keys[h] >= 0) {
      // Probe backwards by the slot's distance from the end of the table;
      // a slot whose key is not positive ends the search.
      const int d = h == 0 ? 1 : kHashSlots - h;
      bool hit = false;
      for (;;) {
        h -= d;
        if (h < 0) h += kHashSlots;
        if (keys[h] == key) {
          hit = true;
          break;
        }
        if (keys[h] <= 0) break;
      }
      if (hit) {
        prefix = codes[h];
        continue;
      }
    }
    out.put(static_cast<uint32_t>(prefix));
    prefix = c;
    if (next_free < kTableCodes) {
      codes[h] = static_cast<uint16_t>(next_free++);
      keys[h] = key;
    } else {
      std::fill(keys, keys + kHashSlots, -1);
      next_free = kFirstFree;
      out.put_clear();
    }
  }
  out.put(static_cast<uint32_t>(prefix));
  out.put(kEnd);
  const size_t n = out.finish();
  assert(n <= lzwe_bound(length));
  return n;
}

int lzwd(const uint8_t* input, size_t input_length, uint8_t* output, uint32_t, size_t expected, size_t* produced,
         int initial_width) {
  if (produced) *produced = 0;
  int width, clear, end, first_free, literals;
  if (initial_width > kMaxWidth) return bad_data();
  if (initial_width > 0) {
    width = initial_width;
    clear = 1 << (initial_width - 1);
    end = clear + 1;
    first_free = clear + 2;
    literals = clear;
  } else {
    width = 9;
    clear = -1;  // none
    end = 256;
    first_free = 257;
    literals = 256;
  }
  const int start_width = width;

  // Each entry: the code before its last byte, that byte, and the length of
  // its whole string, so that a string is written from its end backwards
  // straight into the output.
  uint16_t prefix[kTableCodes];
  uint8_t suffix[kTableCodes];
  uint16_t length[kTableCodes];

  CodeReader in(input, input_length);
  size_t n = 0;
  int code = in.read(width);
  while (code >= 0 && code == clear) code = in.read(width);
  if (code < 0 || code == end) return 1;
  if (code >= literals) return bad_data();
  if (n < expected) {
    if (output) output[n] = static_cast<uint8_t>(code);
    ++n;
  }
  int previous = code;
  uint8_t previous_first = static_cast<uint8_t>(code);
  size_t previous_length = 1;
  int next_free = first_free;

  while (n < expected) {
    code = in.read(width);
    if (code < 0 || code == end) break;
    if (code == clear) {
      // The entry that the next code makes lands on the end code, which no
      // code ever looks up: the table starts again at the first free code.
      width = start_width;
      next_free = first_free - 1;
      continue;
    }
    if (code > next_free) return bad_data();

    // The string's length, and the part of it that fits.
    const bool repeat = code == next_free;  // the previous string and its first byte
    size_t string_length;
    if (repeat)
      string_length = previous_length + 1;
    else
      string_length = code < literals ? 1 : length[code];
    const size_t take = std::min(string_length, expected - n);
    size_t at = string_length;  // one past the byte written next, from the string's start
    int c = code;
    if (repeat) {
      --at;
      if (output && at < take) output[n + at] = previous_first;
      c = previous;
    }
    while (c >= literals) {
      if (c < first_free) return bad_data();  // the clear or end code inside a chain
      const int p = prefix[c];
      if (p >= c || at == 0) return bad_data();
      --at;
      if (output && at < take) output[n + at] = suffix[c];
      c = p;
    }
    if (at != 1) return bad_data();
    const uint8_t first = static_cast<uint8_t>(c);
    if (output) output[n] = first;
    n += take;

    if (next_free < kTableCodes) {
      prefix[next_free] = static_cast<uint16_t>(previous);
      suffix[next_free] = first;
      length[next_free] = static_cast<uint16_t>(std::min<size_t>(previous_length + 1, kTableCodes));
      ++next_free;
      if (next_free > (1 << width) - 1 && width < kMaxWidth) ++width;
    }
    previous = code;
    previous_first = first;
    previous_length = string_length;
  }
  if (produced) *produced = n;
  return 1;
}
