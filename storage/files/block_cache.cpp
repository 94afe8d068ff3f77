#include "storage/files/block_cache.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "storage/files/update_bracket.h"

namespace {

constexpr uint32_t kMaxCacheCount = 4096;
// Runs of adjacent blocks are written together up to this many bytes: a
// bracket that changed thousands of blocks makes a few hundred writes.
constexpr uint32_t kMostRunBytes = 256u << 10;
// Blocks a bracket adds beyond the end before they are written early (a
// quarter of the budget's blocks when that is fewer, at least
// kMinSpillBlocks).
constexpr uint32_t kEarlyWriteBlocks = 512;
constexpr uint32_t kFirstBucketBits = 4;
// The interior cache's share of the budget: one eighth (a tree has far
// fewer interior blocks than leaves).
constexpr uint64_t kInteriorShare = 8;

uint64_t g_budget = kDefaultCacheBudget;

int cache_index(BlockCacheKind cache) { return cache == BlockCacheKind::kLeaf ? 1 : 0; }

Err bad_buffer_size(uint32_t asked, uint32_t has) {
  return err_make(kDbErrBufferSizeNumber, "ErBadBufSz", static_cast<unsigned>(asked), static_cast<unsigned>(has));
}

// --- Lists -----------------------------------------------------------------

void list_unlink(BlockListLink* link) {
  link->prev->next = link->next;
  link->next->prev = link->prev;
  link->prev = link->next = link;
}

void list_push_front(BlockListLink* head, BlockListLink* link) {
  link->next = head->next;
  link->prev = head;
  head->next->prev = link;
  head->next = link;
}

CachedBlock* as_block(BlockListLink* link) { return static_cast<CachedBlock*>(link); }

int cache_index(const CachedBlock* b) { return (b->flags & kBlockLeafCache) ? 1 : 0; }

// A buffer leaves whatever cache list it is on (the walked lists keep a
// count, for the walk's window below).
void unlink_block(BlockCache& c, CachedBlock* b) {
  if (b->on_walked) {
    --c.walked_count[cache_index(b)];
    b->on_walked = false;
  }
  list_unlink(b);
}

void push_walked(BlockCache& c, int k, CachedBlock* b) {
  list_push_front(&c.walked[k], b);
  b->on_walked = true;
  ++c.walked_count[k];
}

// The outside list (cached_block.h): null-terminated, doubly linked.
void outside_add(BlockCache& c, CachedBlock* b) {
  if (b->on_outside_list) return;
  b->outside_prev = nullptr;
  b->outside_next = c.outside;
  if (c.outside) c.outside->outside_prev = b;
  c.outside = b;
  b->on_outside_list = true;
}

void outside_remove(BlockCache& c, CachedBlock* b) {
  if (!b->on_outside_list) return;
  if (b->outside_prev)
    b->outside_prev->outside_next = b->outside_next;
  else
    c.outside = b->outside_next;
  if (b->outside_next) b->outside_next->outside_prev = b->outside_prev;
  b->outside_prev = b->outside_next = nullptr;
  b->on_outside_list = false;
}

// --- Hash table ------------------------------------------------------------

uint32_t bucket_of(const BlockCache& c, uint32_t offset) {
  return (offset * 0x9E3779B1u) >> (32 - c.bucket_bits);
}

void hash_link(BlockCache& c, CachedBlock* b) {
  const uint32_t i = bucket_of(c, b->offset);
  b->hash_prev = nullptr;
  b->hash_next = c.buckets[i];
  if (b->hash_next) b->hash_next->hash_prev = b;
  c.buckets[i] = b;
}

void hash_grow(BlockCache& c) {
  std::vector<CachedBlock*> old;
  old.swap(c.buckets);
  c.bucket_bits = c.bucket_bits ? c.bucket_bits + 1 : kFirstBucketBits;
  c.buckets.assign(size_t{1} << c.bucket_bits, nullptr);
  for (CachedBlock* head : old) {
    for (CachedBlock* b = head; b;) {
      CachedBlock* next = b->hash_next;
      hash_link(c, b);
      b = next;
    }
  }
}

void hash_insert(BlockCache& c, CachedBlock* b) {
  if (c.hashed + 1 > c.buckets.size() && c.bucket_bits < 24) hash_grow(c);
  hash_link(c, b);
  b->hashed = true;
  ++c.hashed;
}

// A buffer that no longer holds its block leaves the outside list too.
void hash_remove(BlockCache& c, CachedBlock* b) {
  outside_remove(c, b);
  if (!b->hashed) return;
  if (b->hash_prev)
    b->hash_prev->hash_next = b->hash_next;
  else
    c.buckets[bucket_of(c, b->offset)] = b->hash_next;
  if (b->hash_next) b->hash_next->hash_prev = b->hash_prev;
  b->hash_next = b->hash_prev = nullptr;
  b->hashed = false;
  --c.hashed;
}

CachedBlock* hash_find(const BlockCache& c, uint32_t offset) {
  if (c.last_found && c.last_found->hashed && c.last_found->offset == offset) return c.last_found;
  if (c.hashed == 0) return nullptr;
  for (CachedBlock* b = c.buckets[bucket_of(c, offset)]; b; b = b->hash_next)
    if (b->offset == offset) return b;
  return nullptr;
}

void note_recent(BlockCache& c, uint32_t offset) {
  c.recent[c.recent_next] = offset;
  c.recent_next = (c.recent_next + 1) % 4;
}

bool is_recent(const BlockCache& c, uint32_t offset) {
  return c.recent[0] == offset || c.recent[1] == offset || c.recent[2] == offset || c.recent[3] == offset;
}

// --- Buffers ---------------------------------------------------------------

// Buffers from the file's arena: cut in turn from slabs, so that there is
// one allocation per slab instead of one per buffer, and memory is touched
// only as buffers are cut.  A buffer let go returns to the arena's free
// list, so a file's buffer memory is as much as it ever held at once (its
// caches' limits, or a larger bracket) until it closes.  A file's first
// slab is small; the others are large and aligned, and asked to be backed
// by huge pages where the system has them once the arena is past a few
// slabs: a large table then costs a page
// fault per 2 MiB of buffers instead of one per 4 KiB (faults are dear on
// a virtual machine).  Large slabs of a closed file are kept for the next
// (up to a bound), so that reopening a file does not fault its buffers in
// again.
constexpr size_t kSmallSlabBytes = size_t{128} << 10;
constexpr size_t kLargeSlabBytes = size_t{2} << 20;
constexpr size_t kMostPooledSlabs = 32;

std::vector<void*>& slab_pool() {
  static auto* pool = new std::vector<void*>;  // lives as long as the process
  return *pool;
}

// Slabs a file's arena has before the next is asked to be backed by huge
// pages: a huge page is resident whole once touched, so a small cache (a
// budget of a few megabytes) keeps to the pages its buffers touch.
constexpr size_t kSlabsBeforeHugePages = 4;

void* new_large_slab(size_t slabs_before) {
  if (!slab_pool().empty()) {
    void* slab = slab_pool().back();
    slab_pool().pop_back();
    return slab;
  }
  void* slab = std::aligned_alloc(kLargeSlabBytes, kLargeSlabBytes);
#ifdef MADV_HUGEPAGE
  // A hint: failure changes nothing.
  if (slab && slabs_before >= kSlabsBeforeHugePages) madvise(slab, kLargeSlabBytes, MADV_HUGEPAGE);
#endif
  return slab;
}

size_t arena_stride(uint32_t capacity) {
  const size_t bytes = sizeof(CachedBlock) + capacity;
  return (bytes + alignof(CachedBlock) - 1) / alignof(CachedBlock) * alignof(CachedBlock);
}

CachedBlock* arena_buffer(BlockCache& c, uint32_t capacity) {
  CachedBlock* b = c.arena_free;
  if (b) {
    c.arena_free = b->hash_next;
    b->~CachedBlock();
  } else {
    const size_t stride = arena_stride(capacity);
    if (stride > kSmallSlabBytes) return nullptr;
    if (c.slab_left < stride) {
      const bool first = c.slabs.empty();
      const size_t bytes = first ? kSmallSlabBytes : kLargeSlabBytes;
      void* slab = first ? std::malloc(bytes) : new_large_slab(c.slabs.size());
      if (!slab) return nullptr;
      c.slabs.push_back(slab);
      c.slab_next = static_cast<uint8_t*>(slab);
      c.slab_left = bytes;
    }
    b = reinterpret_cast<CachedBlock*>(c.slab_next);
    c.slab_next += stride;
    c.slab_left -= stride;
  }
  b = new (b) CachedBlock;
  b->capacity = capacity;
  return b;
}

void delete_buffer(BlockCache& c, CachedBlock* b) {
  outside_remove(c, b);
  b->~CachedBlock();
  b = new (b) CachedBlock;
  b->hash_next = c.arena_free;
  c.arena_free = b;
}

void free_arena(BlockCache& c) {
  for (size_t i = 0; i < c.slabs.size(); ++i) {
    if (i > 0 && slab_pool().size() < kMostPooledSlabs)
      slab_pool().push_back(c.slabs[i]);
    else
      std::free(c.slabs[i]);
  }
  c.slabs.clear();
  c.slab_next = nullptr;
  c.slab_left = 0;
  c.arena_free = nullptr;
}

Err no_memory(uint32_t size) { return err_make(0x81A00, "ErNoMem", static_cast<unsigned>(size)); }

// A buffer made for the current bracket, outside the caches.
Err bracket_buffer(DatabaseFile* f, CachedBlock** out) {
  CachedBlock* b = arena_buffer(f->cache, f->header.block_size);
  if (!b) return no_memory(f->header.block_size);
  *out = b;
  return {};
}

// Lets go of a bracket's own buffer.
void recycle_buffer(DatabaseFile* f, CachedBlock* b) {
  hash_remove(f->cache, b);
  delete_buffer(f->cache, b);
}

void join_bracket(BlockCache& c, CachedBlock* b, uint32_t generation) {
  b->generation = generation;
  if (!b->in_bracket_list) {
    b->bracket_next = c.bracket_list;
    c.bracket_list = b;
    b->in_bracket_list = true;
  }
}

// A cache buffer goes back to its cache's free list, holding no block.
void to_free_list(BlockCache& c, CachedBlock* b) {
  hash_remove(c, b);
  unlink_block(c, b);
  list_push_front(&c.free_list[cache_index(b->cache())], b);
  b->dirty = 0;
  b->flags &= kBlockLeafCache;
}

// A buffer of cache k that holds no block yet, made now: null when the
// memory is not there.
CachedBlock* new_cache_buffer(DatabaseFile* f, int k) {
  CachedBlock* b = arena_buffer(f->cache, f->header.block_size);
  if (!b) return nullptr;
  b->in_cache = true;
  b->flags = k == 1 ? kBlockLeafCache : 0;
  ++f->cache.owned[k];
  return b;
}

// The oldest buffer of the walked list that may be reused: clean, not
// among the last blocks asked for, and passed by the walk, or read ahead by
// an earlier read than the last (a block the walk skipped: one of another
// tree lying between its leaves, or one past the end of a table that the
// next walk, begun elsewhere, never comes to).
constexpr uint32_t kReadAheadBlocks = 16;

CachedBlock* walked_buffer(BlockCache& c, int k, uint32_t block_size) {
  BlockListLink* head = &c.walked[k];
  BlockListLink* l = head->prev;
  for (int i = 0; i < 8 && l != head; ++i, l = l->prev) {
    CachedBlock* b = as_block(l);
    // A block read ahead waits only while the walk is about it (within a
    // read's span of where the last read ended, either side: the blocks
    // of a read ahead being made lie past that end); one a walk skipped,
    // or read ahead by a walk that has since begun elsewhere, is not
    // waited for.
    const uint64_t at = b->offset, span = uint64_t{kReadAheadBlocks} * block_size;
    const bool ahead_of_walk = at + span > c.read_end[k] && at < c.read_end[k] + span;
    const bool passed = !(b->flags & kBlockReadAhead) || !ahead_of_walk;
    if (passed && !b->dirty && !is_recent(c, b->offset)) return b;
  }
  return nullptr;
}

// Scans do not flood the cache: the blocks a walk reads once take at most
// a window of the budget (a thirty-second, at least kMinWalkWindow
// blocks), after which the walk reuses the buffers it has passed rather
// than making new ones.  A table that fits the window stays cached for the
// next walk; a larger one is read again from the file (from the system's
// own cache of it, which holds it already), so that memory follows the
// blocks used more than once, not the size of what was scanned.  A walked
// block asked for again leaves the walked list and is kept as any other.
constexpr uint64_t kWalkWindowShare = 32;
constexpr uint32_t kMinWalkWindow = 4 * kReadAheadBlocks;

bool walk_window_full(const DatabaseFile* f, int k) {
  const BlockCache& c = f->cache;
  const uint64_t window =
      std::max<uint64_t>(kMinWalkWindow, g_budget / kWalkWindowShare / arena_stride(f->header.block_size));
  return c.walked_count[k] >= window;
}

// A buffer for a new block: a free one, else one a walk passed when the
// walk has its window, else a new one while the cache is
// below its limit, else the oldest a walk read, else the least recently
// used one that no bracket holds
// (written first when dirty: a change made outside any bracket), else,
// inside a bracket, one made for the bracket.  Outside a bracket the buffer
// becomes the most recently used; inside, it is on no list (the caller
// holds it for the bracket).
Err cache_buffer(DatabaseFile* f, BlockCacheKind cache, CachedBlock** out) {
  BlockCache& c = f->cache;
  const int k = cache_index(cache);
  CachedBlock* b = nullptr;
  if (!c.free_list[k].empty()) {
    b = as_block(c.free_list[k].next);
  } else if (walk_window_full(f, k) && (b = walked_buffer(c, k, f->header.block_size)) != nullptr) {
    hash_remove(c, b);
  } else if (c.owned[k] < c.limit[k] && (b = new_cache_buffer(f, k)) != nullptr) {
  } else if ((b = walked_buffer(c, k, f->header.block_size)) != nullptr) {
    hash_remove(c, b);
  } else if (!c.in_use[k].empty() || !c.walked[k].empty()) {
    b = as_block(c.in_use[k].empty() ? c.walked[k].prev : c.in_use[k].prev);
    if (b->dirty) QB_TRY(blockfile_write_block(f, b));
    hash_remove(c, b);
  } else if (blockfile_generation() != 0) {
    return bracket_buffer(f, out);
  } else if (c.owned[k] < c.limit[k]) {
    return no_memory(f->header.block_size);
  } else {
    return err_make(kDbErrNoBlocksNumber, "ErNoBlocks");
  }
  unlink_block(c, b);
  b->flags &= ~kBlockScanned;
  if (blockfile_generation() == 0) list_push_front(&c.in_use[k], b);
  *out = b;
  return {};
}

// The other end of a bracket for one buffer: flags and bracket cleared.
void leave_bracket(CachedBlock* b) {
  b->generation = 0;
  b->bracket_next = nullptr;
  b->in_bracket_list = false;
  b->flags &= ~(kBlockFreeAtCommit | kBlockNewlyAllocated | kBlockHeldForBracket);
}

// A buffer that a bracket held goes back to its cache as the most recently
// used (a buffer made for the bracket joins the cache while it has room),
// or is let go.
void keep_buffer(DatabaseFile* f, CachedBlock* b) {
  BlockCache& c = f->cache;
  const int k = cache_index(b->cache());
  // A block the bracket read once (or a walk met) is on probation with
  // the walked blocks: it takes no more than the walk's window.
  const bool walked = (b->flags & kBlockOnceInBracket) && !b->dirty;
  b->flags &= ~kBlockOnceInBracket;
  if (!b->in_cache) {
    if (c.owned[k] >= c.limit[k] || (walked && walk_window_full(f, k))) {
      recycle_buffer(f, b);
      return;
    }
    b->in_cache = true;
    ++c.owned[k];
  }
  if (walked && walk_window_full(f, k)) {
    to_free_list(c, b);
    return;
  }
  unlink_block(c, b);
  if (walked) {
    b->flags |= kBlockScanned;
    push_walked(c, k, b);
  } else {
    list_push_front(&c.in_use[k], b);
  }
}

// Inside a bracket that may spill (block_cache.h): the blocks it read
// once (or a walk met) and did not change leave the bracket as it goes on
// (but for the last four asked for), on probation, so that a long walk or
// many look-ups inside a long bracket do not hold the table they read.
constexpr uint32_t kOnceLetGo = 64;
void let_go_once(DatabaseFile* f) {
  BlockCache& c = f->cache;
  c.held_once = 0;
  if (!blockfile_update_spills()) return;
  for (CachedBlock** p = &c.bracket_list; *p;) {
    CachedBlock* b = *p;
    const uint32_t kept = kBlockFreeAtCommit | kBlockNewlyAllocated;
    if (!(b->flags & kBlockOnceInBracket) || b->dirty || (b->flags & kept) || is_recent(c, b->offset)) {
      p = &b->bracket_next;
      continue;
    }
    *p = b->bracket_next;
    leave_bracket(b);
    keep_buffer(f, b);
  }
}

// A block read once (or met by a walk), taken into the bracket.
void note_once_in_bracket(BlockCache& c, CachedBlock* b) {
  b->flags |= kBlockOnceInBracket;
  ++c.held_once;
}

// Gives a buffer that `take_buffer` took back after a failure.
void untake_buffer(DatabaseFile* f, CachedBlock* b) {
  if (b->in_cache)
    to_free_list(f->cache, b);
  else
    recycle_buffer(f, b);
}

bool is_database_file(const DatabaseFile* f) {
  return (f->kind == kKindDatabase || f->kind == kKindDatabaseTemplate) && f->header.block_size >= kStdbMinBlockSize;
}

Err check_block(DatabaseFile* f, uint32_t offset, uint32_t size) {
  if (!is_database_file(f)) return err_make(1, "BadF", 0u);
  if (!stdb_is_block_offset(f->header, offset)) return stdb_bad_file(f->name.c_str());
  if (size == 0 || size > f->header.block_size) return bad_buffer_size(size, f->header.block_size);
  return {};
}

// Before a block newly allocated is used: a copy of it that was read ahead
// goes; any other buffer holding it is damage (with `in_use_is_damage`).
Err forget_read_ahead(DatabaseFile* f, uint32_t offset, bool in_use_is_damage) {
  CachedBlock* old = hash_find(f->cache, offset);
  if (!old) return {};
  if (old->flags & kBlockReadAhead) {
    to_free_list(f->cache, old);
    return {};
  }
  return in_use_is_damage ? stdb_bad_file(f->name.c_str()) : Err();
}

// Where the blocks a bracket adds begin: past the file's end at the start
// of the bracket and at its last commit point.
uint64_t added_from(const DatabaseFile* f) {
  return std::max<uint64_t>(f->snapshot.end, f->journal.committed_length);
}

// Writes the changed blocks that the bracket added beyond the end (see
// block_cache.h) and hands them back to their caches.  A write that fails
// is the bracket's error (a full disc, a failing device), as at its
// commit: its roll back lets go of what was written beyond the end.
Err write_early(DatabaseFile* f) {
  BlockCache& c = f->cache;
  c.held_new = 0;
  if (f->sink_id != 0 || (f->flags & kFileNoWrites) || g_budget == 0) return {};
  const uint64_t from = added_from(f);
  std::vector<CachedBlock*> v;
  for (CachedBlock* b = c.bracket_list; b; b = b->bracket_next)
    if ((b->flags & kBlockNewlyAllocated) && !(b->flags & kBlockFreeAtCommit) && b->dirty &&
        b->offset >= from && !is_recent(c, b->offset))
      v.push_back(b);
  if (v.empty()) return {};
  std::sort(v.begin(), v.end(), [](const CachedBlock* a, const CachedBlock* b) { return a->offset < b->offset; });
  c.wrote_early = true;  // a write that fails part of the way wrote some
  for (const BlockRun& run : blockcache_runs(f, v)) {
    QB_TRY(blockcache_write_run(f, v, run));
    for (size_t i = run.first; i < run.last; ++i) v[i]->dirty = 0;
  }
  // The written ones leave the bracket and free their buffers (one made
  // for the bracket goes back to the arena): a bracket that adds many
  // blocks then reuses a few buffers rather than touching new memory for
  // every block.  One asked for again is read again.
  for (CachedBlock** p = &c.bracket_list; *p;) {
    CachedBlock* b = *p;
    if ((b->flags & kBlockNewlyAllocated) && !b->dirty && b->offset >= from && !is_recent(c, b->offset)) {
      *p = b->bracket_next;
      leave_bracket(b);
      untake_buffer(f, b);
    } else {
      p = &b->bracket_next;
    }
  }
  return {};
}

// How many blocks a bracket adds beyond the end before it writes them.
uint64_t early_threshold(const DatabaseFile* f) {
  const uint64_t quarter = g_budget / 4 / std::max<uint32_t>(f->header.block_size, 1);
  return std::clamp<uint64_t>(quarter, kMinSpillBlocks, kEarlyWriteBlocks);
}

// How many blocks of the committed file a bracket holds before it spills:
// a sixteenth of the budget, so that a change to much of a large table
// takes memory as a few megabytes of blocks, not as the table.
constexpr uint64_t kSpillShare = 16;
uint64_t spill_threshold(const DatabaseFile* f) {
  return std::max<uint64_t>(kMinSpillBlocks, g_budget / kSpillShare / std::max<uint32_t>(f->header.block_size, 1));
}

// Lets go of the blocks of the committed file that the bracket holds (see
// block_cache.h): the changed ones are journaled, written and freed, the
// others go back to their caches.  A write that fails is the bracket's
// error (its roll back puts the file back).
Err spill_held(DatabaseFile* f) {
  BlockCache& c = f->cache;
  c.held_old = 0;
  if (!c.may_spill || !blockfile_update_spills() || f->sink_id != 0 || f->read_only() ||
      (f->flags & (kFileNoWrites | kFileNeedsRecovery)))
    return {};
  // Nor while a change made outside brackets waits in a buffer: the undo
  // of a roll back would not know it.
  std::vector<CachedBlock*> v;
  blockcache_dirty_buffers(f, &v);
  if (!v.empty()) {
    c.may_spill = false;
    return {};
  }
  // In the fast setting the change's journal goes to its file, so that
  // the old bytes of what is written do not take the memory the buffers
  // gave back.
  if (!journal_to_file(f)) {
    c.may_spill = false;
    return {};
  }
  const uint64_t from = added_from(f);
  auto spillable = [&](const CachedBlock* b) {
    return b->offset < from && !(b->flags & kBlockFreeAtCommit) && !is_recent(c, b->offset);
  };
  for (CachedBlock* b = c.bracket_list; b; b = b->bracket_next)
    if (b->dirty && spillable(b)) v.push_back(b);
  if (!v.empty()) {
    std::sort(v.begin(), v.end(), [](const CachedBlock* a, const CachedBlock* b) { return a->offset < b->offset; });
    const std::vector<BlockRun> runs = blockcache_runs(f, v);
    for (const BlockRun& run : runs) QB_TRY(journal_cover(f, run.offset, run.bytes));
    QB_TRY(journal_sync(f));
    // From the first write on, the file differs from its commit point.
    c.spilled = true;
    ++c.spills;
    for (const BlockRun& run : runs) {
      QB_TRY(blockcache_write_run(f, v, run));
      for (size_t i = run.first; i < run.last; ++i) v[i]->dirty = 0;
    }
  }
  for (CachedBlock** p = &c.bracket_list; *p;) {
    CachedBlock* b = *p;
    if (b->dirty || !spillable(b)) {
      p = &b->bracket_next;
      continue;
    }
    *p = b->bracket_next;
    const bool written = std::binary_search(v.begin(), v.end(), b, [](const CachedBlock* x, const CachedBlock* y) {
      return x->offset < y->offset;
    });
    leave_bracket(b);
    if (written)
      untake_buffer(f, b);
    else
      keep_buffer(f, b);
  }
  return {};
}

// Takes a buffer for (offset, size), allocating a block when the offset is
// 0; the buffer joins the hash table, dirty.
Err take_buffer(DatabaseFile* f, BlockCacheKind cache, uint32_t offset, uint32_t size, CachedBlock** out) {
  *out = nullptr;
  BlockCache& c = f->cache;
  const uint32_t generation = blockfile_generation();
  if (generation != 0 && offset == 0 && c.held_new >= early_threshold(f)) QB_TRY(write_early(f));
  if (generation != 0 && c.held_old >= spill_threshold(f)) QB_TRY(spill_held(f));
  if (generation != 0 && c.held_once >= kOnceLetGo) let_go_once(f);
  CachedBlock* b = nullptr;
  QB_TRY(cache_buffer(f, cache, &b));
  if (b->capacity < size) {
    untake_buffer(f, b);
    return bad_buffer_size(size, b->capacity);
  }
  b->flags = cache == BlockCacheKind::kLeaf ? kBlockLeafCache : 0;
  if (offset != 0) {
    b->offset = offset;
  } else {
    Err e = blockfile_alloc_block(f, b);
    // A free chain that names a block in use is damage, found here before
    // two buffers hold one block.  A free block read ahead (and never asked
    // for) is only a copy, let go.
    if (!e) e = forget_read_ahead(f, b->offset, true);
    if (e) {
      untake_buffer(f, b);
      return e;
    }
    b->flags |= kBlockNewlyAllocated;
    if (generation != 0 && b->offset >= added_from(f)) ++c.held_new;
  }
  b->length = size;
  b->dirty = 1;
  hash_insert(c, b);
  if (generation != 0) {
    b->in_bracket_list = false;
    join_bracket(c, b, generation);
    if (b->offset < added_from(f)) ++c.held_old;
  } else {
    b->generation = 0;
  }
  note_recent(c, b->offset);
  *out = b;
  return {};
}

// A cached buffer asked for again: taken into the current bracket when it
// is not yet in it, and made the most recently used.
Err touch_buffer(DatabaseFile* f, CachedBlock* b, uint32_t size) {
  if (b->length != size) return bad_buffer_size(size, b->length);
  const uint32_t generation = blockfile_generation();
  // Asked for again right away (a walk reads a leaf once per record):
  // nothing changes.
  if (b == f->cache.last_found && b->generation == generation && !(b->flags & kBlockReadAhead)) return {};
  // Nor is a block asked for again when its cache was asked for nothing
  // else since (a look-up reads its leaf to find the key, then to read
  // the record): it is still the one use.
  const int k = cache_index(b->cache());
  const bool same_use = f->cache.last_asked[k] == b->offset;
  // The first use of a block read ahead is the walk passing it: it stays
  // on the walked list.  A later use makes it an ordinary block.
  const bool passing = (b->flags & kBlockReadAhead) != 0;
  b->flags &= ~kBlockReadAhead;
  if (b->generation != generation) {
    b->flags &= ~kBlockScanned;
    // What changed before the bracket is written now, so that a roll back
    // can read the block again.
    if (b->dirty) QB_TRY(blockfile_write_block(f, b));
    b->flags |= kBlockHeldForBracket;
    if (passing) note_once_in_bracket(f->cache, b);
    join_bracket(f->cache, b, generation);
    if (b->offset < added_from(f)) ++f->cache.held_old;
    unlink_block(f->cache, b);  // held: off the cache's list until the bracket ends
  } else if (generation != 0) {
    // Used again inside the bracket that read it.
    if (!same_use) b->flags &= ~kBlockOnceInBracket;
  } else if (!(passing && (b->flags & kBlockScanned)) && !(same_use && (b->flags & kBlockScanned))) {
    b->flags &= ~kBlockScanned;
    BlockListLink* head = &f->cache.in_use[k];
    if (head->next != b) {
      unlink_block(f->cache, b);
      list_push_front(head, b);
    }
  }
  return {};
}

// The most buffers the budget gives cache k of this file: the budget is
// the memory the buffers take.
uint32_t budget_buffers(const DatabaseFile* f, int k) {
  const uint32_t bs = f->header.block_size;
  if (bs == 0) return 0;
  // Each buffer costs its head as well as its block.
  const uint64_t all = g_budget / arena_stride(bs);
  const uint64_t share = k == 0 ? all / kInteriorShare : all - all / kInteriorShare;
  // A cache never needs more buffers than the file can have blocks.
  return static_cast<uint32_t>(std::min<uint64_t>(share, kStdbMaxBlocks));
}

Err resize_one(DatabaseFile* f, int k, uint32_t target) {
  BlockCache& c = f->cache;
  c.count[k] = target;
  c.limit[k] = std::max(target, budget_buffers(f, k));
  while (c.owned[k] > c.limit[k]) {
    if (c.free_list[k].empty()) {
      // The least recently used buffer; held buffers are on no list.
      if (c.in_use[k].empty() && c.walked[k].empty()) return err_make(kDbErrNoBlocksNumber, "ErNoBlocks");
      CachedBlock* victim = as_block(c.walked[k].empty() ? c.in_use[k].prev : c.walked[k].prev);
      if (victim->dirty) QB_TRY(blockfile_write_block(f, victim));
      to_free_list(c, victim);
    }
    CachedBlock* b = as_block(c.free_list[k].next);
    unlink_block(c, b);
    delete_buffer(c, b);
    --c.owned[k];
  }
  return {};
}

// Writes the dirty buffers of one in-use list.
Err write_list(DatabaseFile* f, BlockListLink* head) {
  for (BlockListLink* l = head->next; l != head; l = l->next) {
    CachedBlock* b = as_block(l);
    if (b->dirty && b->generation == 0) QB_TRY(blockfile_write_block(f, b));
  }
  return {};
}

// Reading ahead: a miss where the cache's last read from the file ended is
// a walk through the file (a scan of a table loaded in order), so up to
// kReadAheadBlocks - 1 blocks that follow are read with it in one read,
// into buffers the cache has to spare (free, not yet made under its
// budget, else one the walk read earlier and has passed, or else its least
// recently used when that one is clean), as clean blocks that no bracket
// holds, on the walked list.  The walk stops at a cached block and at the end of what
// the file holds.  Caches kept at their given size (no budget) never read
// ahead.

// A buffer of cache k that may be reused for a block read ahead: one the
// walk has passed, else the least recently used when clean and not one
// of the last blocks asked for.
CachedBlock* reusable_for_ahead(DatabaseFile* f, int k) {
  BlockCache& c = f->cache;
  if (CachedBlock* b = walked_buffer(c, k, f->header.block_size)) return b;
  if (c.in_use[k].empty()) return nullptr;
  CachedBlock* b = as_block(c.in_use[k].prev);
  return b->dirty || is_recent(c, b->offset) ? nullptr : b;
}

// A cache buffer to spare for a block read ahead, or null.
CachedBlock* spare_buffer(DatabaseFile* f, int k) {
  BlockCache& c = f->cache;
  CachedBlock* b = nullptr;
  if (!c.free_list[k].empty()) {
    b = as_block(c.free_list[k].next);
    unlink_block(c, b);
  } else if (walk_window_full(f, k) && (b = walked_buffer(c, k, f->header.block_size)) != nullptr) {
    hash_remove(c, b);
    unlink_block(c, b);
  } else if (c.owned[k] < c.limit[k] && (b = new_cache_buffer(f, k)) != nullptr) {
  } else if ((b = reusable_for_ahead(f, k)) != nullptr) {
    hash_remove(c, b);
    unlink_block(c, b);
  }
  return b;
}

// Blocks after `offset` worth reading with it.
uint32_t blocks_ahead(DatabaseFile* f, int k, uint32_t offset) {
  BlockCache& c = f->cache;
  const bool walking = offset == c.read_end[k];
  if (!walking || c.limit[k] <= c.count[k]) return 0;
  if (c.free_list[k].empty() && c.owned[k] >= c.limit[k] && !reusable_for_ahead(f, k)) return 0;
  const uint32_t bs = f->header.block_size;
  const uint64_t stop = std::min<uint64_t>(f->header.end, f->extent);
  uint32_t n = 0;
  for (uint64_t at = uint64_t{offset} + bs; n + 1 < kReadAheadBlocks && at + bs <= stop; at += bs, ++n)
    if (hash_find(c, static_cast<uint32_t>(at))) break;
  return n;
}

// Blocks before `offset` worth reading with it: the walk goes back through
// the file (the miss is the block just before where the last read began),
// as far as a cached block or the file's first block.
uint32_t blocks_behind(DatabaseFile* f, int k, uint32_t offset) {
  BlockCache& c = f->cache;
  const uint32_t bs = f->header.block_size;
  const bool walking_back = c.read_start[k] != 0 && uint64_t{offset} + bs == c.read_start[k];
  if (!walking_back || c.limit[k] <= c.count[k]) return 0;
  if (c.free_list[k].empty() && c.owned[k] >= c.limit[k] && !reusable_for_ahead(f, k)) return 0;
  uint32_t n = 0;
  for (uint64_t at = offset; n + 1 < kReadAheadBlocks && at >= uint64_t{bs} + kStdbHeaderBytes; ++n) {
    at -= bs;
    if (!stdb_is_block_offset(f->header, static_cast<uint32_t>(at)) || hash_find(c, static_cast<uint32_t>(at))) break;
  }
  return n;
}

// Reads the block of a buffer just taken, with the blocks before it: a
// walk back through the file, as read_with_ahead reads forward.
Err read_with_behind(DatabaseFile* f, int k, CachedBlock* b, uint32_t behind) {
  BlockCache& c = f->cache;
  const uint32_t bs = f->header.block_size;
  const uint32_t first = b->offset - behind * bs;
  c.read_run.resize(size_t{behind + 1} * bs);
  QB_TRY(blockfile_read_blocks(f, first, c.read_run.data(), static_cast<uint32_t>(c.read_run.size())));
  std::memcpy(b->data(), c.read_run.data() + size_t{behind} * bs, bs);
  if (b->generation == 0) {
    b->flags |= kBlockScanned;
    unlink_block(c, b);
    push_walked(c, k, b);
  } else {
    note_once_in_bracket(c, b);
  }
  // Nearest first, so that a shortage of buffers leaves a run that ends
  // where the walk goes next.
  uint32_t i = 1;
  for (; i <= behind; ++i) {
    CachedBlock* p = spare_buffer(f, k);
    if (!p) break;
    p->offset = b->offset - i * bs;
    p->length = bs;
    p->dirty = 0;
    p->generation = 0;
    p->flags = (k == 1 ? kBlockLeafCache : 0) | kBlockReadAhead | kBlockScanned;
    std::memcpy(p->data(), c.read_run.data() + size_t{behind - i} * bs, bs);
    hash_insert(c, p);
    push_walked(c, k, p);
  }
  // The blocks read wait for the walk about the start of the run.
  c.read_start[k] = c.read_end[k] = b->offset - (i - 1) * bs;
  return {};
}

// Reads the block of a buffer just taken, and the blocks after it when the
// cache is walking through the file (before it, when walking back).
Err read_with_ahead(DatabaseFile* f, BlockCacheKind cache, CachedBlock* b) {
  BlockCache& c = f->cache;
  const int k = cache_index(cache);
  const uint32_t bs = f->header.block_size;
  const uint32_t ahead = b->length == bs ? blocks_ahead(f, k, b->offset) : 0;
  if (ahead == 0) {
    const uint32_t behind = b->length == bs ? blocks_behind(f, k, b->offset) : 0;
    if (behind > 0) return read_with_behind(f, k, b, behind);
    QB_TRY(blockfile_read_block(f, b->offset, b->data(), b->length));
    c.read_start[k] = b->offset;
    c.read_end[k] = b->offset + b->length;
    // A block read for the first time is on probation, with the blocks a
    // walk read: it joins the blocks in use only when asked for again
    // while it is still cached (touch_buffer), so that look-ups spread
    // over a large table do not fill the budget with blocks read once.
    if (c.limit[k] > c.count[k]) {
      if (b->generation == 0) {
        b->flags |= kBlockScanned;
        unlink_block(c, b);
        push_walked(c, k, b);
      } else {
        note_once_in_bracket(c, b);
      }
    }
    return {};
  }
  c.read_run.resize(size_t{ahead + 1} * bs);
  QB_TRY(blockfile_read_blocks(f, b->offset, c.read_run.data(), static_cast<uint32_t>(c.read_run.size())));
  std::memcpy(b->data(), c.read_run.data(), bs);
  if (b->generation == 0) {
    // The walk passes this block now.
    b->flags |= kBlockScanned;
    unlink_block(c, b);
    push_walked(c, k, b);
  } else {
    note_once_in_bracket(c, b);
  }
  uint32_t i = 1;
  for (; i <= ahead; ++i) {
    CachedBlock* p = spare_buffer(f, k);
    if (!p) break;
    p->offset = b->offset + i * bs;
    p->length = bs;
    p->dirty = 0;
    p->generation = 0;
    p->flags = (k == 1 ? kBlockLeafCache : 0) | kBlockReadAhead | kBlockScanned;
    std::memcpy(p->data(), c.read_run.data() + size_t{i} * bs, bs);
    hash_insert(c, p);
    push_walked(c, k, p);
  }
  c.read_start[k] = b->offset;
  c.read_end[k] = b->offset + i * bs;
  return {};
}

}  // namespace

