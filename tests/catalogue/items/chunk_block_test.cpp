/*
 * Checks the chunk block reader, the tag lookup, the string helper and the chunk writer on small
 * blocks. A chunk is a two-word little-endian head, tag and size in either order, followed by its
 * payload, and the size counts the head too. Reader tests feed hand-built bytes through tags_of,
 * while writer tests run a callback through chunk_write_block and inspect the block it leaves in a
 * flex anchor.
 */
#include <gtest/gtest.h>

#include "catalogue/items/chunk_block.h"
#include "catalogue/database/db_error.h"
#include "catalogue_fixture.h"

namespace QB_FILE_NS {

// Steps the reader until it fails or has no more, keeping the tags met on the way. The guard turns
// a reader that never advances into a wrong result instead of a hang.
std::vector<uint32_t> tags_of(ChunkSpan span, ChunkHead head, Err* error) {
  std::vector<uint32_t> tags;
  ChunkReader reader(span, "Test.qb1", head);
  for (int guard = 0; guard < 100; ++guard) {
    Chunk c;
    bool more = false;
    *error = reader.next(&c, &more);
    if (*error || !more) break;
    tags.push_back(c.tag);
  }
  return tags;
}


TEST(ChunkReader, WalksChunksByTheirSizes) {
  Bytes b;
  // Size 12 is the eight-byte head plus one word, 8 is a bare head and 16 carries two words.
  b.word(0x1008).word(12).word(7);
  b.word(0x2000).word(8);
  b.word(0x1003).word(16).word(1).word(2);
  Err e;
  EXPECT_EQ(tags_of(b.span(), ChunkHead::kTagFirst, &e), (std::vector<uint32_t>{0x1008, 0x2000, 0x1003}));
  EXPECT_FALSE(e);
}

TEST(ChunkReader, SizeFirstHeads) {
  Bytes b;
  b.word(12).word(0x2002).word(1);
  b.word(8).word(0x2003);
  Err e;
  EXPECT_EQ(tags_of(b.span(), ChunkHead::kSizeFirst, &e), (std::vector<uint32_t>{0x2002, 0x2003}));
  EXPECT_FALSE(e);
}

TEST(ChunkReader, DamagedBlocksAreErrorsAndEndTheWalk) {
  struct Case {
    const char* what;
    Bytes block;
  };
  std::vector<Case> cases;
  cases.push_back({"size 0", Bytes().word(0x1008).word(0)});
  cases.push_back({"size below the head", Bytes().word(0x1008).word(4)});
  cases.push_back({"size past the block", Bytes().word(0x1008).word(24).word(0)});
  cases.push_back({"huge size", Bytes().word(0x1008).word(0xFFFFFFF0)});
  // The first chunk is whole, so the error must come on the second step, where four bytes are too
  // few for a head.
  cases.push_back({"head cut short", Bytes().word(0x1008).word(8).word(0x1008)});
  // The next chunk would start off a word boundary.
  cases.push_back({"size not a multiple of 4",
                   Bytes().word(0x1008).word(9).raw({7}).raw({0x00, 0x20, 0, 0, 11, 0, 0, 0, 1, 2, 3})});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Err e;
    tags_of(c.block.span(), ChunkHead::kTagFirst, &e);
    ASSERT_TRUE(e.is_error());
    EXPECT_EQ(e.number(), kDbErrBadFile);
    EXPECT_STREQ(e.text(), "Invalid database file 'Test.qb1'");
  }
}

TEST(ChunkReader, EmptyBlockHasNoChunks) {
  Err e;
  // A null pointer with length zero is a valid block, not a damaged one.
  EXPECT_TRUE(tags_of({nullptr, 0}, ChunkHead::kTagFirst, &e).empty());
  EXPECT_FALSE(e);
}

TEST(SpanString, NeedsItsTerminatorInsideTheSpan) {
  Bytes b;
  b.raw({'a', 'b', 0, 'c', 'd'});
  long at = 0;
  const char* text = nullptr;
  long length = 0;
  ASSERT_FALSE(span_cstring(b.span(), &at, &text, &length, ""));
  EXPECT_EQ(length, 2);
  // The offset moves past the terminator: two letters and the zero make 3, where "cd" starts.
  EXPECT_EQ(at, 3);
  EXPECT_TRUE(span_cstring(b.span(), &at, &text, &length, "").is_error());  // "cd" runs off the end
  // At the very end of the span there is no terminator left to find, so the result is an error and
  // not an empty string.
  at = 5;
  EXPECT_TRUE(span_cstring(b.span(), &at, &text, &length, "").is_error());
}

