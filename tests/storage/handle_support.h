// Helpers of the tests that open databases through handles: files as
// bytes, and opening, creating and closing with every failure reported.
// (The catalogue's headers and host/files/filetype.h name some constants alike,
// so these tests do without storage_files.h.)
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "storage/files/blockfile.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/files/update_bracket.h"
#include "storage/files/open_files.h"

using HandleBytes = std::vector<uint8_t>;

inline HandleBytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return HandleBytes(std::istreambuf_iterator<char>(in), {});
}

// The bytes of a database file but its identity (header bytes 504-511),
// which every file made afresh draws anew: for comparing two files made
// the same way.
inline HandleBytes read_bytes_but_identity(const std::string& path) {
  HandleBytes b = read_bytes(path);
  if (b.size() >= 512) std::fill(b.begin() + 504, b.begin() + 512, 0);
  return b;
}

inline void write_bytes(const std::string& path, const HandleBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool file_exists(const std::string& path) {
  FsStat st;
  return !fs_posix()->stat(path, &st);
}

// A new, flushed, empty database file.
inline void make_empty_database(const std::string& path) {
  DatabaseFile* f = nullptr;
  Err e = blockfile_open(&f, path.c_str(), kKindDatabase, kTypeUnknown, false, true);
  ASSERT_FALSE(e) << e.text();
  e = blockfile_release(f, blockfile_flush(f, Err()));
  EXPECT_FALSE(e) << e.text();
}

// Opens (kind -1) or creates (a database kind) through a handle.
inline DatabaseHandle* open_handle(const std::string& path, int32_t kind = kKindAny) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, path.c_str(), kind);
  EXPECT_FALSE(e) << e.text();
  return h;
}

inline void close_handle(DatabaseHandle* h) {
  Err e = dbfile_close(h, Err());
  EXPECT_FALSE(e) << e.text();
}

// Flushes and closes.
inline void save_and_close(DatabaseHandle* h) {
  Err e = dbfile_close(h, dbfile_flush(h, Err()));
  EXPECT_FALSE(e) << e.text();
}

// A new database file of that version (any file there first removed), or
// null with the failure reported.
inline DatabaseHandle* new_database_of_version(const std::string& path, uint32_t version) {
  std::remove(path.c_str());
  DatabaseHandle* h = open_handle(path, kKindDatabase);
  if (!h) {
    ADD_FAILURE() << "cannot create " << path;
    return nullptr;
  }
  uint32_t old_version = 0;
  EXPECT_FALSE(blockfile_version(h->file, &old_version, version));
  return h;
}

// Writes the catalogue row of stored items in an update bracket of its own.
inline Err write_catalogue_row(DatabaseCatalogue* cat) {
  blockfile_begin_update();
  return blockfile_end_update(catalogue_write_query_row(cat, 0));
}