Err blockfile_get_block(DatabaseFile* f, BlockCacheKind cache, CachedBlock** out, uint32_t offset, uint32_t size) {
  *out = nullptr;
  if (f->flags & kFileNeedsRecovery) return journal_needs_recovery_error();
  const bool outside = blockfile_generation() == 0;
  if (CachedBlock* b = hash_find(f->cache, offset)) {
    QB_TRY(touch_buffer(f, b, size));
    f->cache.last_found = b;
    f->cache.last_asked[cache_index(cache)] = offset;
    note_recent(f->cache, offset);
    if (outside) outside_add(f->cache, b);
    *out = b;
    return {};
  }
  QB_TRY(check_block(f, offset, size));
  CachedBlock* b = nullptr;
  QB_TRY(take_buffer(f, cache, offset, size, &b));
  b->dirty = 0;
  if (Err e = read_with_ahead(f, cache, b)) {
    if (b->in_bracket_list) {
      // Only a buffer made for this bracket can be here: it leaves it.
      f->cache.bracket_list = b->bracket_next;
      leave_bracket(b);
    }
    untake_buffer(f, b);
    return e;
  }
  f->cache.last_found = b;
  f->cache.last_asked[cache_index(cache)] = offset;
  if (outside) outside_add(f->cache, b);
  *out = b;
  return {};
}

