// Any bytes as Grass files: the header and every record read and decoded, or
// the format's error; never a read outside the bytes or an endless loop.
#include "foreign_read.h"
#include "transfer/import_table.h"

using namespace qb::transfer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr int32_t kTypes[] = {kFileGrass};
  if (size < 1) return 0;
  const int32_t type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  fuzz_foreign(type, data + 1, size - 1, nullptr, data[0] / 16 - 1);
  return 0;
}
