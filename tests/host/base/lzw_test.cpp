#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/base/flex.h"
#include "host/base/lzw.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The fixture generator of tests/fixtures/make_lzw_fixtures.py, byte for byte.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : x_(seed) {}
  uint8_t draw() {
    x_ = (x_ * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return static_cast<uint8_t>((x_ >> 16) & 0xFF);
  }

 private:
  uint32_t x_;
};

Bytes words(uint32_t seed, size_t n) {
  static const char* const kWords[] = {
      "alpha ", "bravo ",   "charlie ", "delta ",  "echo ",    "foxtrot ", "golf ",   "hotel ",
      "india ", "juliet ",  "kilo ",    "lima ",   "mike ",    "november ", "oscar ",  "papa ",
      "quebec ", "romeo ",  "sierra ",  "tango ",  "uniform ", "victor ",  "whiskey ", "xray ",
      "yankee ", "zulu ",   "\n",       "0123 ",   "4567 ",    "89 "};
  Lcg g(seed);
  std::string out;
  while (out.size() < n) out += kWords[g.draw() % std::size(kWords)];
  out.resize(n);
  return bytes_of(out);
}

Bytes noise(uint32_t seed, size_t n) {
  Lcg g(seed);
  Bytes out(n);
  for (auto& b : out) b = g.draw();
  return out;
}

Bytes periodic(const Bytes& pattern, size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = pattern[i % pattern.size()];
  return out;
}