Err blockfile_get_for_update(DatabaseFile* f, BlockCacheKind cache, CachedBlock** out, uint32_t offset) {
  *out = nullptr;
  if (f->read_only()) return blockfile_read_only_error();
  QB_TRY(blockfile_get_block(f, cache, out, offset, f->header.block_size));
  (*out)->dirty = 1;
  return {};
}

Err blockfile_new_block(DatabaseFile* f, BlockCacheKind cache, CachedBlock** out, uint32_t offset, uint32_t size) {
  *out = nullptr;
  if (f->flags & kFileNeedsRecovery) return journal_needs_recovery_error();
  if (f->read_only()) return blockfile_read_only_error();
  const bool outside = blockfile_generation() == 0;
  if (offset != 0) {
    if (CachedBlock* b = hash_find(f->cache, offset)) {
      QB_TRY(touch_buffer(f, b, size));
      b->dirty = 1;
      note_recent(f->cache, offset);
      if (outside) outside_add(f->cache, b);
      *out = b;
      return {};
    }
    QB_TRY(check_block(f, offset, size));
  } else {
    if (!is_database_file(f)) return err_make(1, "BadF", 0u);
    if (size == 0 || size > f->header.block_size) return bad_buffer_size(size, f->header.block_size);
  }
  QB_TRY(take_buffer(f, cache, offset, size, out));
  if (outside) outside_add(f->cache, *out);
  return {};
}

