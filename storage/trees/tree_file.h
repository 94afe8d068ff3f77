// What the record store needs of an open database file, behind one small
// interface: its geometry, its table slots, and its blocks through the
// file's two block caches.  The trees and store cursors run over any
// implementation; storage/trees/db_tree_file.h puts them on a database file and
// storage/trees/mem_tree_file.h keeps blocks in memory (tests, fuzzing).
//
// Block pointers.  A pointer handed out for a block stays valid while that
// block is one of the two blocks last asked for from the same cache; asking
// a cache for a third block may reuse the buffer of the older one.  Freeing
// a block ends its pointer at once.  Tree code therefore holds at most two
// blocks of a cache at a time and asks again after asking for others.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "storage/files/stdb_format.h"
#include "storage/trees/tree_format.h"

// The two caches of a file: descents do not evict the leaf a cursor reads.
enum class TreeCache { kInterior = 0, kLeaf = 1 };

// Store cursors and watchers of a file are linked into 32 chains, one per
// table number modulo 32.
struct StoreLink;
inline constexpr uint32_t kStoreChains = 32;

// The file's update hook, installed by the layer of open database handles:
// called with (handle, table, record-set context, operation, phase, flags)
// around every change of a tree.
using TreeUpdateHook = Err (*)(void* handle, uint32_t table, void* rset_context, int operation, int phase,
                               uint32_t flags);

// A number no TreeFile of this run had before.
uint64_t tree_file_next_serial();

class TreeFile {
 public:
  virtual ~TreeFile() = default;

  virtual uint32_t block_size() const = 0;
  // Blocks of the used area: block numbers below this exist.
  virtual uint32_t block_count() const = 0;
  // Bytes a leaf keeps free under ascending loads.
  virtual uint32_t leaf_reserve() const = 0;
  virtual bool read_only() const = 0;

  // The slot of a table: for reading, and for writing (which needs a
  // writable file, "ReadOnly", and marks the slot changed).
  virtual Err slot(uint32_t table, const TableSlot** slot_out) = 0;
  virtual Err slot_for_update(uint32_t table, TableSlot** slot_out) = 0;

  // The block at a file offset, for reading or for changing (the block is
  // then written back in time).
  virtual Err read_block(TreeCache cache, uint32_t offset, const uint8_t** data_out) = 0;
  virtual Err write_block(TreeCache cache, uint32_t offset, uint8_t** data_out) = 0;
  // A newly allocated block, contents undefined, already marked changed.
  virtual Err new_block(TreeCache cache, uint32_t* offset_out, uint8_t** data_out) = 0;
  // Gives a block of the tree back to the file's free blocks.
  virtual Err free_block(TreeCache cache, uint32_t offset) = 0;

  // Surrogate counters of the slots: *value_out = counter + 1, then the
  // counter grows by `count`; raising never lowers it (kSurrogateKeep, the
  // largest value, changes nothing), and a negative value gives back the
  // last surrogate taken.
  virtual Err next_surrogate(uint32_t table, uint32_t count, uint32_t* value_out);
  virtual Err raise_surrogate(uint32_t table, int32_t value);

  // Writes everything back (flag 16 of the tree operations).
  virtual Err flush() = 0;
  // The current update generation: 0 outside an update bracket.
  virtual uint32_t generation() const { return 0; }
  // One leaf buffer more (+1) or less (-1) for a store cursor that reads in
  // parallel with others.
  virtual Err add_leaf_buffers(int delta) { return {}; }

  TreeGeometry geometry() const { return {block_size(), block_count()}; }

  // Counts the changes of blocks: every write_block, new_block and
  // free_block (implementations count them), every roll back of the file's
  // changes, every hand-out of raw bytes to a test.  A position found in a
  // tree is known to stand while the count has not moved; `serial` tells
  // files apart for the whole run, wherever they lie in memory.
  uint64_t block_changes = 0;
  // The part of block_changes made by writing kept query results into the
  // file (a stored query's own result table): a result read from the file
  // stays current across them.
  uint64_t kept_result_changes = 0;
  uint64_t changes_but_kept_results() const { return block_changes - kept_result_changes; }
  // changes_but_kept_results() as the latest record write of a user table
  // began (before its first notice): a result current then, and brought up
  // to date by that write's notices, is current after it.
  uint64_t changes_before_record_write = 0;
  const uint64_t serial = tree_file_next_serial();

  // Per-file state of the record store.
  StoreLink* chains[kStoreChains] = {};
  TreeUpdateHook update_hook = nullptr;
  void* update_handle = nullptr;
};
