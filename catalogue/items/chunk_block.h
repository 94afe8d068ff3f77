// Blocks of tagged chunks: the form in which catalogue objects are stored in
// a database file and sent between stations.
//
// A block is a plain sequence of chunks.  Every chunk has an 8-byte head of
// two little-endian 32-bit words, a tag and a size, followed by its payload;
// the size counts the whole chunk, head included, so the next chunk starts
// at offset + size.  Most blocks put the tag first ({tag, size}); the page
// settings of a layout put the size first ({size, tag}).
//
// Invariants the reader checks before it touches a byte:
//   - a head needs 8 bytes: a block that ends 1 to 7 bytes into a head is
//     damaged;
//   - the size is at least 8 (a size below that would never move the walk on);
//   - the size is a multiple of 4, so that every chunk starts on a word
//     boundary of its block: the writer pads names and strings to words of
//     the block, and would misplace them behind a chunk that broke this;
//   - the chunk ends inside its block (or inside the enclosing chunk, since
//     a nested walk is given only the enclosing payload).
// Any breach is "ErBadFile" (a database error block), never a read outside
// the block or a walk that does not end.  Strings inside payloads are
// NUL-terminated bytes; a string whose terminator lies outside its area is
// damage too.
//
// Writing runs the same code twice: pass 0 only measures, pass 1 writes
// into a block of the measured size.  A writer that would run past its
// block stops writing and reports "Buffer overflow" instead.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/base/bytes.h"
#include "host/base/error.h"
#include "host/base/flex.h"

// Tags of the catalogue block and of the item parts.
enum : uint32_t {
  kChunkTextEntry = 0x1003,      // an entry of a text stream
  kChunkValue = 0x1004,          // a 16-byte value inside a symbol list
  kChunkItem = 0x1008,           // one catalogue item: header, then its parts
  kChunkOldSortOrder = 0x1009,   // sort order whose nodes carry no strings (read only)
  kChunkOptions = 0x100A,        // the item's option word
  kChunkStream0 = 0x100B,        // text stream 0
  kChunkFieldList = 0x100C,      // field entries of one table
  kChunkField = 0x100D,          // one field entry
  kChunkFieldFormatted = 0x100E, // one field entry followed by its display format
  kChunkDefinition = 0x100F,     // the stored query definition block
  kChunkStream1 = 0x1013,        // text stream 1
  kChunkResultFields = 0x1014,   // the item's second field list
  kChunkOldColumns = 0x1016,     // column list whose nodes carry no type and flags (read only)
  kChunkColumns = 0x1018,        // the item's column list
  kChunkSortOrder = 0x1019,      // the item's sort order
  kChunkSecondColumns = 0x101A,  // the item's second column list
  kChunkWordArray = 0x101B,      // a word array inside a symbol list
  kChunkKeyList = 0x101C,        // the item's index key list
  kChunkSearchGroup = 0x101D,    // head of a group of search entries
  kChunkFirstPart = 0x1009,      // item parts lie in 0x1009..0x101C
  kChunkLastPart = 0x101C,
};

// Tags of the layout directory ({tag, size} heads).
enum : uint32_t {
  kChunkDirectoryHead = 0x2003,
  kChunkDirectoryEntry = 0x2004,
};

// Which word of a chunk head comes first.
enum class ChunkHead { kTagFirst, kSizeFirst };

inline constexpr long kChunkHeadSize = 8;

// Read-only bytes: a block, or the payload of one chunk.
struct ChunkSpan {
  const uint8_t* data = nullptr;
  long length = 0;
};

// One chunk found by a walk.
struct Chunk {
  uint32_t tag = 0;
  long offset = 0;  // of the head, within the walked span
  long size = 0;    // head included
  ChunkSpan payload;
};

// "Invalid database file '<source>'": the error of a damaged block.  The
// source names what the block came from (a file name; may be empty).
Err chunk_damaged(const char* source);

// Walks the chunks of one span.
class ChunkReader {
 public:
  ChunkReader(ChunkSpan span, const char* source, ChunkHead head = ChunkHead::kTagFirst)
      : span_(span), source_(source ? source : ""), head_(head) {}