Err blockfile_write_block(DatabaseFile* f, CachedBlock* b) {
  if (f->flags & kFileNoWrites) {
    b->dirty = 0;
    return {};
  }
  // A change made outside brackets, written inside one: its journal
  // entry is not the bracket's to undo.
  if (b->generation == 0 && blockfile_generation() != 0) f->cache.may_spill = false;
  QB_TRY(blockfile_write_block_bytes(f, b->offset, b->data(), b->length));
  b->dirty = 0;
  return {};
}

Err blockfile_release_block(DatabaseFile* f, CachedBlock* b, Err pending, bool free_it) {
  if (b->generation != 0) {
    // Held by the bracket: its end writes or frees the block.
    if (free_it) b->flags |= kBlockFreeAtCommit;
    return pending;
  }
  Err e;
  if (free_it)
    e = blockfile_free_block(f, b);
  else if (b->dirty)
    e = blockfile_write_block(f, b);
  if (e && !pending) pending = e;
  if (b->in_cache)
    to_free_list(f->cache, b);
  else
    recycle_buffer(f, b);
  return pending;
}

Err blockfile_discard_buffer(DatabaseFile* f, CachedBlock* b, Err pending) {
  BlockCache& c = f->cache;
  hash_remove(c, b);
  if (b->in_bracket_list) {
    for (CachedBlock** p = &c.bracket_list; *p; p = &(*p)->bracket_next) {
      if (*p == b) {
        *p = b->bracket_next;
        break;
      }
    }
  }
  unlink_block(c, b);
  if (b->in_cache) --c.owned[cache_index(b->cache())];
  delete_buffer(c, b);
  return pending;
}

