// The database file that a fuzz target's inputs are written to: one file
// per process, removed when the run ends.  Errors that the engine shows
// rather than returns go nowhere.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/services/upcalls.h"
#include "platform/fs.h"

class DatabaseInput {
 public:
  explicit DatabaseInput(const char* name)
      : path_(fs_temp_dir() + "/qb_fuzz_" + name + "_" + std::to_string(getpid()) + ".qb1") {
    set_error_box_hook([](const std::string&) {});
  }
  ~DatabaseInput() { std::remove(path_.c_str()); }
  DatabaseInput(const DatabaseInput&) = delete;
  DatabaseInput& operator=(const DatabaseInput&) = delete;

  const char* path() const { return path_.c_str(); }
  // Stores one input as the file; false when it cannot be written.
  bool write(const uint8_t* data, size_t size) const {
    FILE* out = std::fopen(path_.c_str(), "wb");
    if (!out) return false;
    std::fwrite(data, 1, size, out);
    return std::fclose(out) == 0;
  }
  // The input's last byte chooses a read-only open (bit 0 set) or a
  // writable one.
  static bool read_only(const uint8_t* data, size_t size) { return size > 0 && (data[size - 1] & 1) != 0; }

 private:
  std::string path_;
};
