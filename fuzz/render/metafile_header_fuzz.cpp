// Metafile bytes of any kind (enhanced, Windows, placeable) through the
// record checks, the extents and the Draw box: nothing outside the bytes is
// read, and what the checks accept walks to an end record inside them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/base/bytes.h"
#include "render/metafiles/metafile_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input, so that a read past it is seen.
  std::vector<uint8_t> bytes(data, data + size);
  const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
  const uint32_t length = uint32_t(bytes.size());
  if (emf_check(p, length).ok()) {
    size_t at = 0;
    for (;;) {
      if (at + 8 > bytes.size()) __builtin_trap();
      const uint32_t record = get_le32(p + at + 4);
      if (get_le32(p + at) == 14) break;
      at += record;
    }
  }
  wmf_check(p, length).ignore();
  const WmfExtents e = wmf_extents(p, length);
  if (e.skip > length) __builtin_trap();
  int32_t box[4];
  emf_draw_box(p, length, box);
  if (length >= 8) {
    int16_t header_box[4];
    for (int i = 0; i < 4; ++i) header_box[i] = int16_t(get_le16(p + 2 * i));
    std::vector<uint8_t> out;
    if (metafile_file_bytes(kMetafilePlaceable, bytes, header_box, &out).ok()) {
      const WmfExtents placed = wmf_extents(out.data(), uint32_t(out.size()));
      if (placed.skip != 22) __builtin_trap();
    }
  }
  return 0;
}
