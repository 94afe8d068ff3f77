/*
 * Keeps a record image in one growable block, along with where the image starts and how long it
 * is. Functions that replace or resize the block read its capacity back from flex_size. An offset
 * of -1 marks that there is no record while the block stays ready for reuse, and a small pool
 * lends out buffers that keep their blocks between uses.
 */
#include "storage/records/byte_buffer.h"

#include <cstring>
#include <memory>
#include <vector>

Err buffer_create(uint32_t capacity, ByteBuffer** buffer_out) {
  *buffer_out = nullptr;
  auto b = std::make_unique<ByteBuffer>();
  if (capacity > 0) {
    // The block always ends up larger than the capacity asked for: 15 gives 16 bytes, and 16 gives
    // 24.
    const long size = (static_cast<long>(capacity) + 8) & ~7L;
    QB_TRY(flex_alloc(size, &b->data));
    std::memset(b->data.get(), 0, static_cast<size_t>(size));
    b->capacity = static_cast<uint32_t>(flex_size(&b->data));
  }
  *buffer_out = b.release();
  return {};
}

Err buffer_copy(const ByteBuffer* source, ByteBuffer** buffer_out) {
  ByteBuffer* b = nullptr;
  // An offset of -1 counts as 0 here but is still copied below, so the copy holds no record
  // either. The image keeps its place in the block: offset 12 and length 30 ask for 42 bytes,
  // which makes a block of 48.
  const uint32_t start = source->offset > 0 ? static_cast<uint32_t>(source->offset) : 0;
  QB_TRY(buffer_create(start + source->length, &b));
  b->flags = source->flags;
  b->key_length = source->key_length;
  b->offset = source->offset;
  b->length = source->length;
  if (source->length > 0) std::memcpy(b->data.bytes() + start, source->data.bytes() + start, source->length);
  *buffer_out = b;
  return {};
}

uint8_t* buffer_bytes(const ByteBuffer* buffer) {
  if (buffer->data.empty()) return nullptr;
  return reinterpret_cast<uint8_t*>(buffer->data.bytes()) + (buffer->offset > 0 ? buffer->offset : 0);
}

bool buffer_equal(const ByteBuffer* a, const ByteBuffer* b) {
  if (a->key_length != b->key_length || a->length != b->length) return false;
  // This must come before the comparison, since buffer_bytes gives null for a buffer without a
  // block.
  if (a->length == 0) return true;
  return std::memcmp(buffer_bytes(a), buffer_bytes(b), a->length) == 0;
}

Err buffer_free(ByteBuffer** buffer, Err pending) {
  if (!*buffer) return pending;
  flex_free(&(*buffer)->data).ignore();
  delete *buffer;
  *buffer = nullptr;
  return pending;
}

void buffer_adopt(ByteBuffer* buffer, FlexAnchor* anchor, uint32_t length) {
  flex_move(&buffer->data, anchor);
  buffer->offset = 0;
  buffer->length = length;
  buffer->capacity = static_cast<uint32_t>(flex_size(&buffer->data));
}

void buffer_surrender(ByteBuffer* buffer, FlexAnchor* anchor, uint32_t* length_out) {
  if (length_out) *length_out = buffer->length;
  flex_move(anchor, &buffer->data);
  buffer->length = 0;
  buffer->capacity = 0;
}

void buffer_set_empty(ByteBuffer* buffer) {
  if (buffer) buffer->offset = -1;
}

namespace {

Err grow(ByteBuffer* buffer, uint32_t n) {
  const long size = static_cast<long>(n) + kBufferSlack;
  QB_TRY(flex_extend(&buffer->data, size));
  buffer->capacity = static_cast<uint32_t>(flex_size(&buffer->data));
  return {};
}

}  // namespace

Err buffer_ensure(ByteBuffer* buffer, uint32_t n) {
  // With a capacity of 1124, n = 1123 keeps the block, while n = 1124 grows it to 2148 bytes;
  // buffer_reserve would still keep it at 1124.
  if (buffer->capacity <= n) {
    if (Err e = grow(buffer, n)) {
      flex_free(&buffer->data).ignore();
      buffer->length = 0;
      buffer->key_length = 0;
      buffer->capacity = 0;
      return e;
    }
  }
  buffer->length = n;
  return {};
}

Err buffer_reserve(ByteBuffer* buffer, uint32_t n) {
  if (buffer->capacity < n) return grow(buffer, n);
  return {};
}

void buffer_swap(ByteBuffer* a, ByteBuffer* b) {
  FlexAnchor t = std::move(a->data);
  a->data = std::move(b->data);
  b->data = std::move(t);
  std::swap(a->offset, b->offset);
  std::swap(a->length, b->length);
  std::swap(a->capacity, b->capacity);
}

namespace {

// Pooled buffers with their use counts; freed when the program ends.
struct BufferPool {
  struct Entry {
    // A pointer, so that buffers already lent stay where they are when the vector grows.
    ByteBuffer* buffer;
    int uses;
  };
  std::vector<Entry> entries;
  ~BufferPool() {
    for (Entry& e : entries) buffer_free(&e.buffer, Err()).ignore();
  }
};

BufferPool& pool() {
  static BufferPool p;
  return p;
}

}  // namespace

ByteBuffer* buffer_pool_take() {
  for (BufferPool::Entry& e : pool().entries) {
    if (e.uses == 0) {
      // The block and its capacity stay, old bytes included; only the description of the image is
      // reset.
      e.uses = 1;
      e.buffer->flags = 0;
      e.buffer->key_length = 0;
      e.buffer->offset = 0;
      e.buffer->length = 0;
      return e.buffer;
    }
  }
  pool().entries.push_back({new ByteBuffer(), 1});
  return pool().entries.back().buffer;
}

void buffer_pool_give(ByteBuffer* buffer) {
  for (BufferPool::Entry& e : pool().entries) {
    // A buffer that is not from the pool, or has no use left to give back, matches nothing and is
    // left alone.
    if (e.buffer == buffer && e.uses > 0) {
      --e.uses;
      return;
    }
  }
}
