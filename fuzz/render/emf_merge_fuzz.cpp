// The metafile join and the Draw file box on any bytes: the data is split
// into two pictures (each also tried as a Windows metafile); the join reads
// nothing outside them, and what it makes joins again to a file whose header
// counts its records and bytes.  The box pass runs from any start.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/base/bytes.h"
#include "render/drawfiles/drawfile_bbox.h"
#include "render/metafiles/emf_merge.h"

namespace {

// Walks the records of a joined picture: each whole, the count and size as
// the header says, the last an end record.
void check_joined(const std::vector<uint8_t>& m) {
  if (m.size() < 108 || get_le32(m.data() + 48) != m.size()) __builtin_trap();
  uint32_t records = 0, last = 0;
  for (size_t at = 0; at < m.size();) {
    const uint32_t size = get_le32(m.data() + at + 4);
    if (size < 8 || size % 4 || size > m.size() - at) __builtin_trap();
    last = get_le32(m.data() + at);
    ++records;
    at += size;
  }
  if (records != get_le32(m.data() + 52) || last != 14) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  const size_t cut = data[0] * (size - 2) / 255 + 1;
  const uint8_t flags = data[size - 1];
  // Each half in its own allocation so that any read past it is caught.
  const std::vector<uint8_t> a(data + 1, data + cut), b(data + cut, data + size - 1);
  std::vector<uint8_t> m;
  if (!emf_join(a.data(), a.size(), flags & 1, b.data(), b.size(), flags & 2, &m)) {
    check_joined(m);
    // Joined with itself it is refused only when the object slots of both
    // would not fit the header's 16-bit handle count.
    const uint32_t slots = (m[56] | (m[57] << 8)) - 1u;
    std::vector<uint8_t> again;
    if (!emf_join(m.data(), m.size(), true, m.data(), m.size(), true, &again))
      check_joined(again);
    else if (2 * slots + 1 <= 0xFFFF)
      __builtin_trap();
  }
  EmfPicture* picture = nullptr;
  if (!emf_merge(b.data(), b.size(), flags & 4, a.data(), a.size(), 1, &picture)) {
    uint32_t bits = 0;
    if (emf_get_bits(picture, &bits, nullptr)) __builtin_trap();
    std::vector<uint8_t> out(bits);
    if (emf_get_bits(picture, &bits, out.data())) __builtin_trap();
    emf_delete(picture);
    check_joined(out);
  } else if (picture) {
    __builtin_trap();
  }

  std::vector<uint8_t> draw(data + 1, data + size - 1);
  const uint32_t n = static_cast<uint32_t>(draw.size());
  drawfile_bbox(draw.data(), n, 0, n);
  drawfile_bbox(draw.data(), n, static_cast<uint32_t>(cut), n);
  return 0;
}
