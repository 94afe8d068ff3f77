// The block cache of an open database file, and block allocation on the
// header's free chain.
//
// Blocks are read and written through a cache of buffers per file, in two
// caches: interior blocks and leaf blocks of the record trees.  Each cache
// is given a size (the header's hint, or more for store cursors) and may
// own more buffers than that while the process-wide memory budget allows
// (blockfile_set_cache_budget; an eighth of it for interior blocks).
// Buffers are made as they are needed and then reused, never allocated per
// access: a look-up is one hash probe by file offset, and a hit moves the
// buffer to the front of its cache's most-recently-used list.  Blocks that
// a walk through the file reads ahead are kept apart (cached_block.h, the
// walked list): they take at most a window of the budget (a thirty-second;
// a table that fits is then read from memory afterwards), past which the
// walk reuses the buffers it has passed, and once the cache is full they
// are reused before anything else, so that a long walk neither fills the
// memory with blocks read once nor pushes out the blocks in use.  A block
// read one by one (a look-up, not a walk) joins them on probation: it
// becomes a block in use only when asked for again while still cached,
// after its cache was asked for another block (a look-up that reads its
// leaf twice is one use), so that look-ups spread over a large table do
// not fill the budget with blocks read once.
//
// The record store uses:
//   read a block                 blockfile_get_block(f, cache, &b, offset, size)
//   get a block for update       blockfile_get_for_update(f, cache, &b, offset)
//   a new block (allocated)      blockfile_new_block(f, cache, &b, 0, size)
//   free a block it holds        blockfile_release_block(f, b, pending, true)
//   mark a change                blockfile_mark_dirty(b)
// and the update brackets of update_bracket.h around every change.
// `size` is the file's block size (f->header.block_size) in every use.
//
// How long a buffer stays valid (holds its block at the same address):
//   - inside an update bracket, every buffer returned stays until the
//     outermost bracket ends: the bracket holds it and nothing evicts it
//     (but for early writes and spilling, below, which keep the last four
//     blocks asked for).  A block the bracket read once and did not
//     change goes back on probation when the bracket ends, as if read
//     outside it; a bracket that may spill lets go of such blocks as it
//     goes (every 64), so that a walk or look-ups inside it keep to the
//     window.
//     A block the bracket only read needs no copy of its own: the cache's
//     buffer is held, and stays cached after the bracket, committed or
//     rolled back; a block it changed is dropped by a roll back;
//   - outside a bracket, until its cache needs a buffer and this one is the
//     least recently used: at least the last `count` blocks asked of one
//     cache (4 interior and 2 leaf buffers by default) stay.
// A change made outside a bracket is written when its buffer is evicted,
// released or flushed, and cannot be rolled back.
//
// Early writes: inside a bracket, a block allocated beyond the end the file
// had when the bracket began (and beyond its last commit point) needs no
// journal, since undoing the bracket cuts the file.  Once enough such
// blocks are held, those changed are written and their buffers freed, so
// that a bracket that adds a great many blocks writes them as it goes and
// reuses a few buffers (a block asked for again is read again); a roll
// back lets go of every cached block past that end.  Only caches with a memory budget do
// this (past a quarter of the budget's blocks, at most 512), and never with a block among
// the last four asked for.  A write that fails there is the bracket's error.
//
// Spilling: a bracket that says it may (blockfile_update_may_spill) and takes more blocks of the file as last committed
// than a sixteenth of the memory budget holds (at least kMinSpillBlocks) lets go of
// them as it goes: those it changed are
// journaled (one sync; in the fast setting in the journal file, unsynced:
// journal.h) and written to the file, then their buffers freed;
// those it only read go back to their caches.  A block asked for again is
// read again.  A roll back of a bracket that spilled writes the journal's
// bytes back (journal_undo_to), so that the file is as it was committed,
// and lets go of every clean cached block.  A bracket spills only when no
// change made outside brackets waits (in the journal or in a buffer), and
// never a block among the last four asked for.
//
// Allocation takes the first block of the free chain, else the block at the
// header's end offset, which grows by one block ("ErFilFul" past block
// number 65534).  Freeing the last block moves the end offset back; freeing
// another chains it.  The file's length follows the end offset only when
// the header is written (blockfile_write_header): a new block reaches the
// file when its buffer is written, and the file never ends before a header
// that has reached it says.  Inside a bracket a freed block stays in use
// until the bracket commits, so that a roll back finds the header and the
// free chain as they were.
//
// Errors: "ErBadBufSz" (0x81A03) for a size other than the cached
// buffer's, "ErNoBlocks" (0x81A04) when a cache has no buffer to give,
// "ErBadFile" for an offset that is not a block of the file's used area,
// "ReadOnly" for a change to a read-only file.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "storage/files/blockfile.h"
#include "storage/files/cached_block.h"

inline constexpr uint32_t kDbErrBufferSizeNumber = 0x81A03;
inline constexpr uint32_t kDbErrNoBlocksNumber = 0x81A04;

// The error of a change asked of a file opened read-only ("ReadOnly").
inline Err blockfile_read_only_error() { return err_make(1, "ReadOnly"); }
// Marks the header as changed, to be written with the file's next flush.
inline void blockfile_mark_header_changed(DatabaseFile* f) { f->flags |= kFileHeaderChanged; }

// The buffer holding the block at `offset`, `size` bytes, read from the
// file when it is not cached.  Inside a bracket the buffer is taken into
// the bracket.
Err blockfile_get_block(DatabaseFile* file, BlockCacheKind cache, CachedBlock** buffer_out, uint32_t offset,
                        uint32_t size);

