// Any bytes taken as a graphic library give its index and graphics, or an
// error, without a read outside the file: the reader traps on any request
// that leaves it, so an unchecked offset or count is found at once.
#include <cstdint>
#include <cstring>
#include <string>

#include "host/base/bytes.h"
#include "host/files/graphic_library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const LibraryReader read = [&](void* buffer, uint32_t count, uint64_t offset) -> Err {
    if (offset > size || count > size - offset) __builtin_trap();
    std::memcpy(buffer, data + offset, count);
    return Err();
  };
  FlexAnchor index;
  uint32_t length = 0;
  Err e = graphic_library_load_index("fuzz", size, read, &index, &length);
  if (e) {
    if (!e.is_error()) __builtin_trap();
    return 0;
  }
  if (length % kGraphicIndexEntryBytes != 0 || kGraphicLibraryHeaderBytes + uint64_t{length} > size)
    __builtin_trap();
  const auto* entries = reinterpret_cast<const uint8_t*>(index.bytes());
  // Ask for the first few graphics by their own names, and for one that is
  // not there.
  for (uint32_t at = 0; at <= length && at <= 4 * kGraphicIndexEntryBytes; at += kGraphicIndexEntryBytes) {
    std::string key = "\x01missing";
    if (at < length)
      key.assign(reinterpret_cast<const char*>(entries + at),
                 strnlen(reinterpret_cast<const char*>(entries + at), kGraphicNameBytes));
    FlexAnchor graphic;
    int type = 0;
    uint32_t graphic_length = 0;
    Err g = graphic_library_load_graphic("fuzz", size, entries, length, key.c_str(), read, &graphic, &type,
                                         &graphic_length);
    if (g && !g.is_error()) __builtin_trap();
    if (!g && (flex_size(&graphic) != static_cast<long>(graphic_length) || graphic_length > size + 16))
      __builtin_trap();
    flex_free(&graphic).ignore();
  }
  flex_free(&index).ignore();
  return 0;
}
