// Segmented LZW streams: they decode to their input, and one built by
// reusing an earlier stream's segments, for an input changed anywhere (new
// bytes in front, a changed length word, a run of noise, cut short, grown),
// is byte for byte the stream coded whole, restart points included.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/base/lzw.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;

constexpr long kSegment = 4096;

// Text of changing vocabulary, with runs of binary words as a catalogue
// block has.
Bytes catalogue_like(std::mt19937* g, size_t n) {
  Bytes out;
  while (out.size() < n) {
    const int word = static_cast<int>((*g)() % 300);
    const std::string w = "Query" + std::to_string(word * 7919 % 100003) + ((*g)() % 9 ? " " : "\n");
    out.insert(out.end(), w.begin(), w.end());
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<uint8_t>(k == 0 ? (*g)() % 4 : 0));
  }
  out.resize(n);
  return out;
}

struct Stream {
  Bytes bytes;
  std::vector<LzwRestart> restarts;
};

Stream whole(const Bytes& in, long piece = 0) {
  Stream s;
  Bytes room(in.size() * 2 + 256);
  long n = 0;
  EXPECT_FALSE(lzw_compress_segmented(in.data(), static_cast<long>(in.size()), kSegment, room.data(),
                                      static_cast<long>(room.size()), nullptr, &s.restarts, &n, piece));
  s.bytes.assign(room.begin(), room.begin() + n);
  return s;
}

long shared_ending(const Bytes& a, const Bytes& b) {
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[a.size() - 1 - k] == b[b.size() - 1 - k]) ++k;
  return static_cast<long>(k);
}

Stream reused(const Stream& old, const Bytes& before, const Bytes& after, long* copied, long piece = 0) {
  Stream s;
  Bytes room(after.size() * 2 + 256);
  const LzwSegmented earlier{old.bytes.data(), static_cast<long>(old.bytes.size()), static_cast<long>(before.size()),
                             &old.restarts};
  long n = 0;
  EXPECT_FALSE(lzw_compress_segmented_reuse(after.data(), static_cast<long>(after.size()), kSegment, earlier,
                                            shared_ending(before, after), room.data(),
                                            static_cast<long>(room.size()), nullptr, &s.restarts, &n, piece));
  s.bytes.assign(room.begin(), room.begin() + n);
  // How much of the stream came from the earlier one: the bytes after the
  // first restart the two streams share.
  *copied = 0;
  for (size_t k = 0; k < s.restarts.size(); ++k)
    if (static_cast<long>(after.size()) - s.restarts[k].input <= shared_ending(before, after)) {
      *copied = n - s.restarts[k].output;
      break;
    }
  return s;
}