  // The next chunk: *more is false at the end of the span.  A damaged head
  // or size is an error, and the walk then stays at its end.
  Err next(Chunk* chunk, bool* more);

  long position() const { return position_; }
  const char* source() const { return source_; }

 private:
  ChunkSpan span_;
  const char* source_;
  ChunkHead head_;
  long position_ = 0;
};

// Calls visit(chunk) for every chunk of the span, stopping at the first
// error (of the walk or of the visit).
template <class Visit>
Err chunk_walk(ChunkSpan span, const char* source, Visit visit, ChunkHead head = ChunkHead::kTagFirst) {
  ChunkReader reader(span, source, head);
  for (;;) {
    Chunk c;
    bool more = false;
    QB_TRY(reader.next(&c, &more));
    if (!more) return Err();
    QB_TRY(visit(c));
  }
}

// Reads a 32-bit word at `at` of the span; false when it does not fit.
bool span_word(ChunkSpan span, long at, uint32_t* word);

// Reads the NUL-terminated string at *at of the span: its start and length
// (without the NUL); *at moves past the NUL.  No NUL before the end of the
// span is damage.
Err span_cstring(ChunkSpan span, long* at, const char** text, long* length, const char* source);

// The first chunk of the span with that tag (any order), or an empty span
// with *found false.  A damaged block is an error.
Err chunk_find(ChunkSpan span, uint32_t tag, ChunkHead head, const char* source, ChunkSpan* payload,
               bool* found);

// Rounds up to a multiple of 4.
inline long round_up4(long n) { return (n + 3) & ~3L; }

// Runs a writer's calls against bytes written before instead of writing:
// same() stays true while every call would have written exactly the bytes
// that stand there.  Positions are those of the bytes (a word of the block
// they came from is a word here).  For code written once for both, as a
// template over the writer.
class ChunkChecker {
 public:
  ChunkChecker(const uint8_t* bytes, long length, long position)
      : bytes_(bytes), length_(length), position_(position) {}

  bool same() const { return same_; }
  long position() const { return position_; }

  // Inline: a check of an item's bytes runs these a few dozen times for
  // every field of a table, and most compare only a few bytes.
  void put_word(uint32_t word) {
    if (same_ && (position_ + 4 > length_ || get_le32(bytes_ + position_) != word)) same_ = false;
    position_ += 4;
  }
  void put_bytes(const void* data, long length) {
    if (length <= 0) return;
    if (same_ && (position_ + length > length_ || !equal(bytes_ + position_, data, length))) same_ = false;
    position_ += length;
  }
  void put_zeros(long count) {
    if (count <= 0) return;
    if (same_ && position_ + count > length_) same_ = false;
    for (long k = 0; k < count && same_; ++k)
      if (bytes_[position_ + k] != 0) same_ = false;
    position_ += count;
  }
  void put_cstring(const char* text);
  void pad_to_word() { put_zeros(round_up4(position_) - position_); }
  long begin_chunk(uint32_t tag) {
    const long start = position_;
    put_word(tag);
    position_ += 4;  // the size, checked at the end
    return start;
  }
  // The size word must say the chunk ends here.
  void end_chunk(long start) {
    if (!same_) return;
    if (start < 0 || start + 8 > length_ || get_le32(bytes_ + start + 4) != static_cast<uint32_t>(position_ - start))
      same_ = false;
  }

 private:
  static bool equal(const uint8_t* a, const void* b, long length) {
    if (length > 16) return std::memcmp(a, b, static_cast<size_t>(length)) == 0;
    const auto* q = static_cast<const uint8_t*>(b);
    for (long k = 0; k < length; ++k)
      if (a[k] != q[k]) return false;
    return true;
  }

  const uint8_t* bytes_;
  long length_;
  long position_;
  bool same_ = true;
};