Err blockfile_set_cache(DatabaseFile* f, uint32_t interior_count, uint32_t leaf_count, Err pending) {
  if (!is_database_file(f)) return pending;
  Err e = resize_one(f, 0, std::min(interior_count, kMaxCacheCount));
  Err e2 = resize_one(f, 1, std::min(leaf_count, kMaxCacheCount));
  if (pending) return pending;
  return e ? e : e2;
}

void blockcache_forget_read_ahead(DatabaseFile* f, uint32_t offset) {
  forget_read_ahead(f, offset, false).ignore();
}

uint64_t blockfile_cache_budget() { return g_budget; }

uint64_t blockfile_set_cache_budget(uint64_t bytes) {
  const uint64_t old = g_budget;
  g_budget = bytes;
  return old;
}

Err blockfile_write_cached(DatabaseFile* f) {
  for (int k : {1, 0}) {
    QB_TRY(write_list(f, &f->cache.in_use[k]));
    QB_TRY(write_list(f, &f->cache.walked[k]));
  }
  return {};
}

std::vector<BlockRun> blockcache_runs(const DatabaseFile* f, const std::vector<CachedBlock*>& v) {
  const uint32_t bs = f->header.block_size;
  std::vector<BlockRun> runs;
  for (size_t i = 0; i < v.size();) {
    size_t j = i + 1;
    if (v[i]->length == bs) {
      while (j < v.size() && v[j]->length == bs && v[j]->offset == v[j - 1]->offset + bs &&
             (j - i + 1) * bs <= kMostRunBytes)
        ++j;
    }
    runs.push_back({i, j, v[i]->offset, static_cast<uint32_t>(j - i == 1 ? v[i]->length : (j - i) * bs)});
    i = j;
  }
  return runs;
}

