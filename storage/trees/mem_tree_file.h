// A TreeFile whose blocks and slots live in memory: tests, fuzzing and the
// tree checker's own tests run the record store over it.
//
// In strict mode it keeps the pointer rule of tree_file.h to the letter:
// each cache holds copies of its two most recent blocks, and the older copy
// is written back and freed when a third block is asked for, so a stale
// pointer is a use after free that the sanitizer build reports.  It also
// counts reads of freed blocks, and can be told to fail.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "storage/trees/tree_file.h"

class MemTreeFile final : public TreeFile {
 public:
  explicit MemTreeFile(uint32_t block_size = 2048, bool strict = true);
  ~MemTreeFile() override;

  uint32_t block_size() const override { return block_size_; }
  uint32_t block_count() const override { return static_cast<uint32_t>(blocks_.size()); }
  uint32_t leaf_reserve() const override { return leaf_reserve_; }
  bool read_only() const override { return read_only_; }
  Err slot(uint32_t table, const TableSlot** slot_out) override;
  Err slot_for_update(uint32_t table, TableSlot** slot_out) override;
  Err read_block(TreeCache cache, uint32_t offset, const uint8_t** data_out) override;
  Err write_block(TreeCache cache, uint32_t offset, uint8_t** data_out) override;
  Err new_block(TreeCache cache, uint32_t* offset_out, uint8_t** data_out) override;
  Err free_block(TreeCache cache, uint32_t offset) override;
  Err flush() override;
  uint32_t generation() const override { return generation_; }

  // Settings and faults for tests.
  void set_leaf_reserve(uint32_t bytes) { leaf_reserve_ = bytes; }
  void set_read_only(bool on) { read_only_ = on; }
  void set_generation(uint32_t g) { generation_ = g; }
  // At most this many blocks exist ("ErFilFul" beyond).
  void set_block_limit(uint32_t blocks) { block_limit_ = blocks; }
  // The allocation / read after `skip` more successful ones fails (once).
  void fail_new_after(int skip) { fail_new_ = skip; }
  void fail_read_after(int skip) { fail_read_ = skip; }

  // The stored bytes of block n, for tests that look at or damage a tree
  // (cached copies are written back and dropped first).
  uint8_t* raw_block(uint32_t number);
  bool is_free(uint32_t number) const { return freed_[number]; }
  uint32_t blocks_in_use() const;
  // Reads or writes of freed blocks so far: a tree that is sound never
  // makes one.
  int freed_block_accesses() const { return freed_accesses_; }
  int flushes() const { return flushes_; }

 private:
  struct Copy {
    uint32_t number;
    std::unique_ptr<uint8_t[]> data;
    bool dirty;
  };
  Err block_for(TreeCache cache, uint32_t offset, bool dirty, uint8_t** data_out);
  uint8_t* live_copy(TreeCache cache, uint32_t number, bool dirty);
  void write_back(Copy& c);

  uint32_t block_size_;
  bool strict_;
  uint32_t leaf_reserve_ = 204;
  bool read_only_ = false;
  uint32_t generation_ = 0;
  uint32_t block_limit_ = kStdbMaxBlocks;
  int fail_new_ = -1;
  int fail_read_ = -1;
  int freed_accesses_ = 0;
  int flushes_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  std::vector<bool> freed_;
  std::vector<uint32_t> free_list_;
  std::vector<TableSlot> slots_;
  std::list<Copy> live_[2];
};
