// Any bytes stored as a database file either open through the open-file
// list, with every slot, index block and free-chain block readable and the
// used area readable through the block cache, or are refused with an
// error: never a crash, a read outside the file or an endless walk.  A file
// that opens then takes a bracket of allocations, frees and slot changes,
// committed or rolled back, and is opened again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/files/filetype.h"
#include "platform/fs.h"
#include "storage/files/block_cache.h"
#include "storage/files/open_files.h"
#include "storage/files/update_bracket.h"

namespace {

// The one file the inputs are written to, removed when the run ends.
struct InputFile {
  std::string path = fs_temp_dir() + "/qb_fuzz_stdb_" + std::to_string(getpid()) + ".qb1";
  ~InputFile() { std::remove(path.c_str()); }
};

Err open_database(const std::string& path, bool read_only, DatabaseFile** f) {
  return blockfile_open(f, path.c_str(), kKindAny, kFileTypeDatabase, read_only, true);
}

// Reads what the header promises; returns whether the free chain is sound.
bool read_everything(DatabaseFile* f) {
  uint32_t free_blocks = 0;
  const bool chain_ok = !blockfile_check_free_chain(f, &free_blocks);
  for (uint32_t table = 0; table < f->header.slot_count + 3 && table <= 0xFFFF; ++table) {
    const TableSlot* slot = nullptr;
    if (blockfile_slot(f, table, &slot) || slot == nullptr) __builtin_trap();
  }
  const uint32_t blocks = stdb_block_count(f->header);
  for (uint32_t n = 0; n < blocks && n < 64; ++n) {
    CachedBlock* b = nullptr;
    const BlockCacheKind cache = (n & 1) ? BlockCacheKind::kLeaf : BlockCacheKind::kInterior;
    // The used area lies inside the file.
    if (blockfile_get_block(f, cache, &b, stdb_block_offset(f->header, n), f->header.block_size)) __builtin_trap();
  }
  return chain_ok;
}

bool is_index_block(const DatabaseFile* f, uint32_t offset) {
  for (const auto& ib : f->index_blocks)
    if (ib->offset == offset) return true;
  return false;
}

void change_in_a_bracket(DatabaseFile* f, bool commit) {
  blockfile_begin_update();
  Err e;
  const uint32_t size = f->header.block_size;
  for (int i = 0; i < 3 && !e; ++i) {
    CachedBlock* b = nullptr;
    e = blockfile_new_block(f, BlockCacheKind::kLeaf, &b, 0, size);
    if (!e) b->data()[size - 1] = static_cast<uint8_t>(i);
  }
  const uint32_t first = stdb_block_offset(f->header, 0);
  if (!e && stdb_is_block_offset(f->header, first) && !is_index_block(f, first)) {
    CachedBlock* b = nullptr;
    e = blockfile_get_for_update(f, BlockCacheKind::kInterior, &b, first);
    if (!e) e = blockfile_release_block(f, b, Err(), true);
  }
  TableSlot* slot = nullptr;
  if (!e) e = blockfile_slot_for_update(f, 30, &slot);
  if (!e) slot->record_count += 1;
  if (!commit && !e) e = err_make(1, "ReadOnly");
  blockfile_end_update(e).ignore();
  if (blockfile_generation() != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const InputFile input;
  const std::string& path = input.path;
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, out);
    std::fclose(out);
  } else {
    return 0;
  }
  DatabaseFile* f = nullptr;
  if (open_database(path, true, &f)) return 0;
  const bool chain_ok = read_everything(f);
  blockfile_release(f, Err()).ignore();
  if (!chain_ok || size == 0) return 0;

  if (open_database(path, false, &f)) return 0;
  change_in_a_bracket(f, (data[size - 1] & 1) != 0);
  blockfile_release(f, Err()).ignore();
  if (blockfile_list() != nullptr) __builtin_trap();  // nothing is left open

  if (open_database(path, true, &f)) return 0;
  read_everything(f);
  blockfile_release(f, Err()).ignore();
  return 0;
}
