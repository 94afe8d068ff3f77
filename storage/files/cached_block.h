// The buffers of the block cache and the per-file state that holds them.
//
// Data only; the operations are block_cache.h's.  A buffer is this head
// followed by `capacity` bytes of block data, cut from the file's arena.
//
// Where a buffer is, at any moment (exactly one of):
//   - a cache's free list: it holds no block and is in no hash chain;
//   - a cache's in-use list (most recently used first) or walked list (the
//     blocks a walk read, kBlockScanned): it holds a block, is in the hash
//     table and no bracket holds it;
//   - held by the current update bracket: on the file's bracket list, in the
//     hash table and on no cache list, so that nothing evicts it; either a
//     cache's own buffer or one made for the bracket when every buffer of
//     the cache was held (outside the caches until the bracket ends);
//   - the arena's free list (hash_next links it): holding nothing, in no
//     cache.
// Besides, a buffer that holds a block may be on the file's outside list
// (BlockCache::outside), whichever of the above it is.
#pragma once

#include <cstdint>
#include <vector>

enum class BlockCacheKind : uint32_t { kInterior = 0, kLeaf = 1 };

// Buffer flags.
inline constexpr uint32_t kBlockFreeAtCommit = 1u << 0;    // freed on disk when the bracket commits
inline constexpr uint32_t kBlockNewlyAllocated = 1u << 1;  // the block was allocated for this buffer
inline constexpr uint32_t kBlockHeldForBracket = 1u << 2;  // a cache buffer taken into the bracket
inline constexpr uint32_t kBlockLeafCache = 1u << 3;       // belongs to the leaf cache
inline constexpr uint32_t kBlockReadAhead = 1u << 4;       // read ahead, not asked for since
inline constexpr uint32_t kBlockScanned = 1u << 5;         // on the walked list
inline constexpr uint32_t kBlockOnceInBracket = 1u << 6;   // read (or met by a walk) once by the bracket holding it

// A link of a circular doubly linked list; a list's head is a link of its
// own (linked to itself when the list is empty).
struct BlockListLink {
  BlockListLink* prev = this;
  BlockListLink* next = this;

  BlockListLink() = default;
  BlockListLink(const BlockListLink&) = delete;
  BlockListLink& operator=(const BlockListLink&) = delete;
  bool empty() const { return next == this; }
};

struct CachedBlock : BlockListLink {
  CachedBlock* hash_next = nullptr;
  CachedBlock* hash_prev = nullptr;
  CachedBlock* bracket_next = nullptr;  // bracket list
  // The outside list (BlockCache::outside): buffers handed out while no
  // bracket was open, which alone can hold a change made outside brackets.
  CachedBlock* outside_prev = nullptr;
  CachedBlock* outside_next = nullptr;
  uint32_t offset = 0;                  // file offset of the block held
  uint32_t length = 0;                  // bytes of the block held
  uint32_t capacity = 0;                // bytes of data space
  uint32_t dirty = 0;                   // 1 when the data differs from the file
  uint32_t generation = 0;              // the bracket that holds it, 0 for none
  uint32_t flags = 0;
  bool in_cache = false;  // counted by one of the two caches
  bool hashed = false;
  bool in_bracket_list = false;
  bool on_outside_list = false;
  bool on_walked = false;  // on its cache's walked list (counted in walked_count)

  uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  BlockCacheKind cache() const { return (flags & kBlockLeafCache) ? BlockCacheKind::kLeaf : BlockCacheKind::kInterior; }
};

// The block cache of one open file.
struct BlockCache {
  // The size each cache was given (blockfile_set_cache: the header's hint
  // or a store cursor's request).
  uint32_t count[2] = {0, 0};
  // The buffers each cache may own: its count, or more when the memory
  // budget allows; buffers are made only as they are needed.
  uint32_t limit[2] = {0, 0};
  uint32_t owned[2] = {0, 0};  // buffers each cache owns (free, in use or held)
  BlockListLink free_list[2];
  BlockListLink in_use[2];     // most recently used first
  // Blocks a walk through the file read (ahead, or on the miss that began
  // a read ahead), newest first, until asked for again: once the cache has
  // reached its limit they are reused first, so that a long walk does not
  // push out the blocks in use.  kBlockScanned marks them.
  BlockListLink walked[2];
  uint32_t walked_count[2] = {0, 0};  // buffers on each walked list
  // Hash table of every buffer that holds a block: chains by file offset,
  // 2^bucket_bits heads, grown so that chains stay about one long.
  std::vector<CachedBlock*> buckets;
  uint32_t bucket_bits = 0;
  uint32_t hashed = 0;
  CachedBlock* bracket_list = nullptr;  // buffers of the current bracket
  // Where each cache's last read from the file ended: a miss there is a
  // walk through the file, and reads ahead.
  uint32_t read_end[2] = {0, 0};
  // And where it began: a miss on the block just before is a walk back
  // through the file (records visited from the last), and reads behind.
  uint32_t read_start[2] = {0, 0};
  // The buffer found last: a walk asks for the same leaf once per record.
  // Arena memory outlives every buffer until the file closes, so the
  // pointer is safe to test (`hashed` and `offset` say whether it still
  // holds that block).
  CachedBlock* last_found = nullptr;
  // The offset of the block last asked of each cache.
  uint32_t last_asked[2] = {0, 0};
  std::vector<uint8_t> read_run;  // the bytes of a read ahead
  std::vector<uint8_t> run_bytes;  // the bytes of a run of blocks being written
  // Blocks allocated by the current bracket beyond the file's end held
  // since they were last written early, and whether any were.
  uint32_t held_new = 0;
  bool wrote_early = false;
  // Blocks of the file as it was committed that the current bracket took
  // since they were last spilled; whether the bracket may spill (nothing
  // else since the last commit point was written through the journal) and
  // whether it did.
  uint32_t held_old = 0;
  // Blocks the current bracket read once (or a walk met) since it last let
  // go of them (block_cache.h, blocks read once).
  uint32_t held_once = 0;
  bool may_spill = false;
  bool spilled = false;
  uint32_t spills = 0;  // brackets' spills that wrote, since the file opened
  // Buffers handed out outside any bracket since they were last found
  // clean: a change made outside brackets is in one of them, so that
  // finding those changes costs what was touched, not the cache's size.
  // A buffer leaves the list when it is found clean (but for the last
  // blocks asked for, which a caller may still be changing), when it
  // leaves its cache and when it is freed.
  CachedBlock* outside = nullptr;
  // The blocks last asked for (a caller may still hold them), any cache.
  uint32_t recent[4] = {0, 0, 0, 0};
  uint32_t recent_next = 0;
  // The memory of the caches' own buffers: slabs that buffers are cut from
  // in turn (their number bounded by the caches' limits), and the buffers
  // cut that are not in use, linked by hash_next.
  std::vector<void*> slabs;  // the first small, the others kLargeSlabBytes
  uint8_t* slab_next = nullptr;
  size_t slab_left = 0;
  CachedBlock* arena_free = nullptr;
};