Err blockcache_write_run(DatabaseFile* f, const std::vector<CachedBlock*>& v, const BlockRun& run) {
  if (f->flags & kFileNoWrites) return {};
  if (run.last - run.first == 1) return blockfile_write_block_bytes(f, run.offset, v[run.first]->data(), run.bytes);
  const uint32_t bs = f->header.block_size;
  std::vector<uint8_t>& bytes = f->cache.run_bytes;
  bytes.resize(run.bytes);
  for (size_t k = run.first; k < run.last; ++k) std::memcpy(bytes.data() + (k - run.first) * bs, v[k]->data(), bs);
  return blockfile_write_blocks_in_place(f, run.offset, bytes.data(), run.bytes);
}

void blockcache_dirty_buffers(DatabaseFile* f, std::vector<CachedBlock*>* out) {
  out->clear();
  // Only a buffer handed out outside a bracket can hold such a change, so
  // only the outside list is looked at: a commit costs what was touched
  // since the last, however large the cache.  One found clean leaves the
  // list unless it is among the last blocks asked for (its caller may not
  // have marked its change yet); one a bracket holds leaves it too (the
  // bracket wrote what it held before it took it).
  BlockCache& c = f->cache;
  for (CachedBlock* b = c.outside; b;) {
    CachedBlock* next = b->outside_next;
    if (b->generation == 0 && b->dirty)
      out->push_back(b);
    else if (b->generation != 0 || !is_recent(c, b->offset))
      outside_remove(c, b);
    b = next;
  }
}

