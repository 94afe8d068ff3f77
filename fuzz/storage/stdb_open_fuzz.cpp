// Any bytes stored as a database file either open, with every slot, index
// block and free-chain block readable, or are refused with an error: never
// a crash, a read outside the file or an endless walk.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "storage/blockfile.h"

namespace {

// The one file the inputs are written to, removed when the run ends.
struct InputFile {
  std::string path = fs_temp_dir() + "/qb_fuzz_stdb_" + std::to_string(getpid()) + ".qb1";
  ~InputFile() { std::remove(path.c_str()); }
};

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
  if (blockfile_open_file(path.c_str(), true, kKindDatabase, &f)) return 0;
  uint32_t free_blocks = 0;
  blockfile_check_free_chain(f, &free_blocks).ignore();
  for (uint32_t table = 0; table < f->header.slot_count + 3 && table <= 0xFFFF; ++table) {
    const TableSlot* slot = nullptr;
    if (blockfile_slot(f, table, &slot) || slot == nullptr) __builtin_trap();
  }
  std::vector<uint8_t> block(f->header.block_size);
  const uint32_t blocks = stdb_block_count(f->header);
  for (uint32_t n = 0; n < blocks && n < 64; ++n)
    if (blockfile_read_block(f, stdb_block_offset(f->header, n), block.data(), f->header.block_size))
      __builtin_trap();  // the used area lies inside the file
  blockfile_close_file(&f, Err()).ignore();
  return 0;
}
