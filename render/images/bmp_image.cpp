/*
 * Turns a BMP held in memory into one 32-bit word a pixel, or answers just its size. Both entry
 * points start with read_header, which checks that the header fields lie inside the bytes and
 * gathers them into a Header. bmp_decode then checks depth, compression and the room for the rows
 * before it allocates. Its pixel loop makes no bounds tests of its own, so those checks must stay
 * ahead of it.
 */
#include "render/images/bmp_image.h"

#include <cstdlib>
#include <new>

#include "host/base/bytes.h"

namespace {

constexpr size_t kInfo = 14;

Err bad() { return err_make(1, "BadBmp"); }

// The sides are 64-bit so that a height of -2^31 can be made positive and width times height
// cannot overflow. Offsets count from the start of the file.
struct Header {
  int64_t width = 0, height = 0;
  uint32_t bpp = 0, compression = 0, colours = 0, rows_at = 0;
  uint32_t header_size = 0;
  size_t palette_at = 0, entry_size = 4;
  uint32_t masks[3] = {};
};

bool read_header(const uint8_t* bmp, size_t size, Header* h) {
  if (!bmp || size < kInfo + 12 || bmp[0] != 'B' || bmp[1] != 'M') return false;
  h->rows_at = get_le32(bmp + 10);
  h->header_size = get_le32(bmp + kInfo);
  if (h->header_size == 12) {
    h->width = get_le16(bmp + 18);
    h->height = static_cast<int16_t>(get_le16(bmp + 20));
    h->bpp = get_le16(bmp + 24);
    h->entry_size = 3;
  } else {
    // Sixteen bytes are the least that reach the bit count (14 + 16 = 30). The later fields are
    // read only from headers long enough to hold them and are 0 otherwise.
    if (h->header_size < 16 || h->header_size > 124 || size < kInfo + h->header_size) return false;
    h->width = get_le32s(bmp + 18);
    h->height = get_le32s(bmp + 22);
    h->bpp = get_le16(bmp + 28);
    h->compression = h->header_size >= 20 ? get_le32(bmp + 30) : 0;
    h->colours = h->header_size >= 36 ? get_le32(bmp + 46) : 0;
  }
  h->palette_at = kInfo + h->header_size;
  if (h->compression == 3) {
    // Masks follow a 40-byte header and stand inside larger ones at the
    // same place.
    if (size < kInfo + 40 + 12) return false;
    for (int i = 0; i < 3; ++i) h->masks[i] = get_le32(bmp + kInfo + 40 + 4 * i);
    if (h->header_size == 40) h->palette_at += 12;
  }
  return true;
}

// Where the highest set bit of a mask lies and how many bits it has.
void mask_shape(uint32_t mask, int* shift, int* bits) {
  *shift = 0;
  *bits = 0;
  // An empty mask keeps 0 bits, which scale_to_8 turns into 0. Otherwise the shift stops at the
  // lowest set bit and the run is counted from there: 0x03E0 gives shift 5 and 5 bits.
  if (!mask) return;
  while (!((mask >> *shift) & 1)) ++*shift;
  while (*shift + *bits < 32 && ((mask >> (*shift + *bits)) & 1)) ++*bits;
}

// A component of `bits` bits widened to 8 by repeating its bits (31 of 5
// bits is 255), as BMP readers do.
uint32_t scale_to_8(uint32_t v, int bits) {
  if (bits <= 0) return 0;
  if (bits >= 8) return v >> (bits - 8);
  uint32_t out = 0;
  // For v = 16 of 5 bits, two rounds give 528 in 10 bits; dropping the lowest 2 leaves 132.
  for (int have = 0; have < 8; have += bits) out = (out << bits) | v;
  const int total = ((8 + bits - 1) / bits) * bits;
  return out >> (total - 8);
}

}  // namespace

