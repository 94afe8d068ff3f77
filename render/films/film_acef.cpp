/*
 * Unpacks LZW-coded film frames into a canvas and moves the canvas from one frame to another.
 * film_seek picks the way by the header's frame kind; Seek then walks the records and passes each
 * one it needs to film_frame_decode, which turns codes from Bits into strings through CodeTable
 * and lays them out with CanvasWriter. The canvas and the FilmPosition must stay in step, since
 * difference frames are XORed onto what the canvas already holds.
 */
#include "render/films/film_acef.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kEndCode = 256;
constexpr uint32_t kFirstEntry = 257;
constexpr uint32_t kNoPrefix = 0xFFFFFFFFu;

Err damaged() { return err_make(1, "BadFilm2"); }
Err no_table() { return err_make(1, "ErFilm1"); }

class Bits {
 public:
  Bits(const uint8_t* p, int64_t n) : p_(p), end_(p + (n > 0 ? n : 0)) {}
  // The next code of `width` bits (up to 32), or -1 past the data.
  int64_t read(int width) {
    // At most 31 bits are held when a byte is added, so 39 is the most acc_ has to take. A first
    // read of 9 bits takes two bytes and keeps 7 bits for the next code.
    while (bits_ < width) {
      if (p_ == end_) return -1;
      acc_ |= static_cast<uint64_t>(*p_++) << bits_;
      bits_ += 8;
    }
    const int64_t v = static_cast<int64_t>(acc_ & ((uint64_t{1} << width) - 1));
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

// Places the decoded stream in the used bytes of each row; what falls past
// the last row is dropped.
class CanvasWriter {
 public:
  CanvasWriter(const FilmCanvas& c, bool xor_frame)
      : c_(c), used_(std::min(c.used_bytes, c.row_bytes)), xor_(xor_frame), row_start_(c.image) {}
  bool full() const { return row_ >= c_.rows; }
  // `n` bytes, in reverse order from `last` downwards.
  void put_reversed(const uint8_t* last, size_t n) {
    while (n > 0 && !full()) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(n, used_ - col_));
      uint8_t* out = row_start_ + col_;
      if (xor_)
        for (size_t i = 0; i < take; ++i) out[i] ^= *last--;
      else
        for (size_t i = 0; i < take; ++i) out[i] = *last--;
      n -= take;
      col_ += take;
      if (col_ == used_) {
        col_ = 0;
        ++row_;
        row_start_ += c_.row_bytes;
      }
    }
  }

 private:
  const FilmCanvas& c_;
  uint64_t used_;
  bool xor_;
  uint8_t* row_start_;
  uint64_t row_ = 0, col_ = 0;
};

// The code table, grown as codes arrive up to its budget.
class CodeTable {
 public:
  explicit CodeTable(uint64_t limit) : limit_(limit) {}
  ~CodeTable() {
    std::free(prefix_);
    std::free(suffix_);
    std::free(stack_);
  }
  CodeTable(const CodeTable&) = delete;
  CodeTable& operator=(const CodeTable&) = delete;

  // Room for entry `index` and a string as long as the table.
  bool reserve(uint64_t index) {
    if (index >= limit_) return false;
    if (index < capacity_) return true;
    // Doubling is enough because the decoder asks for indexes that rise by one. Each array is
    // stored as soon as it has grown, so the destructor frees the right blocks if a later one
    // fails; capacity_ rises only when all three have room.
    const uint64_t want = std::min(limit_, std::max<uint64_t>(1024, capacity_ * 2));
    auto* p = static_cast<uint32_t*>(std::realloc(prefix_, want * sizeof(uint32_t)));
    if (!p) return false;
    prefix_ = p;
    auto* s = static_cast<uint8_t*>(std::realloc(suffix_, want));
    if (!s) return false;
    suffix_ = s;
    auto* k = static_cast<uint8_t*>(std::realloc(stack_, want + 2));
    if (!k) return false;
    stack_ = k;
    capacity_ = want;
    return true;
  }
  uint32_t* prefix() { return prefix_; }
  uint8_t* suffix() { return suffix_; }
  uint8_t* stack() { return stack_; }

 private:
  uint64_t limit_;
  uint64_t capacity_ = 0;
  uint32_t* prefix_ = nullptr;
  uint8_t* suffix_ = nullptr;
  uint8_t* stack_ = nullptr;
};

}  // namespace

uint64_t film_lzw_table_entries(uint64_t sprite_size) {
  // For a sprite of 1000 bytes, width 9 brings the entries to 769 and leaves a budget of 424;
  // width 10 brings them to 1793 and ends the loop.
  uint64_t entries = kFirstEntry;
  int64_t budget = sprite_size > (uint64_t{1} << 40) ? int64_t{1} << 40 : static_cast<int64_t>(sprite_size);
  for (int w = 9; budget > 0 && w < 40; ++w) {
    entries += uint64_t{1} << w;
    budget -= static_cast<int64_t>(w) * (int64_t{1} << w) / 8;
  }
  return entries;
}

