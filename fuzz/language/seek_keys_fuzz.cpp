// The key texts of a remote seek read from a request's data block: any
// bytes are read without going past the block, and what is read writes
// back into a block that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "language/scripts/seek_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> keys;
  size_t total = 0;
  if (seek_keys_read(data, size, &keys)) return 0;
  for (const std::string& k : keys) total += k.size();
  if (total > size) std::abort();
  std::string block;
  seek_keys_write(keys, &block);
  std::vector<std::string> again;
  if (seek_keys_read(reinterpret_cast<const uint8_t*>(block.data()), block.size(), &again) || again != keys)
    std::abort();
  return 0;
}
