/*
 * Steps through runs of tagged chunks, builds them, and compares strings with bytes already
 * written. Reading goes head by head: next() checks a size before it hands out the payload, and
 * chunk_find() relies on that walk. Writing asks room() for space, which falls back to room_slow()
 * for measuring, growth and failure. begin_chunk() leaves the size zero and end_chunk() patches
 * it, so both calls need the same head order.
 */
#include "catalogue/items/chunk_block.h"

#include <cstring>

#include "catalogue/database/db_error.h"
#include "host/base/bytes.h"

Err chunk_damaged(const char* source) { return db_make_error(kDbErrBadFile, source ? source : ""); }

Err chunk_overflow() { return db_make_error(kDbErrBufferOverflow); }

Err ChunkReader::next(Chunk* chunk, bool* more) {
  *more = false;
  long left = span_.length - position_;
  if (left <= 0) return Err();
  if (left < kChunkHeadSize) {
    // Moving to the end makes a further call report a plain end of span, so the caller must keep
    // this first error.
    position_ = span_.length;
    return chunk_damaged(source_);
  }
  const uint8_t* head = span_.data + position_;
  uint32_t first = get_le32(head);
  uint32_t second = get_le32(head + 4);
  uint32_t tag = head_ == ChunkHead::kTagFirst ? first : second;
  uint32_t size = head_ == ChunkHead::kTagFirst ? second : first;
  // With 20 bytes left, sizes 8, 12, 16 and 20 pass; 10 breaks the word rule and 24 would run past
  // the span.
  if (size < kChunkHeadSize || size % 4 != 0 || size > static_cast<uint64_t>(left)) {
    position_ = span_.length;
    return chunk_damaged(source_);
  }
  chunk->tag = tag;
  chunk->offset = position_;
  chunk->size = static_cast<long>(size);
  chunk->payload = {head + kChunkHeadSize, chunk->size - kChunkHeadSize};
  position_ += chunk->size;
  *more = true;
  return Err();
}

bool span_word(ChunkSpan span, long at, uint32_t* word) {
  // Subtracting from the length keeps a large offset from overflowing, and a span under 4 bytes
  // gives a negative bound that no valid offset meets.
  if (at < 0 || at > span.length - 4) return false;
  *word = get_le32(span.data + at);
  return true;
}

Err span_cstring(ChunkSpan span, long* at, const char** text, long* length, const char* source) {
  if (*at < 0 || *at >= span.length) return chunk_damaged(source);
  const uint8_t* start = span.data + *at;
  const void* nul = std::memchr(start, 0, static_cast<size_t>(span.length - *at));
  if (!nul) return chunk_damaged(source);
  *text = reinterpret_cast<const char*>(start);
  *length = static_cast<const uint8_t*>(nul) - start;
  *at += *length + 1;
  return Err();
}

Err chunk_find(ChunkSpan span, uint32_t tag, ChunkHead head, const char* source, ChunkSpan* payload,
               bool* found) {
  *found = false;
  *payload = {};
  // The whole block is walked, so a damaged block is an error wherever the
  // chunk lies.
  return chunk_walk(
      span, source,
      [&](const Chunk& c) {
        if (c.tag == tag && !*found) {
          *payload = c.payload;
          *found = true;
        }
        return Err();
      },
      head);
}

// --- Writing -------------------------------------------------------------------

uint8_t* ChunkWriter::room_slow(long length) {
  long at = position_;
  // The position moves before any check, so pass 0 adds up lengths here, and a writer that has
  // overflowed still counts.
  position_ += length;
  if (pass_ == 0 || overflow_) return nullptr;
  if (at < 0 || length < 0 || !anchor_) {
    overflow_ = true;
    return nullptr;
  }
  if (growing_ && (position_ > capacity_ || anchor_->empty())) {
    long capacity = capacity_ < 256 ? 256 : capacity_;
    // The capacity leaves out the lead. A first block with 800 bytes expected gets 900; a 256-byte
    // one that must reach 700 doubles to 1024.
    if (anchor_->empty() && expected_ > capacity) capacity = expected_ + expected_ / 8;
    while (capacity < position_) capacity *= 2;
    Err e = anchor_->empty() ? flex_alloc(lead_ + capacity, anchor_) : flex_realloc(lead_ + capacity, anchor_);
    if (e) {
      overflow_ = true;
      return nullptr;
    }
    capacity_ = capacity;
  }
  if (position_ > capacity_ || anchor_->empty()) {
    overflow_ = true;
    return nullptr;
  }
  return reinterpret_cast<uint8_t*>(anchor_->bytes()) + lead_ + at;
}

void ChunkChecker::put_cstring(const char* text) {
  const char* t = text ? text : "";
  // The text and its NUL against the bytes, then on past them whether they
  // matched or not.
  long k = 0;
  if (same_) {
    const long room = length_ - position_;
    const uint8_t* p = bytes_ + position_;
    for (;; ++k) {
      if (k >= room || p[k] != static_cast<uint8_t>(t[k])) {
        same_ = false;
        break;
      }
      if (t[k] == '\0') {
        position_ += k + 1;
        return;
      }
    }
  }
  // The k bytes matched so far hold no NUL, so the rest is measured from there: "abc" against
  // "abx" stops at k = 2 and moves on 2 + 1 + 1 = 4 bytes.
  position_ += k + static_cast<long>(std::strlen(t + k)) + 1;
}

void ChunkWriter::put_bytes(const void* data, long length) {
  if (length <= 0) return;
  if (uint8_t* p = room(length)) std::memcpy(p, data, static_cast<size_t>(length));
}

void ChunkWriter::put_zeros(long count) {
  if (count <= 0) return;
  if (uint8_t* p = room(count)) std::memset(p, 0, static_cast<size_t>(count));
}

void ChunkWriter::put_cstring(const char* text) {
  if (text) put_bytes(text, static_cast<long>(std::strlen(text)));
  put_zeros(1);
}

// From position 13 this writes three zeros; from 16, none.
void ChunkWriter::pad_to_word() { put_zeros(round_up4(position_) - position_); }

void ChunkWriter::patch_word(long at, uint32_t word) {
  if (pass_ == 0 || overflow_) return;
  if (at < 0 || at + 4 > capacity_ || !anchor_ || anchor_->empty()) {
    overflow_ = true;
    return;
  }
  put_le32(anchor_->bytes() + lead_ + at, word);
}

long ChunkWriter::begin_chunk(uint32_t tag, ChunkHead head) {
  long start = position_;
  if (head == ChunkHead::kTagFirst) {
    put_word(tag);
    put_word(0);
  } else {
    put_word(0);
    put_word(tag);
  }
  return start;
}

void ChunkWriter::end_chunk(long start, ChunkHead head) {
  // A chunk begun at 16 and ended at 40 gets size 24. Padding is the caller's part, as next()
  // takes multiples of 4 only.
  long size_at = head == ChunkHead::kTagFirst ? start + 4 : start;
  patch_word(size_at, static_cast<uint32_t>(position_ - start));
}
