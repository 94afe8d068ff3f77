/*
 * Finds the pixels by adding up the sizes of what precedes them, then writes that offset into a
 * new file header. A field is read only once the checks show that it lies inside the information
 * header, and the header inside the data.
 */
#include "platform/dib_header.h"

namespace {

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr uint32_t kCoreHeader = 12, kInfoHeader = 40;
constexpr uint32_t kBitFields = 3, kAlphaBitFields = 6;

}  // namespace

bool dib_pixel_offset(const uint8_t* dib, size_t size, uint32_t* offset_out) {
  if (size < 4) return false;
  const uint32_t header = le32(dib);
  if (header < kCoreHeader || header > size) return false;
  // Sizes 13 to 15 would end before or within the bit count at bytes 14 and 15.
  if (header > kCoreHeader && header < 16) return false;

  // 64 bits wide: a large colours-used count times 4 would wrap in 32 bits and could pass the
  // check against the size.
  uint64_t entries = 0, entry_size = 4, masks = 0;
  if (header == kCoreHeader) {
    const uint32_t bits = le16(dib + 10);
    entry_size = 3;
    if (bits >= 1 && bits <= 8) entries = 1u << bits;
  } else {
    const uint32_t bits = le16(dib + 14);
    const uint32_t compression = header >= 20 ? le32(dib + 16) : 0;
    const uint32_t used = header >= 36 ? le32(dib + 32) : 0;
    if (used != 0)
      entries = used;
    else if (bits >= 1 && bits <= 8)
      entries = 1u << bits;
    // Only the 40-byte header keeps its masks outside itself.  An ordinary
    // 24- or 32-bit bitmap has none: counting them would shift its pixels.
    if (header == kInfoHeader && compression == kBitFields) masks = 12;
    if (header == kInfoHeader && compression == kAlphaBitFields) masks = 16;
  }
  // An 8-bit bitmap with a 40-byte header and no colours-used count gives 14 + 40 + 0 + 256 * 4 =
  // 1078.
  const uint64_t offset = kBmpFileHeaderSize + header + masks + entries * entry_size;
  if (offset > kBmpFileHeaderSize + static_cast<uint64_t>(size)) return false;
  *offset_out = static_cast<uint32_t>(offset);
  return true;
}

bool dib_file_header(const uint8_t* dib, size_t size, uint8_t header_out[kBmpFileHeaderSize]) {
  uint32_t offset;
  // The size is tested first so that the file size fits its 32-bit field; failing here leaves
  // header_out untouched.
  if (size > 0xFFFFFFFFu - kBmpFileHeaderSize || !dib_pixel_offset(dib, size, &offset)) return false;
  header_out[0] = 'B';
  header_out[1] = 'M';
  put32(header_out + 2, static_cast<uint32_t>(size + kBmpFileHeaderSize));
  put16(header_out + 6, 0);
  put16(header_out + 8, 0);
  put32(header_out + 10, offset);
  return true;
}
