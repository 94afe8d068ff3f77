/*
 * Recognises, checks and wraps metafile bytes without drawing them. The two check functions walk
 * from record to record until an end record and give the same error for a bad header, a bad size
 * or data that runs out first. The extent and box readers test just the header, so they answer
 * even for pictures the walk would refuse. Values are read through the little-endian helpers, and
 * nothing is kept between calls.
 */
#include "render/metafiles/metafile_header.h"

#include <algorithm>
#include <cstring>

#include "host/base/bytes.h"

namespace {

constexpr uint32_t kEmfHeader = 1, kEmfEof = 14;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kEmfMinHeader = 88;
constexpr uint32_t kWmfHeaderSize = 18;

Err damaged() { return err_make(1, "BadEmf"); }

int32_t saturate(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

void wmf_placeable_header(const int16_t box[4], uint8_t out[kPlaceableHeaderSize]) {
  std::memset(out, 0, kPlaceableHeaderSize);
  put_le32(out, kPlaceableKey);
  for (int i = 0; i < 4; ++i) put_le16(out + 6 + 2 * i, uint16_t(box[i]));
  put_le16(out + 14, kPlaceableUnitsPerInch);
  // Reserved (16..19) and the checksum (20..21) stay 0.
}

WmfExtents wmf_extents(const uint8_t* bytes, uint32_t length) {
  WmfExtents e;
  if (!bytes || length < uint32_t(kPlaceableHeaderSize) || get_le32(bytes) != kPlaceableKey) return e;
  e.skip = kPlaceableHeaderSize;
  const int32_t left = int16_t(get_le16(bytes + 6)), top = int16_t(get_le16(bytes + 8));
  const int32_t right = int16_t(get_le16(bytes + 10)), bottom = int16_t(get_le16(bytes + 12));
  const int32_t per_inch = get_le16(bytes + 14);
  if (per_inch == 0) return e;
  // Widened to 64 bits before the division, which drops the fraction: a box 1440 wide at 1440
  // units per inch gives 1440 * 3000 / 1440 = 3000, and a box with right below left gives a
  // negative extent.
  e.x = int32_t((right - left) * int64_t(kMetafileDefaultExtent) / per_inch);
  e.y = int32_t((bottom - top) * int64_t(kMetafileDefaultExtent) / per_inch);
  return e;
}

Err emf_check(const uint8_t* p, uint32_t length) {
  if (!p || length < kEmfMinHeader || get_le32(p) != kEmfHeader || get_le32(p + 40) != kEmfSignature)
    return damaged();
  for (uint32_t at = 0; at + 8 <= length;) {
    const uint32_t type = get_le32(p + at), size = get_le32(p + at + 4);
    // Since size never exceeds length - at, at never passes length and that subtraction cannot
    // wrap; the minimum of 8 also keeps the walk moving.
    if (size < 8 || size % 4 || size > length - at) return damaged();
    if (at == 0 && size < kEmfMinHeader) return damaged();
    if (type == kEmfEof) return Err();
    at += size;
  }
  return damaged();
}

Err wmf_check(const uint8_t* p, uint32_t length) {
  if (p && length >= uint32_t(kPlaceableHeaderSize) && get_le32(p) == kPlaceableKey) {
    p += kPlaceableHeaderSize;
    length -= kPlaceableHeaderSize;
  }
  if (!p || length < kWmfHeaderSize || get_le16(p + 2) != 9) return damaged();
  for (uint32_t at = kWmfHeaderSize; at + 6 <= length;) {
    // Sizes count 16-bit words. Doubled in 32 bits, 0x80000003 words would wrap to 6 bytes and
    // pass as the smallest record.
    const uint64_t size = uint64_t(get_le32(p + at)) * 2;
    const uint16_t function = get_le16(p + at + 4);
    if (size < 6 || size > length - at) return damaged();
    if (function == 0) return Err();
    at += uint32_t(size);
  }
  return damaged();
}

void emf_draw_box(const uint8_t* p, uint32_t length, int32_t box[4]) {
  box[0] = box[1] = box[2] = box[3] = 0;
  if (!p || length < kEmfMinHeader || get_le32(p) != kEmfHeader || get_le32(p + 40) != kEmfSignature) return;
  const int64_t left = get_le32s(p + 8), top = get_le32s(p + 12);
  const int64_t right = get_le32s(p + 16), bottom = get_le32s(p + 20);
  box[0] = saturate(left * 512);
  // The y axis turns over, so bottom gives the lower edge: top 10 and bottom 20 become y0 = -10240
  // and y1 = -5120.
  box[1] = saturate(-bottom * 512);
  box[2] = saturate(right * 512);
  box[3] = saturate(-top * 512);
}

Err metafile_file_bytes(uint32_t kind, const std::vector<uint8_t>& bits, const int16_t box[4],
                        std::vector<uint8_t>* out) {
  out->clear();
  if (bits.empty()) return err_make(1, "ErMfEmpty");
  switch (kind) {
    case kMetafileEnhanced:
    case kMetafileWindows:
      *out = bits;
      return Err();
    case kMetafilePlaceable: {
      out->resize(kPlaceableHeaderSize);
      wmf_placeable_header(box, out->data());
      out->insert(out->end(), bits.begin(), bits.end());
      return Err();
    }
    default:
      return err_make(1, "BadEmf");
  }
}