Err blockcache_prepare_commit(DatabaseFile* f, std::vector<CachedBlock*>* changed) {
  changed->clear();
  for (CachedBlock* b = f->cache.bracket_list; b; b = b->bracket_next) {
    if (b->flags & kBlockFreeAtCommit) {
      bool write = false;
      QB_TRY(blockfile_free_block_in_header(f, b, &write));
      if (write) changed->push_back(b);
    } else if (b->dirty) {
      changed->push_back(b);
    }
  }
  return {};
}

void blockcache_finish_commit(DatabaseFile* f) {
  BlockCache& c = f->cache;
  CachedBlock* b = c.bracket_list;
  c.bracket_list = nullptr;
  while (b) {
    CachedBlock* next = b->bracket_next;
    const bool freed = (b->flags & kBlockFreeAtCommit) != 0;
    leave_bracket(b);
    if (freed) {
      untake_buffer(f, b);
    } else {
      b->dirty = 0;
      keep_buffer(f, b);
    }
    b = next;
  }
  c.held_new = 0;
  c.wrote_early = false;
  c.held_old = 0;
  c.held_once = 0;
  c.spilled = false;
}

void blockcache_roll_back_bracket(DatabaseFile* f) {
  BlockCache& c = f->cache;
  CachedBlock* b = c.bracket_list;
  c.bracket_list = nullptr;
  while (b) {
    CachedBlock* next = b->bracket_next;
    // A buffer the bracket changed or allocated is dropped, so that its
    // block is read again when next asked for; one it only read still
    // holds the block as the file has it.
    const bool changed = b->dirty || (b->flags & kBlockNewlyAllocated);
    leave_bracket(b);
    if (changed)
      untake_buffer(f, b);
    else
      keep_buffer(f, b);
    b = next;
  }
  c.held_new = 0;
  c.held_old = 0;
  c.held_once = 0;
  if (c.wrote_early) {
    c.wrote_early = false;
    blockcache_drop_from(f, std::max<uint64_t>(f->snapshot.end, f->journal.committed_length));
  }
  if (c.spilled) {
    c.spilled = false;
    // The journal holds every unit the bracket overwrote as last
    // committed (nothing else was in it when the bracket began): written
    // back, the file is as committed, which the commit point then says.
    journal_undo_to(f, JournalSavepoint{0, f->snapshot_extent});
    if (!(f->flags & kFileNeedsRecovery)) journal_commit(f).ignore();
    // Blocks read again after they were written hold what was undone.
    for (int k = 0; k < 2; ++k)
      for (BlockListLink* head : {&c.in_use[k], &c.walked[k]})
        for (BlockListLink* l = head->next; l != head;) {
          CachedBlock* b = as_block(l);
          l = l->next;
          if (!b->dirty) to_free_list(c, b);
        }
  }
}

