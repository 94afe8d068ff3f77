// Graphic library files: many sprites and Draw pictures in one file, found
// by the name of each graphic (its key).
//
// File layout (little-endian words):
//   0   word  not read
//   4   u32   number of index entries N
//   8   word  not read
//   12  N index entries of 44 bytes:
//         0-31   the graphic's name, NUL-terminated unless it fills all 32
//                bytes; matched against the key exactly, case mattering
//         32-35  type: 2 sprite, 3 Draw picture
//         36-39  offset of the graphic in the file
//         40-43  its length
// A sprite is stored without the first word of its sprite block (the offset
// to the next sprite); it is given out as a sprite area of one sprite.
//
// Nothing in the file is trusted: the entry count is bounded by the file's
// size, and a graphic's offset and length must lie inside the file before a
// byte of it is read.  A library that breaks either gives "BadLibGr" and no
// read past the file.
#pragma once

#include <cstdint>
#include <functional>

#include "host/base/error.h"
#include "host/base/flex.h"

inline constexpr uint32_t kGraphicLibraryHeaderBytes = 12;
inline constexpr uint32_t kGraphicIndexEntryBytes = 44;
inline constexpr uint32_t kGraphicNameBytes = 32;
inline constexpr uint32_t kGraphicKindSprite = 2;
inline constexpr uint32_t kGraphicKindDraw = 3;
// A sprite block without its first word still has the rest of its header.
inline constexpr uint32_t kGraphicMinSpriteBytes = 40;
// The file type given to a library's index.
inline constexpr int kTypeGraphicIndex = 0xCE8;

// Reads exactly `count` bytes at `offset` of the library, or fails.
using LibraryReader = std::function<Err(void* buffer, uint32_t count, uint64_t offset)>;

// Reads the index of the library (named `library` in messages) of
// `file_size` bytes into `*index`: N entries of 44 bytes.
Err graphic_library_load_index(const char* library, uint64_t file_size, const LibraryReader& read,
                               FlexAnchor* index, uint32_t* length_out);

// Finds `key` in an index that graphic_library_load_index read and reads
// that graphic into `*data`: a sprite area of one sprite (type &FF9) or a
// Draw file (type &AFF).  "NoKeyGr" when no entry has the key, "BadKeyGr"
// for an entry of another type.  `*data` is left as it was on failure.
Err graphic_library_load_graphic(const char* library, uint64_t file_size, const uint8_t* index,
                                 uint32_t index_length, const char* key, const LibraryReader& read,
                                 FlexAnchor* data, int* type_out, uint32_t* length_out);
