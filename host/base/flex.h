// Anchored memory blocks.
//
// All variable-size data lives in heap blocks held through anchors.  An
// anchor is one word owned by the data structure that uses the block; every
// operation takes the anchor's address, so the block may move whenever it
// grows and its owner always finds it through the anchor.  Keep offsets into
// a block, not pointers, across any call that can allocate.
//
// A block's size is the size last asked for (not what the allocator rounded
// it to); a null anchor is an empty block of size 0.  Every allocation
// failure is the error "flex2" and leaves the anchor as it was.
//
// Anchors own their block: copying one would make two owners, so they can
// only be moved (which empties the source).  They do not free on
// destruction; their owner frees them, as it does every other resource.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"

class FlexAnchor {
 public:
  FlexAnchor() = default;
  FlexAnchor(const FlexAnchor&) = delete;
  FlexAnchor& operator=(const FlexAnchor&) = delete;
  FlexAnchor(FlexAnchor&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  FlexAnchor& operator=(FlexAnchor&& other) noexcept;

  bool empty() const noexcept { return block_ == nullptr; }
  void* get() const noexcept { return block_; }
  char* bytes() const noexcept { return static_cast<char*>(block_); }
  template <class T>
  T* as() const noexcept {
    return static_cast<T*>(block_);
  }

 private:
  friend struct FlexAccess;
  void* block_ = nullptr;
};

// Allocates `size` bytes (contents undefined); a size of 0 or less stores
// null and succeeds.  Any block the anchor held is NOT freed: the anchor is
// expected to be empty.
Err flex_alloc(long size, FlexAnchor* anchor);
// Resizes, keeping the contents up to the smaller size.
Err flex_realloc(long size, FlexAnchor* anchor);
// As flex_realloc, but allocates an empty anchor and frees at size 0.
Err flex_extend(FlexAnchor* anchor, long size);
// Inserts `by` bytes (by > 0) or deletes -by bytes (by < 0) at offset `at`.
// Deleting removes the bytes from at + by up to at; a deletion that leaves
// less than one byte frees the block.  Inserted bytes are undefined.
Err flex_midextend(FlexAnchor* anchor, long at, long by);
// Frees the block, empties the anchor; returns success.
Err flex_free(FlexAnchor* anchor);
// Frees the block and returns `pending` unchanged.
Err flex_free_pass(FlexAnchor* anchor, Err pending);
// Frees `to`'s block, moves `from`'s block into `to`, empties `from`.
void flex_move(FlexAnchor* to, FlexAnchor* from);
// The size of the block: 0 for an empty anchor or a null anchor address.
long flex_size(const FlexAnchor* anchor);
// A new block holding a copy of the NUL-terminated text.
Err flex_strdup(const char* text, FlexAnchor* anchor);
// Stores a copy of `text`, keeping the block when it is large enough; a null
// or empty text frees the block.
Err flex_set_string(FlexAnchor* anchor, const char* text);
// The size that callers take as the free memory of the heap.
long flex_budget();

// Records that never change size.
Err fixed_alloc(long size, FlexAnchor* anchor);
Err fixed_free_pass(FlexAnchor* anchor, Err pending);

// Whole-block operations used by the record and view code.
Err heap_block_free(FlexAnchor* anchor, Err pending);
void heap_block_release(FlexAnchor* anchor);
// Makes the block exactly `size` bytes by allocating anew and copying;
// `size` 0 frees it.  On failure the old block stays.
Err heap_block_resize(FlexAnchor* anchor, long size, long* size_out);
// When the anchors differ, frees `to`'s block and moves `from`'s into it.
void heap_block_move(FlexAnchor* to, FlexAnchor* from, long* size_out);
long heap_block_size(const FlexAnchor* anchor);
// Every block is a heap block.
inline int pool_is_flex(const void*) { return 0; }

// Pools: many small records, one allocation per chunk, freed all at once.
struct Pool;
Err pool_new(long chunk_size, Pool** pool_out);
// Rounds `size` up to a multiple of 4; a request larger than the chunk size
// gets a chunk of its own.
Err pool_alloc(long size, Pool* pool, void** address_out);
void pool_delete(Pool* pool);

// One process-wide growable work block with a use count.
// Returns the buffer grown to at least `size` bytes and counts one user, or
// null when it cannot grow.  The block may move on another user's call.
void* scratch_get(long size);
void scratch_release();
long scratch_size();

// Fuzz support: while a FlexSizeLimit lives, blocks of this module larger
// than `bytes` made or grown by the thread that made it fail as if memory
// had run out, so that a legitimately huge request (a text repeated to its
// 2 GB limit) is an error inside a harness's memory allowance rather than
// the harness's own out-of-memory stop.  One at a time per thread.
class FlexSizeLimit {
 public:
  explicit FlexSizeLimit(long bytes);
  ~FlexSizeLimit();
  FlexSizeLimit(const FlexSizeLimit&) = delete;
  FlexSizeLimit& operator=(const FlexSizeLimit&) = delete;
};

// Test support: while a FlexFailNext lives, the next `count` allocations of
// this module made by the thread that made it fail.  Whatever it has not
// used up is disarmed when it ends, so that no later test, and no other
// thread, ever sees a failure it did not arm.  One at a time per thread.
class FlexFailNext {
 public:
  explicit FlexFailNext(int count);
  ~FlexFailNext();
  FlexFailNext(const FlexFailNext&) = delete;
  FlexFailNext& operator=(const FlexFailNext&) = delete;

  // Arms again: the next `count` allocations fail (0 disarms).
  void arm(int count);
  // The armed failures not yet used.
  int left() const;
};
