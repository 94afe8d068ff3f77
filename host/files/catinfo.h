// Catalogue information of a file: the five words that describe a file as
// the rest of the program sees it, whatever the host keeps.
//
//   object_type  0 not found, 1 file, 2 directory
//   load         0xFFF00000 | (file type << 8) | bits 32-39 of its time stamp
//   exec         bits 0-31 of its time stamp (centiseconds since 1900)
//   length       the low 32 bits of its size in bytes
//   attributes   0x33 for a writable file (owner and public read and write),
//                0x19 for a read-only one (owner read, locked, public read)
#pragma once

#include <cstdint>

struct CatInfo {
  uint32_t object_type = 0;
  uint32_t load = 0;
  uint32_t exec = 0;
  uint32_t length = 0;
  uint32_t attributes = 0;
};

inline constexpr uint32_t kObjectNotFound = 0;
inline constexpr uint32_t kObjectFile = 1;
inline constexpr uint32_t kObjectDirectory = 2;

inline constexpr uint32_t kAttrWritable = 0x33;
inline constexpr uint32_t kAttrReadOnly = 0x19;
inline constexpr uint32_t kAttrLocked = 0x08;

// The file type held in bits 8-19 of a load word.
inline int load_word_type(uint32_t load) { return static_cast<int>((load >> 8) & 0xFFF); }