bool bmp_read_size(const uint8_t* bmp, size_t size, int32_t* width, int32_t* height) {
  Header h;
  // Depth, pixel count and rows are not checked here, so a size can be answered for an image that
  // bmp_decode refuses.
  if (!read_header(bmp, size, &h) || h.width < 0 || h.width > 0x7FFFFFFF) return false;
  *width = static_cast<int32_t>(h.width);
  *height = static_cast<int32_t>(std::llabs(h.height) > 0x7FFFFFFF ? 0x7FFFFFFF : std::llabs(h.height));
  return true;
}

Err bmp_decode(const uint8_t* bmp, size_t size, BmpPixels* out) {
  Header h;
  if (!read_header(bmp, size, &h)) return bad();
  const int64_t rows = std::llabs(h.height);
  if (h.width < 1 || rows < 1 || h.width * rows > kBmpMaxPixels) return bad();
  const bool paletted = h.bpp == 1 || h.bpp == 4 || h.bpp == 8;
  if (!(paletted || h.bpp == 16 || h.bpp == 24 || h.bpp == 32)) return bad();
  if (!(h.compression == 0 || (h.compression == 3 && (h.bpp == 16 || h.bpp == 32)))) return bad();
  uint32_t palette[256] = {};
  if (paletted) {
    const uint32_t max = 1u << h.bpp;
    const uint32_t n = h.colours == 0 || h.colours > max ? max : h.colours;
    // A colour table cut short by the rows is read as far as it goes.
    for (uint32_t i = 0; i < n; ++i) {
      const size_t at = h.palette_at + size_t{i} * h.entry_size;
      if (at + 3 > size) break;
      palette[i] = 0xFF000000u | (uint32_t{bmp[at + 2]} << 16) | (uint32_t{bmp[at + 1]} << 8) | bmp[at];
    }
  }
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (h.bpp == 32) {
    masks[0] = 0xFF0000;
    masks[1] = 0xFF00;
    masks[2] = 0xFF;
  }
  if (h.compression == 3)
    for (int i = 0; i < 3; ++i) masks[i] = h.masks[i];
  int shift[3], bits[3];
  for (int i = 0; i < 3; ++i) mask_shape(masks[i], &shift[i], &bits[i]);

  // Three pixels of 24 bits are 72 bits, which round up to 3 words, so 12 bytes a row.
  const uint64_t row_bytes = ((uint64_t(h.width) * h.bpp + 31) / 32) * 4;
  // Testing rows_at first keeps the subtraction from wrapping round.
  if (h.rows_at > size || row_bytes * uint64_t(rows) > size - h.rows_at) return bad();
  try {
    out->argb.assign(static_cast<size_t>(h.width * rows), 0);
  } catch (const std::bad_alloc&) {
    return err_make(1, "ErrNoMem");
  }
  out->width = static_cast<int32_t>(h.width);
  out->height = static_cast<int32_t>(rows);
  for (int64_t y = 0; y < rows; ++y) {
    // With 3 rows and a positive height, output row 0 comes from file row 2.
    const int64_t file_row = h.height > 0 ? rows - 1 - y : y;
    const uint8_t* row = bmp + h.rows_at + uint64_t(file_row) * row_bytes;
    uint32_t* dst = out->argb.data() + y * h.width;
    for (int64_t x = 0; x < h.width; ++x) {
      uint32_t v = 0;
      switch (h.bpp) {
        // The leftmost pixel has the highest bits: x = 10 takes bit 5 of byte 1.
        case 1: v = palette[(row[x / 8] >> (7 - x % 8)) & 1]; break;
        case 4: v = palette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 15]; break;
        case 8: v = palette[row[x]]; break;
        case 24:
          v = 0xFF000000u | (uint32_t{row[3 * x + 2]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x];
          break;
        default: {
          // Only 16 and 32 bits reach this case, as other depths were refused above.
          const uint32_t raw = h.bpp == 16 ? get_le16(row + 2 * x) : get_le32(row + 4 * x);
          uint32_t c[3];
          for (int i = 0; i < 3; ++i) c[i] = scale_to_8((raw & masks[i]) >> shift[i], bits[i]);
          v = 0xFF000000u | (c[0] << 16) | (c[1] << 8) | c[2];
          break;
        }
      }
      dst[x] = v;
    }
  }
  return Err();
}
