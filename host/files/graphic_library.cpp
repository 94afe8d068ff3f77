/*
 * Fetches the index of a library, then single graphics from it, through a reader callback that
 * hides the file handle. The caller keeps the index from the first function and passes its bytes
 * back with a key to the second. Both check the sizes given in the file before allocating, fill a
 * local block, and move it to the caller's anchor once the read has succeeded.
 */
#include "host/files/graphic_library.h"

#include <cstring>

#include "host/base/bytes.h"
#include "host/files/filetype.h"

namespace {

Err damaged(const char* library) { return err_make(1, "BadLibGr", library); }

// True when the entry's name, within its 32 bytes, is the key.
bool name_is(const uint8_t* entry, const char* key) {
  // strnlen stops at 32 bytes because a name that fills the field has no NUL. A longer key can't
  // match, as name_length is at most 32.
  const size_t key_length = std::strlen(key);
  const size_t name_length = strnlen(reinterpret_cast<const char*>(entry), kGraphicNameBytes);
  return key_length == name_length && std::memcmp(entry, key, name_length) == 0;
}

}  // namespace

Err graphic_library_load_index(const char* library, uint64_t file_size, const LibraryReader& read,
                               FlexAnchor* index, uint32_t* length_out) {
  // Must come before the unsigned subtraction below, which would wrap for a file under 12 bytes. A
  // file of 100 bytes leaves 88, so two entries at most.
  if (file_size < kGraphicLibraryHeaderBytes) return damaged(library);
  uint8_t header[kGraphicLibraryHeaderBytes];
  QB_TRY(read(header, sizeof header, 0));
  const uint32_t count = get_le32(header + 4);
  // Every entry must lie inside the file, which also bounds the block.
  if (count > (file_size - kGraphicLibraryHeaderBytes) / kGraphicIndexEntryBytes) return damaged(library);
  const uint32_t length = count * kGraphicIndexEntryBytes;
  FlexAnchor block;
  QB_TRY(flex_alloc(length, &block));
  if (length > 0) {
    if (Err e = read(block.bytes(), length, kGraphicLibraryHeaderBytes)) return flex_free_pass(&block, e);
  }
  flex_move(index, &block);
  *length_out = length;
  return Err();
}

Err graphic_library_load_graphic(const char* library, uint64_t file_size, const uint8_t* index,
                                 uint32_t index_length, const char* key, const LibraryReader& read,
                                 FlexAnchor* data, int* type_out, uint32_t* length_out) {
  const uint8_t* found = nullptr;
  // The first match wins when names repeat.
  for (uint32_t at = 0; at + kGraphicIndexEntryBytes <= index_length; at += kGraphicIndexEntryBytes) {
    if (name_is(index + at, key)) {
      found = index + at;
      break;
    }
  }
  if (!found) return err_make(1, "NoKeyGr", key);
  const uint32_t kind = get_le32(found + 32);
  const uint32_t offset = get_le32(found + 36);
  const uint32_t length = get_le32(found + 40);
  if (kind != kGraphicKindSprite && kind != kGraphicKindDraw) return err_make(1, "BadKeyGr");
  // Summed in 64 bits: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32 bits and pass.
  if (uint64_t{offset} + length > file_size) return damaged(library);
  if (kind == kGraphicKindSprite && length < kGraphicMinSpriteBytes) return damaged(library);

  // A sprite becomes a one-sprite area: count, offset of the sprite, offset
  // of the free space, then the sprite with its offset-to-next word back.
  const uint32_t head = kind == kGraphicKindSprite ? 16 : 0;
  const uint64_t total = uint64_t{head} + length;
  if (total > 0x7FFFFFFF) return damaged(library);
  FlexAnchor block;
  QB_TRY(flex_alloc(static_cast<long>(total), &block));
  auto* bytes = reinterpret_cast<uint8_t*>(block.bytes());
  if (head) {
    // The offsets count from an area in memory, whose leading size word isn't in this block, so
    // they lie 4 above the place here. Length 40 gives 56 bytes starting with 1, 16, 60, 44: the
    // sprite begins at block byte 12 and ends at 16 + 44 = 60.
    put_le32(bytes, 1);
    put_le32(bytes + 4, 16);
    put_le32(bytes + 8, length + 20);
    put_le32(bytes + 12, length + 4);
  }
  if (length > 0) {
    if (Err e = read(bytes + head, length, offset)) return flex_free_pass(&block, e);
  }
  flex_move(data, &block);
  *type_out = kind == kGraphicKindSprite ? kFileTypeSprite : kFileTypeDraw;
  *length_out = static_cast<uint32_t>(total);
  return Err();
}