Err film_frame_decode(const uint8_t* data, int64_t length, const FilmCanvas& canvas, bool xor_frame,
                      uint64_t table_entries) {
  CanvasWriter out(canvas, xor_frame);
  if (canvas.rows == 0 || canvas.used_bytes == 0) return Err();
  Bits in(data, length);
  if (in.read(9) < 0) return Err();  // the first 9 bits are not read

  CodeTable table(table_entries);
  uint64_t next = kFirstEntry;
  int width = 9;
  int64_t previous = -1;
  uint8_t previous_first = 0;
  // Data that ends without the end code is no error: the rows not reached keep what they held.
  while (!out.full()) {
    const int64_t code = in.read(width);
    if (code < 0 || code == kEndCode) break;
    if (static_cast<uint64_t>(code) > next) return damaged();
    if (!table.reserve(next)) return no_table();
    // Fetched again for each code, as reserve may have moved the arrays.
    uint32_t* prefix = table.prefix();
    uint8_t* suffix = table.suffix();
    uint8_t* stack = table.stack();

    size_t sp = 0;
    uint64_t c = static_cast<uint64_t>(code);
    if (c == next) {  // the entry this code makes: the previous string and its first byte
      // After a lone 65, next is 258; a code of 258 then stands for 65, 65.
      if (previous < 0) return damaged();
      stack[sp++] = previous_first;
      c = static_cast<uint64_t>(previous);
    }
    uint8_t first;
    // Follows the prefixes from the string's end to its start, so the bytes pile up backwards and
    // put_reversed takes them from the top.
    for (;;) {
      if (c < kEndCode) {
        first = static_cast<uint8_t>(c);
        stack[sp++] = first;
        break;
      }
      stack[sp++] = suffix[c];
      const uint32_t p = prefix[c];
      if (p == kNoPrefix) {
        first = suffix[c];
        break;
      }
      // Prefixes must fall at each step, or a chain could loop for ever and overrun the stack.
      if (p >= c || p == kEndCode) return damaged();
      c = p;
    }
    out.put_reversed(stack + sp - 1, sp);

    prefix[next] = previous < 0 ? kNoPrefix : static_cast<uint32_t>(previous);
    suffix[next] = first;
    ++next;
    // The 255th code brings next to 512, so the code after it is read with 10 bits.
    if (width < 32 && next > (uint64_t{1} << width) - 1) ++width;
    previous = code;
    previous_first = first;
  }
  return Err();
}

namespace {

struct Seek {
  const uint8_t* file;
  const FilmChunk& acef;
  const AcefHeader& header;
  const FilmCanvas& canvas;
  uint64_t entries;
  int* decoded;

  Err decode(int64_t record, bool xor_frame) {
    const uint8_t* data;
    int64_t length;
    film_record_data(file, acef, record, &data, &length);
    if (decoded) ++*decoded;
    return film_frame_decode(data, length, canvas, xor_frame, entries);
  }
  Err forward(int64_t* at) {
    QB_TRY(film_record_next(file, acef, header, *at, at));
    return *at < 0 ? damaged() : Err();  // the frame asked for is not there
  }
  Err backward(int64_t* at) {
    QB_TRY(film_record_previous(file, acef, header, *at, at));
    return *at < 0 ? damaged() : Err();
  }

  // Passes over the records between without decoding them: going from frame 5 to 3 takes two steps
  // back and one decode.
  Err complete_frames(int32_t n, FilmPosition* pos) {
    int32_t f = pos->frame;
    int64_t at = pos->record;
    if (f < 1) {
      f = 1;
      at = -1;
      QB_TRY(forward(&at));
    }
    for (; f < n; ++f) QB_TRY(forward(&at));
    for (; f > n; --f) QB_TRY(backward(&at));
    QB_TRY(decode(at, false));
    *pos = {n, at};
    return Err();
  }

  Err difference_frames(int32_t n, FilmPosition* pos) {
    int32_t f = pos->frame;
    int64_t at = pos->record;
    // Undoing costs f - n decodes, starting again costs n. From frame 10, frame 6 is reached by
    // undoing 4; frame 5 would need 5 either way and starts again.
    if (f >= 1 && n < f && f - n <= n - 1) {
      // Each difference undoes itself.
      for (; f > n; --f) {
        // The shown frame's own difference is removed before stepping back to the record before
        // it.
        QB_TRY(decode(at, true));
        QB_TRY(backward(&at));
      }
      *pos = {n, at};
      return Err();
    }
    if (f < 1 || n < f) {
      f = 1;
      at = -1;
      QB_TRY(forward(&at));
      QB_TRY(decode(at, false));
    }
    for (; f < n; ++f) {
      QB_TRY(forward(&at));
      QB_TRY(decode(at, true));
    }
    *pos = {n, at};
    return Err();
  }
};

}  // namespace

Err film_seek(const uint8_t* file, const FilmChunk& acef, const AcefHeader& header, int32_t n, FilmPosition* position,
              const FilmCanvas& canvas, uint64_t sprite_size, int* decoded) {
  if (header.compression != 1) return err_make(1, "ErFilm2", static_cast<int>(header.compression));
  if (header.frame_kind() > 1) return Err();
  if (n < 1) n = 1;
  if (n == position->frame) return Err();
  Seek seek{file, acef, header, canvas, film_lzw_table_entries(sprite_size), decoded};
  Err e = header.frame_kind() == 0 ? seek.complete_frames(n, position) : seek.difference_frames(n, position);
  // A failed decode may have changed part of the canvas, so no frame number fits it any more.
  if (e) *position = FilmPosition();
  return e;
}
