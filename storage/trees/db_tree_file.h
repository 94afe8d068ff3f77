// The record store on an open database file: a TreeFile whose blocks go
// through the file's block cache (storage/files/block_cache.h) and whose slots,
// surrogate counters and update generations are the block file's.
//
// Each DatabaseFile has one, made on first use and kept (with the file's
// store cursors and update hook) until the file closes.  Each of its two
// caches keeps at least two buffers, as tree code needs.  Update brackets
// that roll back make the file's store cursors put their positions back.
#pragma once

#include "storage/files/blockfile.h"
#include "storage/trees/tree_file.h"

class DbTreeFile final : public TreeFile {
 public:
  explicit DbTreeFile(DatabaseFile* file) : file_(file) {}

  DatabaseFile* database() const { return file_; }

  uint32_t block_size() const override;
  uint32_t block_count() const override;
  uint32_t leaf_reserve() const override;
  bool read_only() const override;
  Err slot(uint32_t table, const TableSlot** slot_out) override;
  Err slot_for_update(uint32_t table, TableSlot** slot_out) override;
  Err read_block(TreeCache cache, uint32_t offset, const uint8_t** data_out) override;
  Err write_block(TreeCache cache, uint32_t offset, uint8_t** data_out) override;
  Err new_block(TreeCache cache, uint32_t* offset_out, uint8_t** data_out) override;
  Err free_block(TreeCache cache, uint32_t offset) override;
  Err next_surrogate(uint32_t table, uint32_t count, uint32_t* value_out) override;
  Err raise_surrogate(uint32_t table, int32_t value) override;
  Err flush() override;
  uint32_t generation() const override;
  Err add_leaf_buffers(int delta) override;

 private:
  DatabaseFile* file_;
};

// The record store's view of a database file (made when first asked for;
// its caches grown to two buffers each when smaller).
Err tree_file_of(DatabaseFile* file, TreeFile** tree_out);
