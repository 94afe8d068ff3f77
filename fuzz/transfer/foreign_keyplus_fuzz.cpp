// Any bytes as a Key+ family: the input holds the data file, then the
// description, token and free-text companions, each after a 2-byte
// little-endian length (the free text takes the rest).  The header and
// every record are read and decoded, or the format's error; never a read
// outside the bytes.
#include <map>
#include <string>

#include "foreign_read.h"
#include "transfer/import_table.h"

using namespace qb::transfer;

namespace {

class Companions final : public CompanionFiles {
 public:
  std::map<std::string, std::vector<uint8_t>> files;
  Err open(const std::string& leaf, std::unique_ptr<ByteSource>* source_out) override {
    auto it = files.find(leaf);
    if (it == files.end()) source_out->reset();
    else *source_out = std::make_unique<MemoryByteSource>(it->second);
    return Err();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> parts[4];
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    size_t n = size - at;
    if (i < 3) {
      if (at + 2 > size) return 0;
      n = data[at] | (size_t{data[at + 1]} << 8);
      at += 2;
      if (n > size - at) n = size - at;
    }
    parts[i].assign(data + at, data + at + n);
    at += n;
  }
  Companions companions;
  companions.files["Describe"] = parts[1];
  companions.files["Token"] = parts[2];
  companions.files["FreeText"] = parts[3];
  fuzz_foreign(kFileKeyPlus, parts[0].data(), parts[0].size(), &companions);
  return 0;
}