// blockfile_get_block for a whole block that the caller is about to
// change: needs a writable file ("ReadOnly") and marks the buffer dirty.
Err blockfile_get_for_update(DatabaseFile* file, BlockCacheKind cache, CachedBlock** buffer_out, uint32_t offset);

// A buffer for a block without reading it; `offset` 0 allocates a new block
// (a block from the end of the file comes zeroed, one from the free chain
// as it was).  The buffer comes back dirty.  A block that is cached already
// is returned as it is.
Err blockfile_new_block(DatabaseFile* file, BlockCacheKind cache, CachedBlock** buffer_out, uint32_t offset,
                        uint32_t size);

inline void blockfile_mark_dirty(CachedBlock* buffer) { buffer->dirty = 1; }

// Writes a buffer's data at its offset (scrambled when the version says
// so) and clears its dirty mark.  Nothing is written for a file with its
// no-writes mark.
Err blockfile_write_block(DatabaseFile* file, CachedBlock* buffer);

// The caller no longer needs the buffer.  With `free_it` the block is
// freed: inside a bracket when the bracket commits, outside at once.
// Without it a dirty buffer is written (outside a bracket; inside, the
// bracket's end writes it).  Outside a bracket the buffer then goes back to
// its cache's free list.  Returns `pending` unless a new error arises.
Err blockfile_release_block(DatabaseFile* file, CachedBlock* buffer, Err pending, bool free_it);

// Unlinks a buffer from every list and frees its memory, dirty or not.
Err blockfile_discard_buffer(DatabaseFile* file, CachedBlock* buffer, Err pending);

// Resizes both caches to the given numbers of buffers (more while the
// budget allows), writing dirty buffers that are let go.  Both are resized even when the first fails;
// the first error is returned ("ErNoBlocks" when a cache must shrink but
// every buffer it has is held by the current bracket).  Counts above 4096
// are taken as 4096.
Err blockfile_set_cache(DatabaseFile* file, uint32_t interior_count, uint32_t leaf_count, Err pending);

// The memory budget of the block caches of each file opened or resized
// from now on, in bytes (kDefaultCacheBudget to start with; 0 keeps each
// cache at its given size).  Returns the budget before.
inline constexpr uint64_t kDefaultCacheBudget = uint64_t{64} << 20;
uint64_t blockfile_set_cache_budget(uint64_t bytes);
uint64_t blockfile_cache_budget();

// Writes every dirty buffer of the leaf cache, then of the interior cache;
// the first error stops.
Err blockfile_write_cached(DatabaseFile* file);

// Allocation for a buffer (sets its offset and length; a block from the
// free chain is read into it) and freeing of the block a buffer holds, at
// once, bracket or not.  Freeing a block outside the used area is
// "ErBadFile" and leaves the free chain untouched.
Err blockfile_alloc_block(DatabaseFile* file, CachedBlock* buffer);
Err blockfile_free_block(DatabaseFile* file, CachedBlock* buffer);
// Frees it in the header only: the last block moves the end offset back
// (*write_out false); another becomes the head of the free chain, its
// buffer holding the free block, to be written (*write_out true).
Err blockfile_free_block_in_header(DatabaseFile* file, CachedBlock* buffer, bool* write_out);

// Allocation of a block that the caller keeps outside the cache (the
// slot-index blocks): its offset.  Safe inside a bracket (only the header
// changes, which a roll back restores).
Err blockfile_allocate(DatabaseFile* file, uint32_t* offset_out);
// Frees the block at `offset` through the cache (deferred inside a
// bracket).
Err blockfile_free(DatabaseFile* file, uint32_t offset);

// A copy of the block at `offset` that was read ahead and never asked for
// is let go (for a block allocated outside the cache).
void blockcache_forget_read_ahead(DatabaseFile* file, uint32_t offset);

// A run of buffers of adjacent whole blocks, written in one write:
// buffers [first, last) of a list sorted by offset, at most 256 KB.
struct BlockRun {
  size_t first = 0;
  size_t last = 0;
  uint32_t offset = 0;
  uint32_t bytes = 0;
};
std::vector<BlockRun> blockcache_runs(const DatabaseFile* file, const std::vector<CachedBlock*>& sorted);
// Writes a run (scrambled when the version says so); dirty marks stay.
Err blockcache_write_run(DatabaseFile* file, const std::vector<CachedBlock*>& sorted, const BlockRun& run);

// The dirty buffers that no bracket holds (changes made outside brackets),
// for writing them back.  Only buffers handed out outside a bracket since
// they were last found clean are looked at (cached_block.h, the outside
// list), so the cost follows what was touched, not the cache's size.
void blockcache_dirty_buffers(DatabaseFile* file, std::vector<CachedBlock*>* out);

// For the update brackets.  A commit is prepared (the blocks the bracket
// freed are freed in the header and the free chain, and the buffers to
// write are given), written (blockfile_commit_changes), then finished: each
// buffer the bracket held goes back to its cache, a freed one is let go.
// A roll back instead drops every buffer the bracket changed, so that its
// block is read again, and every block written beyond the end the bracket
// began with.
Err blockcache_prepare_commit(DatabaseFile* file, std::vector<CachedBlock*>* changed);
void blockcache_finish_commit(DatabaseFile* file);
void blockcache_roll_back_bracket(DatabaseFile* file);
// At the start of an outermost bracket: whether it may spill.
void blockcache_begin_bracket(DatabaseFile* file);
inline constexpr uint32_t kMinSpillBlocks = 8;
// Lets go of every cached block at or beyond `end` (blocks of a bracket
// rolled back that were written before it ended).
void blockcache_drop_from(DatabaseFile* file, uint64_t end);

// Frees every buffer of the file, written first when dirty and the file
// may be written; for closing.
Err blockcache_close(DatabaseFile* file, Err pending);
