/*
 * Serves tree code's block, slot and surrogate requests from an open database file. Blocks come
 * from the file's leaf or interior cache, while slots come straight from the header or through the
 * block file. Each request that may change a block raises block_changes before anything in it can
 * fail, and so does a rolled-back bracket. tree_file_of is the way in: it readies the rollback
 * listener and the cache sizes before the first tree exists.
 */
#include "storage/trees/db_tree_file.h"

#include <algorithm>

#include "storage/files/block_cache.h"
#include "storage/files/open_files.h"
#include "storage/cursors/store_cursor.h"
#include "storage/files/update_bracket.h"

namespace {

// Tree code holds two blocks of a cache at a time.
constexpr uint32_t kMinCacheBuffers = 2;

BlockCacheKind kind_of(TreeCache cache) {
  return cache == TreeCache::kLeaf ? BlockCacheKind::kLeaf : BlockCacheKind::kInterior;
}

// A file whose tree was never asked for has nothing to put back. The count is raised first, so the
// cursors roll back with it already moved.
void roll_back_cursors(DatabaseFile* file) {
  if (!file->tree) return;
  ++file->tree->block_changes;  // the bracket's changes are undone
  store_cursors_roll_back(file->tree.get(), blockfile_generation());
}

}  // namespace

uint32_t DbTreeFile::block_size() const { return file_->header.block_size; }
uint32_t DbTreeFile::block_count() const { return stdb_block_count(file_->header); }
uint32_t DbTreeFile::leaf_reserve() const { return file_->header.leaf_reserve; }
bool DbTreeFile::read_only() const { return file_->read_only(); }

// The slots in the header (the catalogue's tables and the first user
// tables) are asked for several times by every store: straight there.
Err DbTreeFile::slot(uint32_t table, const TableSlot** slot_out) {
  if (table < kStdbHeaderSlots) {
    *slot_out = &file_->header.slots[table];
    return {};
  }
  return blockfile_slot(file_, table, slot_out);
}

Err DbTreeFile::slot_for_update(uint32_t table, TableSlot** slot_out) {
  // A read-only file takes the block file's path even for a header slot, so the header is not
  // flagged as changed here.
  if (table < kStdbHeaderSlots && !file_->read_only()) {
    // Flagged before the caller writes: it gets a bare pointer, and nothing here sees the write
    // itself.
    file_->flags |= kFileHeaderChanged;
    *slot_out = &file_->header.slots[table];
    return {};
  }
  return blockfile_slot_for_update(file_, table, slot_out);
}

Err DbTreeFile::read_block(TreeCache cache, uint32_t offset, const uint8_t** data_out) {
  CachedBlock* b;
  QB_TRY(blockfile_get_block(file_, kind_of(cache), &b, offset, block_size()));
  *data_out = b->data();
  return {};
}

Err DbTreeFile::write_block(TreeCache cache, uint32_t offset, uint8_t** data_out) {
  // Counted even when the request then fails, so the count may run ahead of the real changes but
  // does not miss one.
  ++block_changes;
  CachedBlock* b;
  QB_TRY(blockfile_get_block(file_, kind_of(cache), &b, offset, block_size()));
  // Tested after the fetch, so a block that cannot be read reports its own error first, and before
  // the block is marked dirty.
  if (read_only()) return err_make(1, "ReadOnly");
  blockfile_mark_dirty(b);
  *data_out = b->data();
  return {};
}

Err DbTreeFile::new_block(TreeCache cache, uint32_t* offset_out, uint8_t** data_out) {
  ++block_changes;
  CachedBlock* b;
  QB_TRY(blockfile_new_block(file_, kind_of(cache), &b, 0, block_size()));
  *offset_out = b->offset;
  *data_out = b->data();
  return {};
}

// The offset alone names the block, so the cache kind goes unused.
Err DbTreeFile::free_block(TreeCache, uint32_t offset) {
  ++block_changes;
  return blockfile_free(file_, offset);
}

Err DbTreeFile::next_surrogate(uint32_t table, uint32_t count, uint32_t* value_out) {
  return blockfile_next_surrogate(file_, table, count, value_out);
}

Err DbTreeFile::raise_surrogate(uint32_t table, int32_t value) {
  return blockfile_raise_surrogate(file_, table, value);
}

Err DbTreeFile::flush() { return blockfile_flush(file_, Err()); }

uint32_t DbTreeFile::generation() const { return blockfile_generation(); }

Err DbTreeFile::add_leaf_buffers(int delta) {
  const uint32_t leaf = file_->cache.count[1];
  // Shrinking stops at kMinCacheBuffers, and the inner min keeps the unsigned subtraction from
  // wrapping. With 10 buffers, -4 gives 6; with 3, -5 takes off 3 and the 0 is raised to 2.
  const uint32_t target = delta < 0 ? std::max<uint32_t>(kMinCacheBuffers, leaf - std::min<uint32_t>(leaf, -delta))
                                    : leaf + static_cast<uint32_t>(delta);
  return blockfile_set_cache(file_, file_->cache.count[0], target, Err());
}

Err tree_file_of(DatabaseFile* file, TreeFile** tree_out) {
  if (!file->tree) {
    // A static local is initialised once per process, so one listener serves every file; the file
    // concerned arrives as its argument.
    static const bool listening = [] {
      blockfile_set_roll_back_listener(roll_back_cursors);
      return true;
    }();
    (void)listening;
    // The larger size wins for each cache: 1 and 8 become 2 and 8. If this fails, file->tree is
    // still null and the next call tries again.
    if (file->cache.count[0] < kMinCacheBuffers || file->cache.count[1] < kMinCacheBuffers)
      QB_TRY(blockfile_set_cache(file, std::max(kMinCacheBuffers, file->cache.count[0]),
                                 std::max(kMinCacheBuffers, file->cache.count[1]), Err()));
    // The file owns the tree; callers get a borrowed pointer.
    file->tree = std::make_unique<DbTreeFile>(file);
  }
  *tree_out = file->tree.get();
  return {};
}