TEST(ChunkFind, FindsByTagInAnyOrder) {
  Bytes b;
  b.word(12).word(0x2003).word(55);
  b.word(12).word(0x2002).word(66);
  ChunkSpan payload;
  bool found = false;
  ASSERT_FALSE(chunk_find(b.span(), 0x2002, ChunkHead::kSizeFirst, "", &payload, &found));
  ASSERT_TRUE(found);
  EXPECT_EQ(get_le32(payload.data), 66u);
  // A tag that does not occur is no error; found must go back to false from the earlier hit.
  ASSERT_FALSE(chunk_find(b.span(), 0x2005, ChunkHead::kSizeFirst, "", &payload, &found));
  EXPECT_FALSE(found);
}

TEST(ChunkWriter, MeasuresThenWritesTheSameBytes) {
  auto write = [](ChunkWriter& w) {
    long start = w.begin_chunk(0x1003);
    w.put_word(5);
    w.put_cstring("abc");
    w.pad_to_word();
    // end_chunk needs the offset from begin_chunk and the same head order, because the size word
    // sits at a different place in each.
    w.end_chunk(start);
    long page = w.begin_chunk(0x2002, ChunkHead::kSizeFirst);
    w.put_word(1);
    w.end_chunk(page, ChunkHead::kSizeFirst);
    return Err();
  };
  FlexAnchor anchor;
  long length = 0;
  ASSERT_FALSE(chunk_write_block(&anchor, &length, write));
  Block b = take_block(&anchor, length);
  // The first chunk takes 8 + 4 + 4 = 16 bytes, since "abc" and its zero fill a word, and the
  // second takes 12.
  ASSERT_EQ(length, 28);
  EXPECT_EQ(b.word(0), 0x1003u);
  EXPECT_EQ(b.word(4), 16u);
  EXPECT_EQ(b.word(8), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.bytes.data() + 12)), "abc");
  EXPECT_EQ(b.word(16), 12u);  // size first
  EXPECT_EQ(b.word(20), 0x2002u);
}

TEST(ChunkWriter, AWriterThatRunsPastItsBlockIsAnOverflow) {
  FlexAnchor anchor;
  ASSERT_FALSE(flex_alloc(4, &anchor));
  ChunkWriter w(&anchor, 4);
  w.put_word(1);
  EXPECT_FALSE(w.overflowed());
  w.put_word(2);  // one word more than the block holds
  EXPECT_TRUE(w.overflowed());
  // The refused word must not have touched the one already written.
  EXPECT_EQ(get_le32(anchor.bytes()), 1u);
  ASSERT_FALSE(flex_free(&anchor));
}

TEST(ChunkWriter, AGrowingBlockHoldsExactlyWhatWasWritten) {
  for (long words : {1L, 63L, 64L, 65L, 5000L}) {
    SCOPED_TRACE(words);
    FlexAnchor anchor;
    long length = 0;
    ASSERT_FALSE(chunk_write_block(&anchor, &length, [words](ChunkWriter& w) {
      EXPECT_EQ(w.pass(), 1);
      const long start = w.begin_chunk(0x2002);
      for (long i = 0; i < words; ++i) w.put_word(static_cast<uint32_t>(i));
      w.end_chunk(start);
      return Err();
    }));
    ASSERT_EQ(length, 8 + 4 * words);
    EXPECT_EQ(flex_size(&anchor), length);
    EXPECT_EQ(get_le32(anchor.bytes() + 4), static_cast<uint32_t>(length));
    // The last word is checked as well as the head, so content lost while the block grew would
    // show.
    EXPECT_EQ(get_le32(anchor.bytes() + length - 4), static_cast<uint32_t>(words - 1));
    ASSERT_FALSE(flex_free(&anchor));
  }
  // Nothing written: no block.
  FlexAnchor anchor;
  // Starts at 1 so that the zero below must come from the call.
  long length = 1;
  ASSERT_FALSE(chunk_write_block(&anchor, &length, [](ChunkWriter&) { return Err(); }));
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(anchor.empty());
}

}  // namespace QB_FILE_NS