// Writes chunks.  Pass 0 only measures; pass 1 writes, either into a block
// of a capacity given beforehand (a pass 0 measured it) or into a block
// that grows as the writing needs.
//
// The writer fills the block of its anchor from offset 0.  Offsets, never
// addresses, are kept, so the block may move as it grows or between passes.
class ChunkWriter {
 public:
  // Pass 0: measures only.
  ChunkWriter() = default;
  // Pass 1: writes into `anchor`'s block of `capacity` bytes.
  ChunkWriter(FlexAnchor* anchor, long capacity) : anchor_(anchor), capacity_(capacity), pass_(1) {}
  // Pass 1 into the (empty) anchor, whose block grows as needed; it may end
  // larger than position().
  // `expected` is a guess at the final size (0 for none).  With `lead`
  // the chunks start that many bytes into the block (positions still
  // count from the first chunk); the lead bytes are left undefined.
  static ChunkWriter growing(FlexAnchor* anchor, long expected = 0, long lead = 0) {
    ChunkWriter w(anchor, 0);
    w.growing_ = true;
    w.expected_ = expected;
    w.lead_ = lead;
    return w;
  }

  int pass() const { return pass_; }
  long position() const { return position_; }
  // The bytes written from position `at` on (pass 1, not overflowed; they
  // move when the block grows).
  const uint8_t* written(long at) const { return reinterpret_cast<const uint8_t*>(anchor_->bytes()) + lead_ + at; }
  // True when a write would have run past the block (pass 1 only), or a
  // growing block could not grow.
  bool overflowed() const { return overflow_; }

  void put_word(uint32_t word) {
    if (uint8_t* p = room(4)) put_le32(p, word);
  }
  void put_bytes(const void* data, long length);
  void put_zeros(long count);
  // The text and its NUL (an absent text writes the NUL alone).
  void put_cstring(const char* text);
  // Zero bytes up to the next multiple of 4.
  void pad_to_word();
  // Overwrites a word written earlier (pass 1; nothing in pass 0).
  void patch_word(long at, uint32_t word);

  // Starts a chunk: its head with a size to be patched.  Returns the
  // chunk's offset for end_chunk().
  long begin_chunk(uint32_t tag, ChunkHead head = ChunkHead::kTagFirst);
  // Patches the size of the chunk begun at `start` to end here.
  void end_chunk(long start, ChunkHead head = ChunkHead::kTagFirst);

 private:
  uint8_t* room(long length) {
    const long at = position_;
    if (pass_ == 1 && !overflow_ && length >= 0 && at + length <= capacity_ && !anchor_->empty()) {
      position_ = at + length;
      return reinterpret_cast<uint8_t*>(anchor_->bytes()) + lead_ + at;
    }
    return room_slow(length);
  }
  uint8_t* room_slow(long length);

  FlexAnchor* anchor_ = nullptr;
  long capacity_ = 0;
  int pass_ = 0;
  long position_ = 0;
  bool overflow_ = false;
  bool growing_ = false;
  long expected_ = 0;
  long lead_ = 0;  // bytes of the block before the first chunk
};

// "Buffer overflow" (database error 0x81A08).
Err chunk_overflow();

// Runs `write` once into a fresh block that grows as it is written: the
// anchor is emptied first and holds the block (of exactly the bytes
// written) afterwards; *length the bytes written.  A block that could not
// grow is "Buffer overflow" and is freed.  `expected` is a guess at the
// size (0 for none): the block starts there.
// With `lead` the block holds that many undefined bytes before the chunks
// (room for what a caller puts in front of them), and is that much larger.
template <class WriteFn>
Err chunk_write_block(FlexAnchor* anchor, long* length, WriteFn write, long expected = 0, long lead = 0) {
  *length = 0;
  flex_free(anchor).ignore();
  ChunkWriter fill = ChunkWriter::growing(anchor, expected, lead);
  Err e = write(fill);
  if (!e && fill.overflowed()) e = chunk_overflow();
  const long size = lead + fill.position();
  if (!e && fill.position() > 0 && flex_size(anchor) != size) e = flex_realloc(size, anchor);
  if (e || fill.position() == 0) return flex_free_pass(anchor, e);
  *length = fill.position();
  return Err();
}
