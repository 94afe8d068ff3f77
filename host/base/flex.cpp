/*
 * Manages growable memory blocks, each owned by an anchor that holds the only lasting pointer to
 * it. The flex and heap_block calls reach malloc through raw_alloc and raw_realloc, which apply
 * the thread's armed failures and size limit, and they change the anchor only once the new memory
 * is there. Pools hand out small pieces that are freed together, and a counted scratch buffer is
 * shared by its users. Since a resize may move a block, addresses must be taken from the anchor
 * again afterwards.
 */
#include "host/base/flex.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Each block carries its requested size in a header just before the data the
// anchor points at.  The header is 16 bytes so that the data stays aligned
// for any type.
namespace {

struct BlockHeader {
  long size;
  long reserved;
};
static_assert(sizeof(BlockHeader) == 16);

// Failures armed by a FlexFailNext of this thread.
thread_local int g_fail_next = 0;
// The largest block a FlexSizeLimit of this thread allows (0: no limit).
thread_local long g_size_limit = 0;

BlockHeader* header_of(void* data) { return static_cast<BlockHeader*>(data) - 1; }

// malloc-backed allocation of a block with its header; null on failure.
void* raw_alloc(long size) {
  // An armed failure is used up by one attempt, before the size is looked at.
  if (g_fail_next > 0) {
    --g_fail_next;
    return nullptr;
  }
  if (size < 0 || static_cast<unsigned long>(size) > (1ul << 40)) return nullptr;
  if (g_size_limit > 0 && size > g_size_limit) return nullptr;
  auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + static_cast<size_t>(size)));
  if (!h) return nullptr;
  h->size = size;
  h->reserved = 0;
  return h + 1;
}

void* raw_realloc(void* data, long size) {
  if (g_fail_next > 0) {
    --g_fail_next;
    return nullptr;
  }
  if (size < 0 || static_cast<unsigned long>(size) > (1ul << 40)) return nullptr;
  if (g_size_limit > 0 && size > g_size_limit) return nullptr;
  auto* h = static_cast<BlockHeader*>(std::realloc(header_of(data), sizeof(BlockHeader) + static_cast<size_t>(size)));
  // When realloc fails the old block is untouched, and the caller's anchor still owns it.
  if (!h) return nullptr;
  h->size = size;
  return h + 1;
}

void raw_free(void* data) {
  if (data) std::free(header_of(data));
}

Err no_memory() { return err_make(1, "flex2"); }

}  // namespace

struct FlexAccess {
  // Gives a reference, so that callers replace the anchor's pointer in place.
  static void*& block(FlexAnchor* a) { return a->block_; }
  static void* block(const FlexAnchor* a) { return a->block_; }
};

