// Helpers of the storage tests: whole files as bytes, and opening and
// releasing database files through the open-file list with every failure
// reported.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/files/filetype.h"
#include "storage/files/open_files.h"

using Bytes = std::vector<uint8_t>;

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Opens a file with any kind: `type` kFileTypeDatabase reads it as a database
// whatever its name, kTypeUnknown finds its type out.
inline DatabaseFile* open_shared(const std::string& path, bool read_only = false, int32_t type = kFileTypeDatabase) {
  DatabaseFile* f = nullptr;
  Err e = blockfile_open(&f, path.c_str(), kKindAny, type, read_only, true);
  EXPECT_FALSE(e) << e.text();
  return f;
}

inline void release_file(DatabaseFile* f) {
  Err e = blockfile_release(f, Err());
  EXPECT_FALSE(e) << e.text();
}

// A new, flushed, empty database file.
inline void create_database(const std::string& path, int32_t kind = kKindDatabase) {
  DatabaseFile* f = nullptr;
  Err e = blockfile_open(&f, path.c_str(), kind, kTypeUnknown, false, true);
  ASSERT_FALSE(e) << e.text();
  e = blockfile_release(f, blockfile_flush(f, Err()));
  EXPECT_FALSE(e) << e.text();
}
