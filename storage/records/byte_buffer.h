// Entry buffers: the growable buffer that carries one record image (the
// packed key, then the packed record part) between the record codec,
// record buffers, store cursors and trees.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "host/base/flex.h"

struct ByteBuffer {
  // The low byte as in a stored entry's header: bit 7 (0x80) = the record
  // part is compressed; the other bits are 0 when a record is stored.
  uint32_t flags = 0;
  uint32_t key_length = 0;  // packed key bytes at the start of the image
  FlexAnchor data;          // its size is the capacity
  int32_t offset = 0;       // where the image starts in the block; -1: no record
  uint32_t length = 0;      // bytes of the image
  uint32_t capacity = 0;    // allocated bytes of the data block
};

inline constexpr uint32_t kBufferCompressed = 0x80;
// Slack added whenever a buffer grows, so that similar records reuse it.
inline constexpr uint32_t kBufferSlack = 1024;

// A new buffer, zeroed; with a capacity above 0 its block holds
// (capacity + 8) rounded down to a multiple of 8 bytes.
Err buffer_create(uint32_t capacity, ByteBuffer** buffer_out);
// A new buffer with the same flags, key length, offset and length, and a
// copy of the image's bytes.
Err buffer_copy(const ByteBuffer* source, ByteBuffer** buffer_out);
// Same key length, same length and the same bytes.
bool buffer_equal(const ByteBuffer* a, const ByteBuffer* b);
// Frees the data and the record; clears *buffer.  Returns `pending`, or the
// first error of freeing.
Err buffer_free(ByteBuffer** buffer, Err pending);
// A buffer of a scope's own, freed when the scope is left.
struct OwnedBuffer {
  ByteBuffer* buffer = nullptr;
  ~OwnedBuffer() { buffer_free(&buffer, Err()).ignore(); }
};
// Moves an anchor's block into the buffer as its data, holding `length`
// bytes of image.
void buffer_adopt(ByteBuffer* buffer, FlexAnchor* anchor, uint32_t length);
// Moves the data block out to the anchor; length and capacity become 0.
void buffer_surrender(ByteBuffer* buffer, FlexAnchor* anchor, uint32_t* length_out);
// No record (a walk ran past its end).  A null buffer is ignored.
void buffer_set_empty(ByteBuffer* buffer);
inline bool buffer_has_record(const ByteBuffer* buffer) { return buffer && buffer->offset >= 0; }
// Makes room for n bytes of image and sets the length to n: when the
// capacity is not above n the block grows to n + 1024 bytes.  On failure the
// block is freed and length, key length and capacity become 0.
Err buffer_ensure(ByteBuffer* buffer, uint32_t n);
// Grows the block to n + 1024 bytes when the capacity is below n; the
// length stays.
Err buffer_reserve(ByteBuffer* buffer, uint32_t n);
// Exchanges data block, offset, length and capacity.
void buffer_swap(ByteBuffer* a, ByteBuffer* b);

// The first byte of the image (offset 0 when the buffer holds no record).
uint8_t* buffer_bytes(const ByteBuffer* buffer);

// Buffers lent for the length of one operation: the first free one, or a
// new one.  All are freed at program exit.
ByteBuffer* buffer_pool_take();
void buffer_pool_give(ByteBuffer* buffer);
