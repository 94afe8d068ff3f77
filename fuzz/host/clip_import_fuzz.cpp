// Any bytes that another program puts on the clipboard are either stored in
// the paste buffer or refused with an error that leaves it as it was: the
// first byte picks the format (text, bitmap, typed data), the rest is the
// data.  A bitmap that is stored carries a file header whose pixel offset
// lies inside the file; typed data never gives more bytes than came.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/base/bytes.h"
#include "host/clipboard/clip_exchange.h"
#include "host/files/filetype.h"
#include "host/clipboard/pastebuf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int32_t kTypes[] = {kFileTypeText, kFileTypeBmp, kFileTypeDatabase};
  const int32_t type = kTypes[data[0] % 3];
  const std::vector<uint8_t> bytes(data + 1, data + size);

  if (pastebuf_set_from(-2, "before", 6)) __builtin_trap();
  Err e = clip_store_into_pastebuf(type, bytes);
  int32_t kind;
  FlexAnchor* anchor;
  long length;
  pastebuf_get(&kind, &anchor, &length);
  if (e) {
    if (!e.is_error() || kind != -2 || length != 6 || std::memcmp(anchor->bytes(), "before", 6) != 0)
      __builtin_trap();
  } else {
    if (kind != type || length > flex_size(anchor)) __builtin_trap();
    if (type == kFileTypeBmp) {
      if (length != static_cast<long>(bytes.size()) + 14) __builtin_trap();
      if (get_le32(anchor->bytes() + 10) > static_cast<uint32_t>(length)) __builtin_trap();
    }
    if (type == kFileTypeDatabase && length > static_cast<long>(bytes.size()) - 4) __builtin_trap();
    if (type == kFileTypeText && length > static_cast<long>(bytes.size())) __builtin_trap();
  }
  pastebuf_free_all();
  return 0;
}
