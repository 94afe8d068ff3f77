/*
 * Keeps tree blocks in memory by block number and reuses freed numbers. Reads and writes meet in
 * block_for, which plays out planned failures, checks the offset and counts touches of freed
 * blocks. In strict mode callers work on copies in live_, and their changes reach blocks_ only
 * when a copy is pushed out or flushed. Code that looks at blocks_ directly must therefore flush
 * first, as raw_block does.
 */
#include "storage/trees/mem_tree_file.h"

#include <cstring>

namespace {

constexpr uint8_t kFreedFill = 0xEE;
constexpr size_t kLiveCopies = 2;

}  // namespace

MemTreeFile::MemTreeFile(uint32_t block_size, bool strict) : block_size_(block_size), strict_(strict) {}

MemTreeFile::~MemTreeFile() = default;

Err MemTreeFile::slot(uint32_t table, const TableSlot** slot_out) {
  // Asking for an unknown table adds empty slots up to it. Growing may move the vector, so a slot
  // pointer holds only until a higher table is asked for.
  if (table >= slots_.size()) slots_.resize(table + 1);
  *slot_out = &slots_[table];
  return {};
}

Err MemTreeFile::slot_for_update(uint32_t table, TableSlot** slot_out) {
  if (read_only_) return err_make(1, "ReadOnly");
  if (table >= slots_.size()) slots_.resize(table + 1);
  *slot_out = &slots_[table];
  return {};
}

void MemTreeFile::write_back(Copy& c) {
  if (c.dirty) std::memcpy(blocks_[c.number].get(), c.data.get(), block_size_);
  c.dirty = false;
}

// A block has at most one copy across both caches; otherwise two callers could change different
// bytes and one write-back would undo the other.
uint8_t* MemTreeFile::live_copy(TreeCache cache, uint32_t number, bool dirty) {
  std::list<Copy>& mine = live_[static_cast<int>(cache)];
  for (std::list<Copy>& list : live_) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->number != number) continue;
      // Splicing moves the list node, not its bytes, so pointers already given out for this block
      // stay good.
      mine.splice(mine.begin(), list, it);
      // Or-ed in, so that a read after a write does not forget the pending change.
      mine.front().dirty |= dirty;
      goto found;
    }
  }
  {
    Copy c{number, std::make_unique<uint8_t[]>(block_size_), dirty};
    std::memcpy(c.data.get(), blocks_[number].get(), block_size_);
    mine.push_front(std::move(c));
  }
found:
  // The third most recent copy goes, so that a pointer kept to it faults.
  while (mine.size() > kLiveCopies) {
    // With blocks 1, 2 and 3 asked for in turn, 1 is at the back here; its changes must be saved
    // before its memory goes.
    write_back(mine.back());
    mine.pop_back();
  }
  return mine.front().data.get();
}

Err MemTreeFile::block_for(TreeCache cache, uint32_t offset, bool dirty, uint8_t** data_out) {
  // -1 means no failure is planned. A count of 2 lets two requests pass, fails the third and then
  // switches itself off. Writes count too, since they also come through here.
  if (fail_read_ == 0) {
    fail_read_ = -1;
    return stdb_bad_file("memory");
  }
  if (fail_read_ > 0) --fail_read_;
  if (!tree_offset_ok(geometry(), offset)) return stdb_bad_file("memory");
  const uint32_t number = tree_block_number(block_size_, offset);
  // Only counted: the caller still gets the block, and a test checks the total afterwards.
  if (freed_[number]) ++freed_accesses_;
  *data_out = strict_ ? live_copy(cache, number, dirty) : blocks_[number].get();
  return {};
}

Err MemTreeFile::read_block(TreeCache cache, uint32_t offset, const uint8_t** data_out) {
  uint8_t* data;
  QB_TRY(block_for(cache, offset, false, &data));
  *data_out = data;
  return {};
}

Err MemTreeFile::write_block(TreeCache cache, uint32_t offset, uint8_t** data_out) {
  ++block_changes;
  if (read_only_) return err_make(1, "ReadOnly");
  return block_for(cache, offset, true, data_out);
}

Err MemTreeFile::new_block(TreeCache cache, uint32_t* offset_out, uint8_t** data_out) {
  ++block_changes;
  if (read_only_) return err_make(1, "ReadOnly");
  if (fail_new_ == 0) {
    fail_new_ = -1;
    return err_make(1, "ErFilFul");
  }
  if (fail_new_ > 0) --fail_new_;
  uint32_t number;
  // The number freed last is reused first, even at the block limit. Its block still holds
  // kFreedFill, whereas an added one holds kTreeFreshFill.
  if (!free_list_.empty()) {
    number = free_list_.back();
    free_list_.pop_back();
    freed_[number] = false;
  } else {
    if (blocks_.size() >= block_limit_) return err_make(1, "ErFilFul");
    number = static_cast<uint32_t>(blocks_.size());
    blocks_.push_back(std::make_unique<uint8_t[]>(block_size_));
    std::memset(blocks_.back().get(), kTreeFreshFill, block_size_);
    // freed_ grows in step with blocks_, as both are indexed by block number.
    freed_.push_back(false);
  }
  *offset_out = tree_block_offset(block_size_, number);
  *data_out = strict_ ? live_copy(cache, number, true) : blocks_[number].get();
  return {};
}

Err MemTreeFile::free_block(TreeCache cache, uint32_t offset) {
  ++block_changes;
  if (!tree_offset_ok(geometry(), offset)) return stdb_bad_file("memory");
  const uint32_t number = tree_block_number(block_size_, offset);
  // A second free is refused; listing the number twice would hand one block to two owners.
  if (freed_[number]) {
    ++freed_accesses_;
    return stdb_bad_file("memory");
  }
  // Copies are dropped without being written back. A dirty one left behind could later overwrite
  // the fill or the next owner's data.
  for (std::list<Copy>& list : live_) list.remove_if([&](const Copy& c) { return c.number == number; });
  std::memset(blocks_[number].get(), kFreedFill, block_size_);
  freed_[number] = true;
  free_list_.push_back(number);
  return {};
}

Err MemTreeFile::flush() {
  ++flushes_;
  for (std::list<Copy>& list : live_) {
    for (Copy& c : list) write_back(c);
    // In strict mode this ends the life of every block pointer given out so far.
    list.clear();
  }
  return {};
}

uint32_t MemTreeFile::blocks_in_use() const {
  uint32_t n = 0;
  for (bool f : freed_) n += f ? 0 : 1;
  return n;
}

uint8_t* MemTreeFile::raw_block(uint32_t number) {
  ++block_changes;  // the caller may change it
  // Dropping the copies makes the next request copy the block afresh, with whatever the caller
  // changed. The flush count is then put back, so that flushes() leaves this one out.
  flush().ignore();
  --flushes_;
  return blocks_[number].get();
}
