/*
 * Checks memory blocks reached through an anchor, and with them the pool and the shared scratch
 * buffer. counted_block fills a block with known bytes, contents reads them back and range gives
 * the bytes expected, so a comparison shows which ones moved, stayed or went. The calls return a
 * value that is true on failure, so EXPECT_FALSE means that the call succeeded.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "host/base/flex.h"

namespace QB_FILE_NS {

// Fills a fresh block with the bytes 0, 1, 2, ... so that moves show.
FlexAnchor counted_block(long size) {
  FlexAnchor a;
  EXPECT_FALSE(flex_alloc(size, &a));
  // Byte values repeat after 256, so a larger block could hide a move by a multiple of 256.
  for (long i = 0; i < size; ++i) a.bytes()[i] = static_cast<char>(i);
  return a;
}

std::vector<int> contents(const FlexAnchor& a) {
  std::vector<int> v;
  // Through unsigned char, because bytes from 128 up would come out negative where char is signed.
  for (long i = 0; i < flex_size(&a); ++i) v.push_back(static_cast<unsigned char>(a.bytes()[i]));
  return v;
}

// The numbers from `from` up to but not including `to`: range(5, 8) is 5, 6, 7. `to` must not be
// less than `from`, since the difference becomes a size_t.
std::vector<int> range(int from, int to) {
  std::vector<int> v(static_cast<size_t>(to - from));
  std::iota(v.begin(), v.end(), from);
  return v;
}


TEST(Flex, SizesAreWhatWasAskedFor) {
  FlexAnchor a;
  EXPECT_FALSE(flex_alloc(0, &a));
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(flex_size(&a), 0);
  EXPECT_EQ(flex_size(nullptr), 0);

  EXPECT_FALSE(flex_alloc(13, &a));
  EXPECT_EQ(flex_size(&a), 13);  // not what the allocator rounded to
  // The argument is the new total size, not an increment, and extending to 0 empties the anchor.
  EXPECT_FALSE(flex_extend(&a, 1000));
  EXPECT_EQ(flex_size(&a), 1000);
  EXPECT_FALSE(flex_extend(&a, 0));
  EXPECT_TRUE(a.empty());
}

TEST(Flex, MidExtend) {
  // Deleting the whole of a 10-byte block frees it.
  FlexAnchor a = counted_block(10);
  EXPECT_FALSE(flex_midextend(&a, 10, -10));
  EXPECT_TRUE(a.empty());

  // Deleting 10 bytes ending at offset 10 of 30 leaves the old bytes 10..29.
  FlexAnchor b = counted_block(30);
  EXPECT_FALSE(flex_midextend(&b, 10, -10));
  EXPECT_EQ(contents(b), range(10, 30));
  flex_free(&b).ignore();

  // Deleting in the middle: bytes 5..9 go.
  FlexAnchor c = counted_block(20);
  // A negative count removes the bytes that end at the offset: 10 and -5 take out 5..9, and the
  // old 10..19 follow straight after 4.
  EXPECT_FALSE(flex_midextend(&c, 10, -5));
  std::vector<int> want = range(0, 5);
  for (int i : range(10, 20)) want.push_back(i);
  EXPECT_EQ(contents(c), want);
  flex_free(&c).ignore();

  // Inserting 4 bytes at offset 3 moves the tail up.
  FlexAnchor d = counted_block(8);
  EXPECT_FALSE(flex_midextend(&d, 3, 4));
  // An ASSERT, because the iterators below reach 7 bytes in and would run past a shorter block.
  ASSERT_EQ(flex_size(&d), 12);
  std::vector<int> got = contents(d);
  EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 3), range(0, 3));
  // Old bytes 3..7 now sit at 7..11. The gap at 3..6 is not checked, so nothing here fixes what an
  // insertion leaves in it.
  EXPECT_EQ(std::vector<int>(got.begin() + 7, got.end()), range(3, 8));
  flex_free(&d).ignore();

  // A null anchor with by = 8 allocates 8 bytes; by = 0 does nothing.
  FlexAnchor e;
  EXPECT_FALSE(flex_midextend(&e, 0, 8));
  EXPECT_EQ(flex_size(&e), 8);
  EXPECT_FALSE(flex_midextend(&e, 4, 0));
  EXPECT_EQ(flex_size(&e), 8);
  flex_free(&e).ignore();
}

TEST(Flex, ExhaustionIsFlex2AndLeavesTheBlock) {
  FlexAnchor a = counted_block(16);
  void* before = a.get();
  // Armed only after counted_block has its memory, so that the failure hits flex_midextend.
  FlexFailNext fail(1);
  Err e = flex_midextend(&a, 4, 100);
  EXPECT_STREQ(e.text(), "Not enough memory available");
  EXPECT_EQ(e.number(), 1u);
  EXPECT_EQ(a.get(), before);
  EXPECT_EQ(contents(a), range(0, 16));

  FlexAnchor fresh;
  fail.arm(1);
  EXPECT_TRUE(flex_alloc(10, &fresh));
  EXPECT_TRUE(fresh.empty());
  flex_free(&a).ignore();
}

TEST(Flex, ASizeLimitRefusesOnlyLargerBlocksWhileItLives) {
  FlexAnchor a = counted_block(16);
  {
    FlexSizeLimit limit(64);
    EXPECT_FALSE(flex_extend(&a, 64));      // up to the limit: grows
    EXPECT_TRUE(flex_extend(&a, 65));       // beyond it: no memory, block kept
    EXPECT_EQ(flex_size(&a), 64);
    FlexAnchor big;
    // The limit holds for new blocks as well as for growing ones.
    EXPECT_TRUE(flex_alloc(1000, &big));
    EXPECT_TRUE(big.empty());
  }
  EXPECT_FALSE(flex_extend(&a, 1000));      // gone with its scope
  flex_free(&a).ignore();
}

TEST(Flex, StringsMovesAndPassingErrors) {
  FlexAnchor s;
  EXPECT_FALSE(flex_set_string(&s, "hello"));
  EXPECT_STREQ(s.bytes(), "hello");
  void* block = s.get();
  EXPECT_FALSE(flex_set_string(&s, "hi"));  // fits: the block is kept
  EXPECT_EQ(s.get(), block);
  EXPECT_STREQ(s.bytes(), "hi");
  // An empty string empties the anchor rather than keeping a block for the terminator alone.
  EXPECT_FALSE(flex_set_string(&s, ""));
  EXPECT_TRUE(s.empty());

  FlexAnchor from, to;
  EXPECT_FALSE(flex_strdup("moved", &from));
  EXPECT_FALSE(flex_strdup("old", &to));
  // The destination comes first. It takes the block of the source, which is left empty.
  flex_move(&to, &from);
  EXPECT_TRUE(from.empty());
  EXPECT_STREQ(to.bytes(), "moved");

  Err pending = err_make(1, "Pending:first error");
  // Frees the block and hands back the error given, so a cleanup does not lose the first failure.
  Err passed = flex_free_pass(&to, pending);
  EXPECT_STREQ(passed.text(), "first error");
  EXPECT_TRUE(to.empty());
}

TEST(Flex, HeapBlockResizeCopiesTheSmallerSize) {
  FlexAnchor a = counted_block(10);
  // Starts at -1 so that the 4 and the 0 read below must come from the calls.
  long size = -1;
  EXPECT_FALSE(heap_block_resize(&a, 4, &size));
  EXPECT_EQ(size, 4);
  EXPECT_EQ(contents(a), range(0, 4));
  EXPECT_FALSE(heap_block_resize(&a, 0, &size));
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(size, 0);
}

TEST(Pool, RoundsAndGivesLargeRequestsTheirOwnChunk) {
  Pool* pool = nullptr;
  ASSERT_FALSE(pool_new(64, &pool));
  void *a, *b, *c, *d;
  ASSERT_FALSE(pool_alloc(1, pool, &a));
  ASSERT_FALSE(pool_alloc(1, pool, &b));
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 4);  // 1 byte takes 4
  ASSERT_FALSE(pool_alloc(200, pool, &c));                       // larger than a chunk
  // Writes all 200 bytes, so a chunk that is too small can show up under a memory checker.
  std::memset(c, 0xAA, 200);
  ASSERT_FALSE(pool_alloc(4, pool, &d));
  EXPECT_TRUE(d < c || d >= static_cast<char*>(c) + 200);
  pool_delete(pool);
}

TEST(Scratch, GrowsForALaterUserAndIsFreedAfterTheLast) {
  void* p = scratch_get(50);
  ASSERT_NE(p, nullptr);
  void* q = scratch_get(100);
  ASSERT_NE(q, nullptr);
  EXPECT_GE(scratch_size(), 100);
  // Two users took the buffer, so the first release must leave it in place for the other; the
  // second one frees it.
  scratch_release();
  EXPECT_GE(scratch_size(), 100);
  scratch_release();
  EXPECT_EQ(scratch_size(), 0);
}

}  // namespace QB_FILE_NS