void blockcache_begin_bracket(DatabaseFile* f) {
  BlockCache& c = f->cache;
  c.held_old = 0;
  c.held_once = 0;
  c.spilled = false;
  c.may_spill = f->journal.entries.empty();
}

void blockcache_drop_from(DatabaseFile* f, uint64_t end) {
  BlockCache& c = f->cache;
  for (int k = 0; k < 2; ++k) {
    for (BlockListLink* head : {&c.in_use[k], &c.walked[k]}) {
      for (BlockListLink* l = head->next; l != head;) {
        CachedBlock* b = as_block(l);
        l = l->next;
        if (b->offset >= end) to_free_list(c, b);
      }
    }
  }
}

Err blockcache_close(DatabaseFile* f, Err pending) {
  BlockCache& c = f->cache;
  // A bracket still open has handed its outcome to the caller already.
  blockcache_roll_back_bracket(f);
  // Every list is walked once here, not only the outside list: a change
  // marked on a buffer after it was last found clean is written too.
  if (!(f->flags & kFileNoWrites)) {
    Err e = blockfile_write_cached(f);
    if (e && !pending) pending = e;
  }
  // Every buffer lives in the arena, which goes whole: the lists and the
  // hash table are only emptied, not walked buffer by buffer.
  for (int k = 0; k < 2; ++k) {
    for (BlockListLink* head : {&c.in_use[k], &c.walked[k], &c.free_list[k]}) head->prev = head->next = head;
    c.count[k] = c.limit[k] = c.owned[k] = c.walked_count[k] = 0;
  }
  c.last_found = nullptr;
  c.outside = nullptr;
  free_arena(c);
  c.buckets.clear();
  c.bucket_bits = 0;
  c.hashed = 0;
  return pending;
}
