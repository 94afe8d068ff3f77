// The file header built for a bitmap: the pixel offset for every kind of
// information header, and damaged headers refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/dib_header.h"

namespace QB_FILE_NS {

// Little-endian whatever the host's byte order, keeping the low 16 bits of v. The caller must see
// that at + 1 lies inside the vector.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// The top byte is widened before its shift, because a value of 128 or more shifted by 24 would not
// fit a signed int.
uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// A bitmap with the given information header, followed by `rest` bytes
// (room for masks, colours and pixels).
std::vector<uint8_t> dib(uint32_t header, uint32_t bits, uint32_t compression, uint32_t used, size_t rest) {
  std::vector<uint8_t> b(header + rest, 0);
  put32(b, 0, header);
  // The 12-byte header holds width and height in 16 bits each, so planes and bit count sit at 8
  // and 10 instead of 12 and 14.
  if (header == 12) {
    put16(b, 4, 2);
    put16(b, 6, 2);
    put16(b, 8, 1);
    put16(b, 10, bits);
    return b;
  }
  put32(b, 4, 2);
  put32(b, 8, 2);
  put16(b, 12, 1);
  put16(b, 14, bits);
  // A field is written only if the header reaches its end: compression fills bytes 16 to 19, the
  // colour count 32 to 35. In a 16-byte header the write would land in the colour table.
  if (header >= 20) put32(b, 16, compression);
  if (header >= 36) put32(b, 32, used);
  return b;
}

constexpr uint32_t kRgb = 0, kBitFields = 3, kJpeg = 4, kAlphaBitFields = 6;


// Each expected offset is 14 for the file header, then the information header, then masks or
// colours. With 16 colours used, for example, it is 54 + 16 * 4 = 118.
TEST(DibHeader, PixelOffsetForEveryKindOfHeader) {
  struct Case {
    const char* what;
    uint32_t header, bits, compression, used;
    uint32_t offset;
  } cases[] = {
      {"core, 8 bits: 3-byte colours", 12, 8, kRgb, 0, 14 + 12 + 256 * 3},
      {"core, 24 bits", 12, 24, kRgb, 0, 14 + 12},
      {"info, 1 bit", 40, 1, kRgb, 0, 54 + 8},
      {"info, 4 bits", 40, 4, kRgb, 0, 54 + 64},
      {"info, 8 bits, colours used 0", 40, 8, kRgb, 0, 54 + 1024},
      {"info, 8 bits, 16 colours used", 40, 8, kRgb, 16, 54 + 64},
      {"info, 24 bits: no masks", 40, 24, kRgb, 0, 54},
      {"info, 32 bits: no masks", 40, 32, kRgb, 0, 54},
      {"info, 24 bits with a colour table", 40, 24, kRgb, 2, 54 + 8},
      {"info, 16-bit bit fields: 3 masks", 40, 16, kBitFields, 0, 54 + 12},
      {"info, 32-bit bit fields: 3 masks", 40, 32, kBitFields, 0, 54 + 12},
      {"info, bit fields with alpha: 4 masks", 40, 32, kAlphaBitFields, 0, 54 + 16},
      {"info, JPEG inside: no bit count, no table", 40, 0, kJpeg, 0, 54},
      {"52-byte header: masks inside", 52, 16, kBitFields, 0, 14 + 52},
      {"56-byte header: masks inside", 56, 32, kBitFields, 0, 14 + 56},
      {"short extended header, 8 bits", 16, 8, kRgb, 0, 14 + 16 + 1024},
      {"64-byte header, 8 bits", 64, 8, kRgb, 0, 14 + 64 + 1024},
      {"108-byte header, bit fields", 108, 32, kBitFields, 0, 14 + 108},
      {"124-byte header, 24 bits", 124, 24, kRgb, 0, 14 + 124},
      {"124-byte header, 8 bits", 124, 8, kRgb, 0, 14 + 124 + 1024},
  };
  for (const Case& c : cases) {
    // The largest table takes 1024 bytes, so 1100 leaves room in every case and none is refused
    // for being short.
    const std::vector<uint8_t> b = dib(c.header, c.bits, c.compression, c.used, 1100);
    uint32_t offset = 0;
    ASSERT_TRUE(dib_pixel_offset(b.data(), b.size(), &offset)) << c.what;
    EXPECT_EQ(offset, c.offset) << c.what;
  }
}

TEST(DibHeader, FileHeaderFields) {
  const std::vector<uint8_t> b = dib(40, 8, kRgb, 0, 1024 + 4);
  uint8_t header[kBmpFileHeaderSize];
  ASSERT_TRUE(dib_file_header(b.data(), b.size(), header));
  EXPECT_EQ(header[0], 'B');
  EXPECT_EQ(header[1], 'M');
  // The bitmap is 40 + 1024 + 4 = 1068 bytes, so the file size field reads 1082.
  EXPECT_EQ(get32(header + 2), b.size() + 14);
  EXPECT_EQ(get32(header + 6), 0u);
  EXPECT_EQ(get32(header + 10), 54u + 1024u);
}

TEST(DibHeader, DamagedHeadersAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"nothing", {}},
      {"three bytes", {40, 0, 0}},
      {"header size 0", dib(40, 24, kRgb, 0, 8)},
      {"header size 11", dib(40, 24, kRgb, 0, 8)},
      {"header size 13", dib(40, 24, kRgb, 0, 8)},
      {"header longer than the data", dib(40, 24, kRgb, 0, 0)},
      {"colours used beyond belief", dib(40, 8, kRgb, 0xFFFFFFFF, 64)},
      {"colour table cut short", dib(40, 8, kRgb, 0, 1000)},
      {"core colour table cut short", dib(12, 8, kRgb, 0, 700)},
  };
  // These three start from a sound 40-byte header and are patched afterwards, because dib() sizes
  // its vector from the header and would write past the end for a size of 0. The indexes follow
  // the order of the table above, so a case inserted before them moves them.
  put32(cases[2].bytes, 0, 0);
  put32(cases[3].bytes, 0, 11);
  put32(cases[4].bytes, 0, 13);
  // Leaves 30 bytes under a header that says it is 40 long.
  cases[5].bytes.resize(30);
  for (const Case& c : cases) {
    uint32_t offset = 0;
    // Zeroed so that the last check can show that a refused call wrote no "B".
    uint8_t header[kBmpFileHeaderSize] = {};
    // For the empty case the size is 0 and data() may be null.
    EXPECT_FALSE(dib_pixel_offset(c.bytes.data(), c.bytes.size(), &offset)) << c.what;
    EXPECT_FALSE(dib_file_header(c.bytes.data(), c.bytes.size(), header)) << c.what;
    EXPECT_EQ(header[0], 0) << c.what;
  }
}

}  // namespace QB_FILE_NS
