// RISCOS.EA: the file in a directory that keeps the RISC OS information of
// the files in it that the host cannot keep (file type, time stamp,
// attributes).
//
// Format: a plain sequence of 28-byte records, no header, little-endian:
//   offset  0, 16 bytes: leaf name of the file, upper case, NUL-padded;
//                        leaves of 16 characters or more are never recorded
//   offset 16, 4 bytes:  load word (file type in bits 8-19, time stamp high
//                        byte in bits 0-7)
//   offset 20, 4 bytes:  exec word (time stamp low word)
//   offset 24, 4 bytes:  attributes
// A record is found by comparing leaf names without regard to case; the
// first match counts.  New records go at the end.  Bytes after the last
// whole record are not a record and are never read as one.
//
// The file is named "RISCOS.EA"; on a host whose names are case-sensitive
// any spelling of that name in the directory is the directory's table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kEaRecordSize = 28;
inline constexpr size_t kEaNameSize = 16;
inline constexpr const char* kEaLeaf = "RISCOS.EA";

struct EaRecord {
  uint32_t load = 0;
  uint32_t exec = 0;
  uint32_t attributes = 0;
};

// The path of the RISCOS.EA of the directory that holds `path`: the leaf
// replaced by the table's name as it is spelt in that directory, or by
// "RISCOS.EA" when the directory has none.
std::string ea_path_for(const std::string& path);

// True when `leaf` can have a record (shorter than 16 characters).
bool ea_leaf_recordable(const std::string& leaf);

// The offset of the first record of `leaf` in `table`, or -1.
long ea_find(const std::string& table, const std::string& leaf);

EaRecord ea_get(const std::string& table, size_t offset);
void ea_put(std::string* table, size_t offset, const EaRecord& record);
// Appends a record of `leaf` (stored in upper case) after the last whole
// record, dropping any stray bytes after it; returns its offset.
size_t ea_append(std::string* table, const std::string& leaf, const EaRecord& record);

// Reads the whole table of the directory that holds `path` into `table`.
// Returns false when there is none or it cannot be read.
bool ea_read_for(const std::string& path, std::string* table);