Bytes spoiled(const Bytes& pattern, uint32_t seed, size_t n) {
  Lcg g(seed);
  Bytes out;
  for (size_t i = 0; out.size() < n; ++i) out.push_back(g.draw() % 8 ? pattern[i % pattern.size()] : g.draw());
  return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes read_fixture(const std::string& name) {
  std::ifstream in(std::string(QB_TEST_FIXTURES) + "/lzw/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes compress(const Bytes& in) {
  long n = 0;
  EXPECT_FALSE(lzw_compress(in.data(), static_cast<long>(in.size()), nullptr, 0, nullptr, &n));
  Bytes out(static_cast<size_t>(n));
  long written = 0;
  EXPECT_FALSE(lzw_compress(in.data(), static_cast<long>(in.size()), out.data(), n, nullptr, &written));
  EXPECT_EQ(written, n) << "counting and writing disagree";
  return out;
}

Err decompress(const Bytes& z, long capacity, Bytes* out) {
  out->assign(static_cast<size_t>(capacity), 0xEE);
  long n = -1;
  Err e = lzw_decompress(z.data(), static_cast<long>(z.size()), out->data(), capacity, nullptr, &n);
  if (!e) out->resize(static_cast<size_t>(n));
  return e;
}

// Packs codes LSB first after the header.  Each inner list is one run of
// codes of one width; every run but the last is written out as whole
// groups, as the writer does at a width change or a clear.
Bytes pack(const std::vector<std::pair<int, std::vector<int>>>& runs) {
  Bytes out = {0x1F, 0x9D, 0x8C};
  for (size_t r = 0; r < runs.size(); ++r) {
    const auto& [width, codes] = runs[r];
    std::vector<uint8_t> bits;
    for (int c : codes)
      for (int i = 0; i < width; ++i) bits.push_back((c >> i) & 1);
    size_t group_bits = static_cast<size_t>(width) * 8;
    size_t total = r + 1 < runs.size() ? (bits.size() + group_bits - 1) / group_bits * group_bits
                                       : (bits.size() + 7) / 8 * 8;
    bits.resize(total, 0);
    for (size_t i = 0; i < bits.size(); i += 8) {
      uint8_t b = 0;
      for (int k = 0; k < 8; ++k) b |= static_cast<uint8_t>(bits[i + k] << k);
      out.push_back(b);
    }
  }
  return out;
}


TEST(Lzw, OneByteIsFiveBytes) {
  Bytes z = compress(bytes_of("A"));
  // The header, then the 9-bit code 0x41 padded to two bytes.
  EXPECT_EQ(z, (Bytes{0x1F, 0x9D, 0x8C, 0x41, 0x00}));
  EXPECT_EQ(lzw_workspace_size(true), 20288);
  EXPECT_EQ(lzw_workspace_size(false), 30020);
}

// Streams written by the classic `compress` tool with 12-bit codes: the
// decoder reads each back to its input, and for inputs that never fill the
// dictionary the encoder writes the very same bytes.
TEST(Lzw, StreamsOfTheCompressTool) {
  struct Case {
    const char* file;
    Bytes input;
    bool same_stream;
  } cases[] = {
      {"one.Z", bytes_of("A"), true},
      {"tobe.Z", bytes_of("TOBEORNOTTOBEORTOBEORNOT"), true},
      {"runs.Z", Bytes(3000, 'a'), true},
      {"words.Z", words(1, 6000), true},
      // Fills the dictionary and clears it; where the two coders clear may
      // differ, what they decode to may not.
      {"clear.Z", periodic(noise(5, 64), 100000) + spoiled(noise(5, 64), 6, 11000) + words(4, 500), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Bytes z = read_fixture(c.file);
    ASSERT_GE(z.size(), 3u);
    EXPECT_EQ(Bytes(z.begin(), z.begin() + 3), (Bytes{0x1F, 0x9D, 0x8C}));
    Bytes out;
    ASSERT_FALSE(decompress(z, static_cast<long>(c.input.size()), &out));
    EXPECT_TRUE(out == c.input);
    if (c.same_stream) {
      EXPECT_TRUE(compress(c.input) == z);
    }
  }
}

TEST(Lzw, RoundTripAndCounting) {
  Bytes all_bytes(256);
  for (int i = 0; i < 256; ++i) all_bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  const Bytes inputs[] = {
      bytes_of("A"),
      bytes_of("AB"),
      Bytes(2, 0),
      Bytes(5000, 0),        // KwKwK over and over, with zero keys in the hash
      all_bytes,
      noise(9, 70000),       // fills the dictionary; ratio checks without gain
      words(3, 200000),      // widths 9 to 12, then a full dictionary that pays
      periodic(noise(5, 64), 100000) + spoiled(noise(5, 64), 6, 11000) + words(4, 500),
  };
  for (const Bytes& in : inputs) {
    SCOPED_TRACE(in.size());
    Bytes z = compress(in);
    long counted = -1;
    ASSERT_FALSE(lzw_decompress(z.data(), static_cast<long>(z.size()), nullptr, 1L << 30, nullptr, &counted));
    EXPECT_EQ(counted, static_cast<long>(in.size()));
    Bytes out;
    ASSERT_FALSE(decompress(z, static_cast<long>(in.size()), &out));
    EXPECT_TRUE(out == in);
  }
}

TEST(Lzw, CallerWorkAreasNeedNoInitOrAlignment) {
  Bytes in = words(7, 20000);
  Bytes expected = compress(in);
  std::vector<uint8_t> area(kLzwEncodeWorkspace + 1, 0xA5);
  long n = 0;
  Bytes z(expected.size());
  ASSERT_FALSE(lzw_compress(in.data(), static_cast<long>(in.size()), z.data(), static_cast<long>(z.size()),
                            area.data() + 1, &n));
  EXPECT_TRUE(z == expected);

  std::vector<uint8_t> dec_area(kLzwDecodeWorkspace + 1, 0x5A);
  Bytes out(in.size());
  ASSERT_FALSE(lzw_decompress(z.data(), n, out.data(), static_cast<long>(out.size()), dec_area.data() + 1, &n));
  EXPECT_TRUE(out == in);
}

TEST(Lzw, ClearCodeStartsNumberingAt256) {
  // After the clear, 67 defines entry 256 (never data), 68 defines 257 as
  // "CD", so 257 reads back as "CD".
  Bytes z = pack({{9, {65, 66, 256}}, {9, {67, 68, 257}}});
  Bytes out;
  ASSERT_FALSE(decompress(z, 100, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "ABCDCD");
}

TEST(Lzw, DamagedStreamsAreErDecomp) {
  struct Case {
    const char* what;
    Bytes stream;
    long capacity;
  } cases[] = {
      {"shorter than its header", {0x1F, 0x9D}, 10},
      {"first code not a byte", pack({{9, {300}}}), 10},
      {"code above the next free code", pack({{9, {65, 258}}}), 10},
      {"output beyond the capacity", pack({{9, {65, 66, 67}}}), 2},
      {"no room for the first byte", pack({{9, {65}}}), 0},
      {"KwKwK beyond the capacity", pack({{9, {65, 257}}}), 2},
  };
  for (const Case& c : cases) {
    Bytes out;
    Err e = decompress(c.stream, c.capacity, &out);
    ASSERT_TRUE(e.is_error()) << c.what;
    EXPECT_EQ(std::string(e.text()).rfind("Internal error: decompressed record size = 0x", 0), 0u) << e.text();
  }
  // The KwKwK code itself is sound.
  Bytes out;
  ASSERT_FALSE(decompress(pack({{9, {65, 257}}}), 3, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "AAA");
}

TEST(Lzw, CutAndFlippedStreamsStayInBounds) {
  Bytes in = words(11, 30000);
  Bytes z = compress(in);
  // Every cut decodes a prefix of the input or reports the damage.
  for (size_t cut = 0; cut < z.size(); cut += 97) {
    Bytes part(z.begin(), z.begin() + static_cast<long>(cut));
    Bytes out;
    Err e = decompress(part, static_cast<long>(in.size()), &out);
    if (!e) {
      EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin())) << cut;
    }
  }
  // Flipped bits give anything at all within the capacity, or "ErDecomp".
  for (size_t at = 3; at < z.size(); at += 131) {
    Bytes bad = z;
    bad[at] ^= static_cast<uint8_t>(1 << (at % 8));
    Bytes out;
    Err e = decompress(bad, static_cast<long>(in.size()), &out);
    if (e) {
      EXPECT_TRUE(e.is_error());
    } else {
      EXPECT_LE(out.size(), in.size());
    }
  }
}

TEST(Lzw, WorkAreaAndOutputFailures) {
  Bytes in = bytes_of("some text to compress");
  long n = 0;
  FlexFailNext fail(1);
  Err e = lzw_compress(in.data(), static_cast<long>(in.size()), nullptr, 0, nullptr, &n);
  EXPECT_STREQ(e.text(), "Not enough memory available");

  Bytes z = compress(in);
  fail.arm(1);
  Bytes out(in.size());
  e = lzw_decompress(z.data(), static_cast<long>(z.size()), out.data(), static_cast<long>(out.size()), nullptr, &n);
  EXPECT_STREQ(e.text(), "Not enough memory available");

  Bytes small(z.size() - 1);
  e = lzw_compress(in.data(), static_cast<long>(in.size()), small.data(), static_cast<long>(small.size()), nullptr,
                   &n);
  EXPECT_STREQ(e.text(), "Buffer overflow");
}

}  // namespace QB_FILE_NS
