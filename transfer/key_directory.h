// The sub-file directory of a Key file, and which sub-file an open reads.
//
// Format: the first 256 bytes are 16 entries of 16 bytes: a name of 14
// characters (each 32 or above, padded with spaces) and a 16-bit little-
// endian offset of the sub-file's header in the file.  The directory ends
// at an entry whose first byte is 0.  An entry whose name holds a control
// byte or whose offset is not inside the file, a file shorter than 256
// bytes, or a directory with no entry: "Invalid Key file".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "transfer/byte_source.h"
#include "transfer/layer.h"

namespace qb::transfer {

struct KeySubfile {
  std::string name;  // trailing bytes of 32 or less cut
  uint32_t offset = 0;
};

inline constexpr uint32_t kKeyDirectoryBytes = 256;
inline constexpr int kKeyDirectoryEntries = 16;

Err key_read_directory(ByteSource* source, std::vector<KeySubfile>* entries);

// The sub-file that opens of Key files read while the scope lasts (scopes
// nest; -1, and outside every scope: the first entry).
class KeySubfileScope {
 public:
  explicit KeySubfileScope(int32_t subfile);
  ~KeySubfileScope();
  KeySubfileScope(const KeySubfileScope&) = delete;
  KeySubfileScope& operator=(const KeySubfileScope&) = delete;
  static int32_t current();

 private:
  int32_t previous_;
};

}  // namespace qb::transfer
