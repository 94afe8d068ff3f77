// Resuming the LZW coder at a restart point: for inputs long and varied
// enough to clear the dictionary, changed anywhere (a byte, a run of noise,
// cut short, grown, emptied to one byte), the resumed stream is byte for
// byte the stream of a whole new encoding, and so are its restart points.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/lzw.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;

// Text whose vocabulary changes every few kilobytes, so that the ratio
// falls after the dictionary fills and the coder clears it.
Bytes shifting_text(std::mt19937* g, size_t n) {
  Bytes out;
  int vocabulary = 0;
  while (out.size() < n) {
    if (out.size() % 6000 < 8) vocabulary = static_cast<int>((*g)() % 50);
    const int word = vocabulary * 40 + static_cast<int>((*g)() % 40);
    const std::string w = "w" + std::to_string(word * 7919 % 100003) + ((*g)() % 9 ? " " : "\n");
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(n);
  return out;
}

struct Stream {
  Bytes bytes;
  std::vector<LzwRestart> restarts;
};

Stream whole(const Bytes& in) {
  Stream s;
  long n = 0;
  EXPECT_FALSE(lzw_compress(in.data(), static_cast<long>(in.size()), nullptr, 0, nullptr, &n));
  s.bytes.assign(static_cast<size_t>(n), 0);
  EXPECT_FALSE(lzw_compress_marked(in.data(), static_cast<long>(in.size()), s.bytes.data(), n, nullptr, &s.restarts, &n));
  Bytes plain(static_cast<size_t>(n));
  long m = 0;
  EXPECT_FALSE(lzw_compress(in.data(), static_cast<long>(in.size()), plain.data(), n, nullptr, &m));
  EXPECT_EQ(plain, s.bytes);  // marking changes nothing
  return s;
}

long common_prefix(const Bytes& a, const Bytes& b) {
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  return static_cast<long>(k);
}

// The old stream resumed for the new input, in a buffer that held the old.
Stream resumed(const Stream& old, const Bytes& before, const Bytes& after) {
  Stream s = old;
  const long room = static_cast<long>(after.size() * 2 + 256);
  s.bytes.resize(static_cast<size_t>(room));
  long n = 0;
  EXPECT_FALSE(lzw_compress_resume(after.data(), static_cast<long>(after.size()), common_prefix(before, after),
                                   s.bytes.data(), room, nullptr, &s.restarts, &n));
  s.bytes.resize(static_cast<size_t>(n));
  return s;
}

TEST(LzwResume, EqualsAWholeEncodingWhereverTheInputChanges) {
  std::mt19937 g(19);
  int with_restarts = 0, resumed_late = 0;
  for (int round = 0; round < 60; ++round) {
    const Bytes before = shifting_text(&g, 20000 + g() % 90000);
    const Stream old = whole(before);
    if (!old.restarts.empty()) ++with_restarts;
    for (int change = 0; change < 6; ++change) {
      Bytes after = before;
      const size_t at = g() % after.size();
      switch (change) {
        case 0: after[at] ^= static_cast<uint8_t>(1 + g() % 255); break;              // one byte
        case 1: for (size_t k = at; k < after.size() && k < at + 300; ++k) after[k] = static_cast<uint8_t>(g()); break;
        case 2: after.resize(at + 1); break;                                           // cut short
        case 3: { Bytes more = shifting_text(&g, 1 + g() % 30000); after.insert(after.end(), more.begin(), more.end()); break; }
        case 4: after.insert(after.begin() + static_cast<long>(at), static_cast<uint8_t>('x')); break;
        default: after.assign(1, static_cast<uint8_t>('q')); break;                   // nearly nothing left
      }
      const Stream expected = whole(after);
      const Stream got = resumed(old, before, after);
      ASSERT_EQ(got.bytes, expected.bytes) << "round " << round << " change " << change << " at " << at;
      ASSERT_EQ(got.restarts.size(), expected.restarts.size());
      for (size_t k = 0; k < got.restarts.size(); ++k) {
        EXPECT_EQ(got.restarts[k].input, expected.restarts[k].input);
        EXPECT_EQ(got.restarts[k].output, expected.restarts[k].output);
      }
      if (!old.restarts.empty() && old.restarts.front().input < common_prefix(before, after)) ++resumed_late;
    }
  }
  // The inputs did exercise resuming.
  EXPECT_GT(with_restarts, 30);
  EXPECT_GT(resumed_late, 60);
}

TEST(LzwResume, NoiseAndRepeatsAndTooSmallABuffer) {
  std::mt19937 g(7);
  // Noise never clears (the ratio never improves enough to matter) or
  // clears often; a repeated pattern compresses to little.  Both resume.
  Bytes noise(70000), repeated(90000);
  for (auto& b : noise) b = static_cast<uint8_t>(g());
  for (size_t k = 0; k < repeated.size(); ++k) repeated[k] = static_cast<uint8_t>("abcabd"[k % 6]);
  for (const Bytes& before : {noise, repeated, shifting_text(&g, 80000)}) {
    const Stream old = whole(before);
    Bytes after = before;
    after[after.size() - 10] ^= 0x55;
    EXPECT_EQ(resumed(old, before, after).bytes, whole(after).bytes);
  }
  // An output too small is "ErBuffOv", and the restart list keeps the kept part.
  const Bytes before = shifting_text(&g, 90000);
  Stream old = whole(before);
  ASSERT_FALSE(old.restarts.empty());
  Bytes after = before;
  after.back() ^= 1;
  const size_t kept = old.restarts.size();
  long n = 0;
  Err e = lzw_compress_resume(after.data(), static_cast<long>(after.size()), static_cast<long>(after.size()) - 1,
                              old.bytes.data(), static_cast<long>(old.bytes.size()) - 1, nullptr, &old.restarts, &n);
  EXPECT_STREQ(e.token(), "ErBuffOv");
  EXPECT_EQ(old.restarts.size(), kept);
}

}  // namespace QB_FILE_NS