FlexAnchor& FlexAnchor::operator=(FlexAnchor&& other) noexcept {
  // Without this test a self-move would free the block and leave the anchor empty.
  if (this != &other) {
    raw_free(block_);
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

// The anchor must own nothing on entry: its pointer is overwritten, not freed. A size of 0 or less
// succeeds with an empty anchor.
Err flex_alloc(long size, FlexAnchor* anchor) {
  if (size <= 0) {
    FlexAccess::block(anchor) = nullptr;
    return Err();
  }
  void* p = raw_alloc(size);
  if (!p) return no_memory();
  FlexAccess::block(anchor) = p;
  return Err();
}

Err flex_realloc(long size, FlexAnchor* anchor) {
  void*& block = FlexAccess::block(anchor);
  if (!block) return flex_alloc(size, anchor);
  if (size <= 0) {
    raw_free(block);
    block = nullptr;
    return Err();
  }
  void* p = raw_realloc(block, size);
  if (!p) return no_memory();
  block = p;
  return Err();
}

// The size is the block's new total, not the number of bytes to add.
Err flex_extend(FlexAnchor* anchor, long size) { return flex_realloc(size, anchor); }

// Inserts `by` bytes at `at`, or for a negative `by` removes the bytes just before `at`. With size
// 10, at 6 and by -2, bytes 4 and 5 go: the 4 tail bytes move from 6 to 4 and the size becomes 8.
// Inserted bytes are not cleared.
Err flex_midextend(FlexAnchor* anchor, long at, long by) {
  if (by == 0) return Err();
  if (FlexAccess::block(anchor) == nullptr) return flex_extend(anchor, by);
  long size = flex_size(anchor);
  if (by < 0) {
    if (size + by < 1) return flex_free(anchor);
    // The removed run is [at + by, at): move the tail down over it.
    if (at > size) at = size;
    if (at + by < 0) return err_make(1, "flex2");
    char* base = anchor->bytes();
    // The tail moves before the block shrinks, as the resize would cut it off; an insertion below
    // grows first, to have room for the move.
    std::memmove(base + at + by, base + at, static_cast<size_t>(size - at));
    return flex_realloc(size + by, anchor);
  }
  if (at > size) at = size;
  if (at < 0) at = 0;
  QB_TRY(flex_realloc(size + by, anchor));
  char* base = anchor->bytes();
  std::memmove(base + at + by, base + at, static_cast<size_t>(size - at));
  return Err();
}

Err flex_free(FlexAnchor* anchor) {
  void*& block = FlexAccess::block(anchor);
  raw_free(block);
  // Cleared so that freeing the anchor again does nothing.
  block = nullptr;
  return Err();
}

Err flex_free_pass(FlexAnchor* anchor, Err pending) {
  flex_free(anchor).ignore();
  return pending;
}

void flex_move(FlexAnchor* to, FlexAnchor* from) {
  if (to == from) return;
  flex_free(to).ignore();
  FlexAccess::block(to) = FlexAccess::block(from);
  FlexAccess::block(from) = nullptr;
}

long flex_size(const FlexAnchor* anchor) {
  if (!anchor) return 0;
  void* block = FlexAccess::block(anchor);
  return block ? header_of(block)->size : 0;
}

Err flex_strdup(const char* text, FlexAnchor* anchor) {
  long n = static_cast<long>(std::strlen(text)) + 1;
  QB_TRY(flex_alloc(n, anchor));
  std::memcpy(anchor->bytes(), text, static_cast<size_t>(n));
  return Err();
}

// Null or empty text frees the block. A block already large enough is reused at its old size:
// "abc" needs 4 bytes, and a block of 10 stays 10, so flex_size is not the text's length. The text
// must not overlap the anchor's block.
Err flex_set_string(FlexAnchor* anchor, const char* text) {
  if (!text || !*text) return flex_free(anchor);
  long n = static_cast<long>(std::strlen(text)) + 1;
  if (flex_size(anchor) < n) {
    FlexAnchor fresh;
    QB_TRY(flex_alloc(n, &fresh));
    flex_move(anchor, &fresh);
  }
  std::memcpy(anchor->bytes(), text, static_cast<size_t>(n));
  return Err();
}

long flex_budget() { return 102400; }

Err fixed_alloc(long size, FlexAnchor* anchor) { return flex_alloc(size, anchor); }

Err fixed_free_pass(FlexAnchor* anchor, Err pending) { return flex_free_pass(anchor, std::move(pending)); }

Err heap_block_free(FlexAnchor* anchor, Err pending) { return flex_free_pass(anchor, std::move(pending)); }

void heap_block_release(FlexAnchor* anchor) { flex_free(anchor).ignore(); }

// Copies into a fresh block, so a failure leaves the old one and `size_out` as they were. Growing
// from 8 to 20 keeps 8 bytes and leaves the other 12 unset.
Err heap_block_resize(FlexAnchor* anchor, long size, long* size_out) {
  if (size <= 0) {
    flex_free(anchor).ignore();
    if (size_out) *size_out = 0;
    return Err();
  }
  FlexAnchor fresh;
  QB_TRY(flex_alloc(size, &fresh));
  long keep = flex_size(anchor);
  if (keep > size) keep = size;
  if (keep > 0) std::memcpy(fresh.bytes(), anchor->bytes(), static_cast<size_t>(keep));
  flex_move(anchor, &fresh);
  if (size_out) *size_out = size;
  return Err();
}

void heap_block_move(FlexAnchor* to, FlexAnchor* from, long* size_out) {
  if (to == from) return;
  flex_move(to, from);
  if (size_out) *size_out = flex_size(to);
}

long heap_block_size(const FlexAnchor* anchor) { return flex_size(anchor); }

// Pools --------------------------------------------------------------------

struct Pool {
  struct Chunk {
    long size;
    Chunk* next;
  };
  Chunk* chunks = nullptr;
  long chunk_size = 0;
  char* next_free = nullptr;
  char* end = nullptr;
};

// No chunk is allocated until the first pool_alloc.
Err pool_new(long chunk_size, Pool** pool_out) {
  auto* pool = new (std::nothrow) Pool;
  if (!pool) return no_memory();
  pool->chunk_size = (chunk_size + 3) & ~3L;
  *pool_out = pool;
  return Err();
}

// Sizes round up to a multiple of 4, so 5 takes 8. With chunks of 100 that leaves 92; a request
// for 200 then gets a chunk of its own size, and those 92 are not used again.
Err pool_alloc(long size, Pool* pool, void** address_out) {
  long rounded = (size + 3) & ~3L;
  if (pool->next_free == nullptr || pool->end - pool->next_free < rounded) {
    long data = pool->chunk_size > rounded ? pool->chunk_size : rounded;
    auto* chunk = static_cast<Pool::Chunk*>(std::malloc(sizeof(Pool::Chunk) + static_cast<size_t>(data)));
    if (!chunk || g_fail_next > 0) {
      if (g_fail_next > 0) --g_fail_next;
      std::free(chunk);
      return no_memory();
    }
    chunk->size = data;
    chunk->next = pool->chunks;
    pool->chunks = chunk;
    pool->next_free = reinterpret_cast<char*>(chunk + 1);
    pool->end = pool->next_free + data;
  }
  *address_out = pool->next_free;
  pool->next_free += rounded;
  return Err();
}

void pool_delete(Pool* pool) {
  if (!pool) return;
  for (Pool::Chunk* c = pool->chunks; c;) {
    // Read before the chunk that holds it is freed.
    Pool::Chunk* next = c->next;
    std::free(c);
    c = next;
  }
  delete pool;
}

// Scratch buffer -------------------------------------------------------------

namespace {
FlexAnchor g_scratch;
int g_scratch_users = 0;
}  // namespace

// Each call that succeeds adds a user, to be matched by one scratch_release; a failed one adds
// none. A request that fits shares the present buffer.
void* scratch_get(long size) {
  long current = flex_size(&g_scratch);
  if ((g_scratch_users > 0 || size == 0) && size <= current) {
    ++g_scratch_users;
    return g_scratch.get();
  }
  FlexAnchor fresh;
  if (size > 0) {
    if (g_scratch.empty()) {
      if (flex_alloc(size, &fresh)) return nullptr;
    } else {
      // Resize in place, keeping what the current users wrote.
      if (flex_realloc(size, &g_scratch)) return nullptr;
      ++g_scratch_users;
      return g_scratch.get();
    }
    flex_move(&g_scratch, &fresh);
  }
  ++g_scratch_users;
  return g_scratch.get();
}

void scratch_release() {
  if (g_scratch_users <= 0) return;
  // The last user's release frees the buffer; surplus calls are ignored above.
  if (--g_scratch_users == 0) flex_free(&g_scratch).ignore();
}

long scratch_size() { return flex_size(&g_scratch); }

FlexFailNext::FlexFailNext(int count) { g_fail_next = count; }
// Disarms completely instead of restoring an earlier count, so nested objects do not stack.
FlexFailNext::~FlexFailNext() { g_fail_next = 0; }
void FlexFailNext::arm(int count) { g_fail_next = count; }
int FlexFailNext::left() const { return g_fail_next; }

FlexSizeLimit::FlexSizeLimit(long bytes) { g_size_limit = bytes; }
FlexSizeLimit::~FlexSizeLimit() { g_size_limit = 0; }
