/*
 * Exercises the growable byte buffers that hold a record and the compression of the part after its
 * key. A test loads key and part into a buffer, compresses it, checks the flag and the bytes, and
 * expands it back to the same image. Whether and how a part is compressed is also checked against
 * the LZW coder called directly. Some state outlives a single buffer: what a thread keeps between
 * compressions, the mark of a failed expansion, and the client setting that turns an error into a
 * shown message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/base/lzw.h"
#include "net/transport/rpc_calls.h"
#include "storage/records/byte_buffer.h"
#include "storage/records/record_compress.h"
#include "tree_support.h"

namespace QB_FILE_NS {

using treetest::Bytes;
using treetest::part_of;

// Owns one buffer for the length of a test. The constructor uses EXPECT because a fatal assertion
// can't return from a constructor.
class BufferHolder {
 public:
  BufferHolder() { EXPECT_FALSE(buffer_create(0, &b)); }
  ~BufferHolder() { buffer_free(&b, Err()).ignore(); }
  ByteBuffer* b = nullptr;
};

// Makes the buffer a plain record of key followed by part; buffer_ensure also sets its length. The
// flags are cleared, so a test that loads an already compressed image must set kBufferCompressed
// afterwards. Empty vectors are passed over since their data() may be null.
void load(ByteBuffer* b, const Bytes& key, const Bytes& part) {
  ASSERT_FALSE(buffer_ensure(b, static_cast<uint32_t>(key.size() + part.size())));
  b->offset = 0;
  b->flags = 0;
  b->key_length = static_cast<uint32_t>(key.size());
  if (!key.empty()) std::memcpy(buffer_bytes(b), key.data(), key.size());
  if (!part.empty()) std::memcpy(buffer_bytes(b) + key.size(), part.data(), part.size());
}

Bytes image(const ByteBuffer* b) { return Bytes(buffer_bytes(b), buffer_bytes(b) + b->length); }

TEST(ByteBuffer, CreateRoundsTheBlockAndCopiesCompareEqual) {
  ByteBuffer* a = nullptr;
  ASSERT_FALSE(buffer_create(13, &a));
  EXPECT_EQ(a->capacity, 16u);  // (13 + 8) rounded down to a multiple of 8
  EXPECT_EQ(a->offset, 0);
  load(a, {1, 2, 3, 4}, {5, 6, 7, 8});
  ByteBuffer* c = nullptr;
  ASSERT_FALSE(buffer_copy(a, &c));
  EXPECT_TRUE(buffer_equal(a, c));
  buffer_bytes(c)[7] = 9;
  EXPECT_FALSE(buffer_equal(a, c));
  c->key_length = 0;
  EXPECT_FALSE(buffer_equal(a, c));
  // Ensure grows with slack only when the capacity is not above n.
  ASSERT_FALSE(buffer_ensure(a, 15));
  // The capacity of 16 is above 15, so nothing grows. Asking for exactly 16 does grow, by 1024
  // beyond the request, and 5000 likewise becomes 6024.
  EXPECT_EQ(a->capacity, 16u);
  ASSERT_FALSE(buffer_ensure(a, 16));
  EXPECT_EQ(a->capacity, 16u + 1024u);
  EXPECT_EQ(a->length, 16u);
  // Reserve leaves the length.
  ASSERT_FALSE(buffer_reserve(a, 5000));
  EXPECT_EQ(a->length, 16u);
  EXPECT_EQ(a->capacity, 6024u);
  buffer_set_empty(a);
  EXPECT_FALSE(buffer_has_record(a));
  buffer_set_empty(nullptr);
  // Freeing sets the pointer to null, and freeing a null pointer is no error, so cleanup may run
  // twice.
  EXPECT_FALSE(buffer_free(&a, Err()));
  EXPECT_EQ(a, nullptr);
  EXPECT_FALSE(buffer_free(&a, Err()));
  // The error passed in is handed back by buffer_free, which lets a caller free a buffer and
  // return its error in one step.
  EXPECT_STREQ(buffer_free(&c, err_make(1, "ErDecomp", 1, 2)).text(),
               "Internal error: decompressed record size = 0x1, but should be 0x2");
}

// After a failed growth the old contents are gone as well: length, key length and capacity are all
// 0. A caller can't go on with the earlier record.
TEST(ByteBuffer, EnsureFailureFreesTheBlock) {
  BufferHolder h;
  load(h.b, {1, 2, 3, 4}, {});
  FlexFailNext fail(1);
  EXPECT_TRUE(buffer_ensure(h.b, 100000));
  EXPECT_EQ(h.b->length, 0u);
  EXPECT_EQ(h.b->key_length, 0u);
  EXPECT_EQ(h.b->capacity, 0u);
}

TEST(ByteBuffer, SwapAdoptSurrenderAndPool) {
  BufferHolder x, y;
  load(x.b, {1, 1, 1, 1}, {2, 2, 2, 2});
  load(y.b, {3, 3, 3, 3}, {});
  buffer_swap(x.b, y.b);
  EXPECT_EQ(image(x.b), (Bytes{3, 3, 3, 3}));
  EXPECT_EQ(image(y.b), (Bytes{1, 1, 1, 1, 2, 2, 2, 2}));
  FlexAnchor a;
  uint32_t length = 0;
  // The block has one owner at a time. Surrender moves it from the buffer to the anchor and leaves
  // the buffer with no capacity; adopt moves it on to another buffer and leaves the anchor empty.
  buffer_surrender(y.b, &a, &length);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(y.b->capacity, 0u);
  buffer_adopt(x.b, &a, 8);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(image(x.b), (Bytes{1, 1, 1, 1, 2, 2, 2, 2}));
  ByteBuffer* p1 = buffer_pool_take();
  ByteBuffer* p2 = buffer_pool_take();
  EXPECT_NE(p1, p2);
  buffer_pool_give(p1);
  // A returned buffer is the next one handed out. Both are given back at the end, so the test
  // keeps nothing from the pool.
  EXPECT_EQ(buffer_pool_take(), p1);
  buffer_pool_give(p1);
  buffer_pool_give(p2);
}

// Compression: (part length, repetitive, compressed?, length word bytes).
struct CompressCase {
  uint32_t part;
  bool repetitive;
  bool compressed;
  // Size of the length word in front of the stream, 1 or 4 bytes; 0 where the part stays
  // uncompressed.
  uint32_t word;
};

class RecordCompressTest : public ::testing::TestWithParam<CompressCase> {};

TEST_P(RecordCompressTest, KeepsOnlyWhatPaysAndExpandsBack) {
  const CompressCase& c = GetParam();
  BufferHolder h;
  const Bytes key = {9, 8, 7, 6, 5, 4, 3, 2};
  const Bytes part = part_of(c.part, c.part, c.repetitive);
  load(h.b, key, part);
  ASSERT_FALSE(record_compress(h.b, nullptr));
  EXPECT_EQ((h.b->flags & kBufferCompressed) != 0, c.compressed);
  if (c.compressed) {
    EXPECT_EQ(h.b->length % 4, 0u);
    EXPECT_LT(h.b->length, key.size() + part.size());
    const uint8_t first = buffer_bytes(h.b)[key.size()];
    // The top bit of the first byte marks the four-byte form, whose remaining 31 bits follow high
    // byte first.
    EXPECT_EQ((first & 0x80) != 0, c.word == 4);
    uint32_t v = first;
    if (c.word == 4) {
      const uint8_t* w = buffer_bytes(h.b) + key.size();
      v = ((w[0] & 0x7Fu) << 24) | (w[1] << 16) | (w[2] << 8) | w[3];
    }
    // The word holds the part's length with the padding count in its low two bits, which works
    // because these part lengths are multiples of 4. A length of 124 plus at most 3 still fits in
    // one byte; 128 needs four.
    EXPECT_EQ(v & ~3u, c.part);
    EXPECT_EQ(Bytes(buffer_bytes(h.b), buffer_bytes(h.b) + key.size()), key);
  } else {
    EXPECT_EQ(image(h.b).size(), key.size() + part.size());
  }
  ASSERT_FALSE(record_expand(h.b));
  EXPECT_FALSE(h.b->flags & kBufferCompressed);
  Bytes whole = key;
  whole.insert(whole.end(), part.begin(), part.end());
  EXPECT_EQ(image(h.b), whole);
}

// The lengths lie on both sides of the change in header size. A 4-byte part can't gain, as a
// one-byte header alone is already rounded up to 4.
INSTANTIATE_TEST_SUITE_P(Cases, RecordCompressTest,
                         ::testing::Values(CompressCase{0, true, false, 0}, CompressCase{4, true, false, 0},
                                           CompressCase{8, true, false, 0}, CompressCase{40, false, false, 0},
                                           CompressCase{40, true, true, 1}, CompressCase{124, true, true, 1},
                                           CompressCase{128, true, true, 4}, CompressCase{400, true, true, 4},
                                           CompressCase{20000, true, true, 4},
                                           CompressCase{20000, false, false, 0}));

// Whether compression pays, worked out from the whole coder's output: the
// quick test that skips hopeless parts must never skip one that pays.
bool pays(const Bytes& part) {
  long c = 0;
  // Leaves ample room, because data that doesn't repeat can come out longer than it went in.
  std::vector<uint8_t> out(part.size() * 2 + 256);
  EXPECT_FALSE(lzw_compress(part.data(), static_cast<long>(part.size()), out.data(), static_cast<long>(out.size()),
                            nullptr, &c));
  const uint32_t n = static_cast<uint32_t>(part.size());
  const uint32_t code = static_cast<uint32_t>(c);
  const uint32_t pad1 = ((1 + code + 3) & ~3u) - (1 + code);
  const uint32_t header = pad1 + n < 128 ? 1 : 4;
  return ((header + code + 3) & ~3u) < n;
}

TEST(RecordCompress, CompressesExactlyWhenItPays) {
  // The fixed seed gives the same parts on each run, so the index printed on a failure finds the
  // same case again.
  std::mt19937 rng(11);
  int compressed = 0;
  for (int i = 0; i < 3000; ++i) {
    // Gives multiples of 4 from 8 to 244, which covers both header sizes. The alphabet and run
    // length vary how well a part compresses, and one run in seven is random.
    const uint32_t n = 4 * (2 + rng() % 60);
    Bytes part(n);
    const uint32_t alphabet = 1 + rng() % 255;
    const uint32_t run = 1 + rng() % 6;
    for (uint32_t j = 0; j < n; ++j) part[j] = static_cast<uint8_t>((j / run % 7 == 0 ? rng() : j / run) % alphabet);
    BufferHolder h;
    load(h.b, {1, 2, 3, 4}, part);
    ASSERT_FALSE(record_compress(h.b, nullptr));
    const bool did = (h.b->flags & kBufferCompressed) != 0;
    ASSERT_EQ(did, pays(part)) << i;
    compressed += did;
    ASSERT_FALSE(record_expand(h.b));
    ASSERT_EQ(Bytes(buffer_bytes(h.b) + 4, buffer_bytes(h.b) + h.b->length), part);
  }
  // Both outcomes must come up in more than a tenth of the 3000 parts; otherwise the comparison
  // would prove little.
  EXPECT_GT(compressed, 300);
  EXPECT_LT(compressed, 2700);
}

// A large part as a catalogue row is: a length word in front and items,
// the newest first.
Bytes catalogue_part(std::mt19937* g, size_t items) {
  Bytes out = {0xFF, 0x0F, 0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < items; ++i) {
    const std::string item = "Query" + std::to_string(items - i) + " SELECT * FROM Table" + std::to_string((*g)() % 50) +
                             " WHERE Field1 > " + std::to_string(items - i);
    out.insert(out.end(), item.begin(), item.end());
    // Pads the item to a multiple of 4 and adds 16 zero bytes, so the finished part's length is a
    // multiple of 4 too.
    out.resize((out.size() + 3) / 4 * 4 + 16, 0);
  }
  const uint32_t n = static_cast<uint32_t>(out.size());
  // The total is known only now, so it is written into bytes 4 to 7 afterwards, low byte first.
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>(n >> (8 * k));
  return out;
}

// The image a thread that has compressed nothing before gives.
Bytes fresh_image(const Bytes& key, const Bytes& part) {
  Bytes out;
  std::thread([&] {
    BufferHolder h;
    load(h.b, key, part);
    EXPECT_FALSE(record_compress(h.b, nullptr));
    out = image(h.b);
  }).join();
  return out;
}

TEST(RecordCompress, LargePartsReuseTheirUnchangedSegments) {
  std::mt19937 g(11);
  const Bytes key = {0, 0, 0, 1};
  Bytes part = catalogue_part(&g, 900);
  // More than two segments of 16384 bytes, so that there are several segments to code.
  ASSERT_GT(part.size(), 32768u);
  for (int store = 0; store < 6; ++store) {
    // Coded after the previous version, as a store after a store is.
    BufferHolder h;
    load(h.b, key, part);
    ASSERT_FALSE(record_compress(h.b, nullptr));
    ASSERT_TRUE(h.b->flags & kBufferCompressed);
    const Bytes kept = image(h.b);
    // Whatever the thread remembers from the previous store may save work but must not change the
    // result. The buffer is new in each round, so anything carried over belongs to the thread.
    EXPECT_EQ(kept, fresh_image(key, part)) << "store " << store;
    // The stream is the segmented coding of the part (16 KB segments, the
    // first in 2 KB pieces), after its length word.
    Bytes stream(part.size() * 2);
    std::vector<LzwRestart> restarts;
    long n = 0;
    ASSERT_FALSE(lzw_compress_segmented(part.data(), static_cast<long>(part.size()), 16384, stream.data(),
                                        static_cast<long>(stream.size()), nullptr, &restarts, &n, 2048));
    // Skips the 4-byte key and the 4-byte length word.
    EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + n, kept.begin() + 8));
    ASSERT_FALSE(record_expand(h.b));
    EXPECT_EQ(Bytes(buffer_bytes(h.b) + 4, buffer_bytes(h.b) + h.b->length), part);
    part = catalogue_part(&g, 901 + static_cast<size_t>(store));  // a new item in front
  }
}

TEST(RecordCompress, LengthWordFormsAtTheirBoundary) {
  // A 124-byte part of one repeated byte: v = 124 + padding stays below 128.
  BufferHolder h;
  load(h.b, {1, 2, 3, 4}, Bytes(124, 'x'));
  ASSERT_FALSE(record_compress(h.b, nullptr));
  ASSERT_TRUE(h.b->flags & kBufferCompressed);
  const uint8_t v = buffer_bytes(h.b)[4];
  EXPECT_LT(v, 128);
  EXPECT_EQ(v & ~3u, 124u);
  EXPECT_EQ(h.b->length % 4, 0u);
  // The padding count sits in v's low bits and the padding bytes are zero.
  const uint32_t padding = v & 3u;
  for (uint32_t i = 0; i < padding; ++i) EXPECT_EQ(buffer_bytes(h.b)[h.b->length - 1 - i], 0);
}

// With a second buffer the plain record isn't lost: it ends up in out while h holds the compressed
// one. Undoing is then just a swap back, without expanding. The compressed flag decides, so a
// second call changes nothing.
TEST(RecordCompress, WithAnOutputBufferTheTwoSwap) {
  BufferHolder h, out;
  const Bytes key = {1, 2, 3, 4};
  const Bytes part = part_of(1, 400, true);
  load(h.b, key, part);
  const Bytes whole = image(h.b);
  ASSERT_FALSE(record_compress(h.b, out.b));
  ASSERT_TRUE(h.b->flags & kBufferCompressed);
  EXPECT_LT(h.b->length, whole.size());
  EXPECT_EQ(image(out.b), whole);
  record_uncompress_swap(h.b, out.b);
  EXPECT_FALSE(h.b->flags & kBufferCompressed);
  EXPECT_EQ(image(h.b), whole);
  // Nothing to undo for a plain buffer.
  record_uncompress_swap(h.b, out.b);
  EXPECT_EQ(image(h.b), whole);
}

TEST(RecordCompress, DamagedPartsAreErDecomp) {
  BufferHolder h;
  const Bytes key = {1, 2, 3, 4};
  load(h.b, key, part_of(1, 400, true));
  ASSERT_FALSE(record_compress(h.b, nullptr));
  const Bytes good = image(h.b);
  struct Hurt {
    const char* name;
    std::function<void(Bytes&)> apply;
  };
  const Hurt hurts[] = {
      {"length word says more", [](Bytes& b) { b[5] = static_cast<uint8_t>(b[5] + 1); }},
      {"stream cut", [](Bytes& b) { b.resize(12); }},
      {"code above next free", [](Bytes& b) { b[12] = 0xFF; b[13] = 0xFF; }},
      {"only the key", [](Bytes& b) { b.resize(4); }},
      {"huge length word", [](Bytes& b) { b[4] = 0xFF; b[5] = 0xFF; b[6] = 0xFF; b[7] = 0xF0; }},
  };
  for (const Hurt& hurt : hurts) {
    Bytes bad = good;
    hurt.apply(bad);
    // The damaged image already contains its key, so it is loaded whole as the part and the key
    // length is set by hand.
    load(h.b, {}, bad);
    h.b->key_length = 4;
    h.b->flags = kBufferCompressed;
    Err e = record_expand(h.b);
    ASSERT_TRUE(e.is_error()) << hurt.name;
    EXPECT_NE(std::string(e.text()).find("Internal error: decompressed record size = 0x"), std::string::npos)
        << hurt.name << ": " << e.text();
    EXPECT_TRUE(record_expand_failed());
    // After a failure the buffer is cut back to its key, so no half-expanded part can be read.
    EXPECT_EQ(h.b->length, 4u);
  }
  // The lengths count the key, in hexadecimal.
  Bytes bad = good;
  bad[7] = static_cast<uint8_t>(bad[7] + 4);  // four bytes more than the stream holds
  load(h.b, {}, bad);
  h.b->key_length = 4;
  h.b->flags = kBufferCompressed;
  // The stream yields 400 bytes, with the key 404 or 0x194. Adding 4 to the low byte of the length
  // word leaves the padding bits alone and makes the expected size 408 or 0x198.
  EXPECT_STREQ(record_expand(h.b).text(), "Internal error: decompressed record size = 0x194, but should be 0x198");
}

// On a client the same damage returns no error: the message goes to the error box and the failed
// mark is set. Callers there must look at record_expand_failed() to know that the part is missing.
TEST(RecordCompress, OnAClientADamagedPartIsShownAndSkipped) {
  BufferHolder h;
  load(h.b, {1, 2, 3, 4}, {0x7C, 1, 2, 3});
  h.b->flags = kBufferCompressed;
  std::vector<std::string> shown;
  ErrorBoxHook old = set_error_box_hook([&](const std::string& text) { shown.push_back(text); });
  station_is_client = true;
  EXPECT_FALSE(record_expand(h.b));
  // Both the client setting and the hook are global, so they are put back before the checks;
  // otherwise later tests would run as a client.
  station_is_client = false;
  set_error_box_hook(old);
  EXPECT_TRUE(record_expand_failed());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("decompressed record size"), std::string::npos);
  // A good record clears the mark.
  load(h.b, {1, 2, 3, 4}, {});
  EXPECT_FALSE(record_expand(h.b));
  EXPECT_FALSE(record_expand_failed());
}

// Trimming between compression and expansion must do no harm, because the compressed record lives
// in its own buffer and not in the scratch memory. The 40004 bytes are the part and its 4-byte
// key.
TEST(RecordCompress, ScratchIsTrimmedWhenLarge) {
  BufferHolder h;
  load(h.b, {1, 2, 3, 4}, part_of(1, 40000, true));
  ASSERT_FALSE(record_compress(h.b, nullptr));
  compress_scratch_trim();
  ASSERT_FALSE(record_expand(h.b));
  EXPECT_EQ(h.b->length, 40004u);
}

}  // namespace