Bytes decoded(const Bytes& stream, size_t capacity) {
  Bytes out(capacity);
  long n = 0;
  EXPECT_FALSE(lzw_decompress(stream.data(), static_cast<long>(stream.size()), out.data(),
                              static_cast<long>(capacity), nullptr, &n));
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(LzwSegmented, DecodesToItsInput) {
  std::mt19937 g(3);
  for (size_t n : {1ul, 2ul, 4095ul, 4096ul, 4097ul, 8192ul, 8193ul, 70000ul}) {
    for (int kind = 0; kind < 3; ++kind) {
      Bytes in = catalogue_like(&g, n);
      if (kind == 1)
        for (auto& b : in) b = static_cast<uint8_t>(g());
      if (kind == 2)
        for (size_t k = 0; k < n; ++k) in[k] = static_cast<uint8_t>(k % 3);
      const Stream s = whole(in);
      EXPECT_EQ(decoded(s.bytes, n + 16), in) << n << " " << kind;
      // One restart per segment start, the first holding the remainder.
      EXPECT_EQ(s.restarts.size(), (n - 1) / kSegment) << n;
      if (!s.restarts.empty()) { EXPECT_EQ(s.restarts.front().input, n % kSegment ? static_cast<long>(n % kSegment) : kSegment); }
    }
  }
}

// The first (partial) segment cut into pieces: the starts, with one whole
// segment behind it or none.
TEST(LzwSegmented, TheFirstSegmentInPieces) {
  std::mt19937 g(7);
  struct Case {
    size_t n;
    long piece;
    std::vector<long> starts;
  };
  const Case cases[] = {
      {4096 + 2500, 1000, {500, 1500, 2500}},
      {4096 + 3000, 1000, {1000, 2000, 3000}},
      {8192, 1000, {96, 1096, 2096, 3096, 4096}},
      {2 * 4096 + 10, 1000, {10, 4106}},
      {3000, 1000, {}},  // no whole segment: one stream, no starts
      {4096 + 2500, 0, {2500}},
  };
  for (const Case& c : cases) {
    const Bytes in = catalogue_like(&g, c.n);
    const Stream s = whole(in, c.piece);
    std::vector<long> starts;
    for (const LzwRestart& r : s.restarts) starts.push_back(r.input);
    EXPECT_EQ(starts, c.starts) << c.n << " " << c.piece;
    EXPECT_EQ(decoded(s.bytes, c.n + 16), in) << c.n;
  }
}

// A stream read gives the restarts its coder gave, so that it can be kept
// and reused as one just written; only a stream cleared exactly at the
// segment starts of its length, segment and piece counts as segmented.
TEST(LzwSegmented, ReadingGivesTheCodersRestarts) {
  std::mt19937 g(11);
  for (size_t n : {3000ul, 4097ul, 8192ul, 2 * 4096ul + 10, 70000ul}) {
    for (long piece : {0L, 1000L}) {
      const Bytes in = catalogue_like(&g, n);
      const Stream s = whole(in, piece);
      Bytes out(n);
      std::vector<LzwRestart> read;
      long got = 0;
      ASSERT_FALSE(lzw_decompress_restarts(s.bytes.data(), static_cast<long>(s.bytes.size()), out.data(),
                                           static_cast<long>(n), nullptr, &got, &read));
      EXPECT_EQ(out, in) << n;
      ASSERT_EQ(read.size(), s.restarts.size()) << n << " " << piece;
      for (size_t k = 0; k < read.size(); ++k) {
        EXPECT_EQ(read[k].input, s.restarts[k].input) << n << " " << piece << " " << k;
        EXPECT_EQ(read[k].output, s.restarts[k].output) << n << " " << piece << " " << k;
      }
      EXPECT_TRUE(lzw_segmented_restarts(static_cast<long>(n), kSegment, piece, read)) << n << " " << piece;
      // Coded with other pieces (where the input has a whole segment to cut
      // them in front of), or one start missing: not this coder's stream.
      const size_t first = n % kSegment ? n % kSegment : kSegment;
      if (n > static_cast<size_t>(kSegment) && first > 1000) {
        EXPECT_FALSE(lzw_segmented_restarts(static_cast<long>(n), kSegment, piece ? 0 : 1000, read)) << n;
      }
      if (!read.empty()) {
        read.pop_back();
        EXPECT_FALSE(lzw_segmented_restarts(static_cast<long>(n), kSegment, piece, read)) << n;
      }
    }
  }
  // A plain stream of a long input: no clears at the starts.
  const Bytes in = catalogue_like(&g, 70000);
  Bytes room(in.size() * 2);
  long length = 0;
  ASSERT_FALSE(lzw_compress(in.data(), static_cast<long>(in.size()), room.data(), static_cast<long>(room.size()),
                            nullptr, &length));
  std::vector<LzwRestart> read;
  Bytes out(in.size());
  ASSERT_FALSE(lzw_decompress_restarts(room.data(), length, out.data(), static_cast<long>(out.size()), nullptr,
                                       nullptr, &read));
  EXPECT_FALSE(lzw_segmented_restarts(static_cast<long>(in.size()), kSegment, 0, read));
}

class LzwReuse : public ::testing::TestWithParam<long> {};

TEST_P(LzwReuse, ReusingSegmentsEqualsCodingWhole) {
  const long piece = GetParam();
  std::mt19937 g(19);
  long copied_total = 0, coded_total = 0;
  const int rounds = piece ? 20 : 40;  // the pieced runs add to the plain ones
  for (int round = 0; round < rounds; ++round) {
    const Bytes before = catalogue_like(&g, 9000 + g() % 80000);
    const Stream old = whole(before, piece);
    for (int change = 0; change < 7; ++change) {
      Bytes after = before;
      const size_t at = g() % after.size();
      switch (change) {
        case 0: {  // a new item in front and the length word changed
          Bytes item = catalogue_like(&g, 50 + g() % 200);
          after.insert(after.begin() + static_cast<long>(std::min<size_t>(8, after.size())), item.begin(), item.end());
          for (size_t k = 4; k < 8 && k < after.size(); ++k) after[k] = static_cast<uint8_t>(g());
          break;
        }
        case 1: after[at] ^= static_cast<uint8_t>(1 + g() % 255); break;
        case 2:
          for (size_t k = at; k < after.size() && k < at + 300; ++k) after[k] = static_cast<uint8_t>(g());
          break;
        case 3: after.erase(after.begin(), after.begin() + static_cast<long>(at)); break;  // front cut off
        case 4: after.resize(at + 1); break;                                                 // end cut off
        case 5: {
          Bytes more = catalogue_like(&g, 1 + g() % 9000);
          after.insert(after.end(), more.begin(), more.end());
          break;
        }
        default: after.assign(1, static_cast<uint8_t>('q')); break;
      }
      const Stream expected = whole(after, piece);
      long copied = 0;
      const Stream got = reused(old, before, after, &copied, piece);
      ASSERT_EQ(got.bytes, expected.bytes) << "round " << round << " change " << change << " at " << at;
      ASSERT_EQ(got.restarts.size(), expected.restarts.size());
      for (size_t k = 0; k < got.restarts.size(); ++k) {
        EXPECT_EQ(got.restarts[k].input, expected.restarts[k].input);
        EXPECT_EQ(got.restarts[k].output, expected.restarts[k].output);
      }
      if (change == 0) {
        copied_total += copied;
        coded_total += static_cast<long>(got.bytes.size()) - copied;
      }
    }
  }
  // With a change in front, most of the stream is copied.
  EXPECT_GT(copied_total, 3 * coded_total);
}

INSTANTIATE_TEST_SUITE_P(Pieces, LzwReuse, ::testing::Values(0L, 1000L));

TEST(LzwSegmented, AnEarlierStreamThatDoesNotFitIsNotUsed) {
  std::mt19937 g(5);
  const Bytes before = catalogue_like(&g, 30000);
  Stream old = whole(before);
  // Restart points that name no segment start of this length: coded whole.
  std::vector<LzwRestart> wrong = {{17, 5}};
  const LzwSegmented earlier{old.bytes.data(), static_cast<long>(old.bytes.size()), static_cast<long>(before.size()),
                             &wrong};
  Bytes after = before;
  after[3] ^= 1;
  Bytes room(after.size() * 2);
  std::vector<LzwRestart> restarts;
  long n = 0;
  ASSERT_FALSE(lzw_compress_segmented_reuse(after.data(), static_cast<long>(after.size()), kSegment, earlier,
                                            shared_ending(before, after), room.data(),
                                            static_cast<long>(room.size()), nullptr, &restarts, &n));
  room.resize(static_cast<size_t>(n));
  EXPECT_EQ(room, whole(after).bytes);
  // An output too small is "ErBuffOv".
  const LzwSegmented right{old.bytes.data(), static_cast<long>(old.bytes.size()), static_cast<long>(before.size()),
                           &old.restarts};
  Bytes small(old.bytes.size() - 1);
  EXPECT_STREQ(lzw_compress_segmented_reuse(after.data(), static_cast<long>(after.size()), kSegment, right,
                                            shared_ending(before, after), small.data(),
                                            static_cast<long>(small.size()), nullptr, &restarts, &n)
                   .token(),
               "ErBuffOv");
}

}  // namespace QB_FILE_NS
