/*
 * Checks how text entries and search group heads are laid out in bytes, by writing them through a
 * ChunkWriter and reading them back. A callback fills the stream that write_stream returns as a
 * Block, and first_chunk takes its leading chunk for text_entry_read. Damaged input is put
 * together word by word or by changing a byte of a sound stream, and must end in an error.
 */
#include <gtest/gtest.h>

#include <functional>

#include "catalogue/database/db_error.h"
#include "catalogue/items/text_entries.h"
#include "catalogue_fixture.h"

namespace QB_FILE_NS {

Block write_stream(const std::function<void(ChunkWriter&)>& fill) {
  FlexAnchor anchor;
  long length = 0;
  EXPECT_FALSE(chunk_write_block(&anchor, &length, [&](ChunkWriter& w) {
    fill(w);
    return Err();
  }));
  return take_block(&anchor, length);
}

Chunk first_chunk(const Block& b) {
  ChunkReader reader(b.span(), "");
  Chunk c;
  bool more = false;
  EXPECT_FALSE(reader.next(&c, &more));
  EXPECT_TRUE(more);
  return c;
}


// Adding 4 before rounding down to a multiple of four leaves one to four zeros after the text: one
// for the text of 3, four for the last case.
TEST(TextEntry, SizeLeavesAZeroAfterTheText) {
  EXPECT_EQ(text_entry_size(0, 0), 32);   // text offset 28, then at least one zero
  EXPECT_EQ(text_entry_size(0, 3), 32);   // (28 + 3 + 4) & ~3
  EXPECT_EQ(text_entry_size(9, 4), 44);   // offset 24 + 12 = 36; 36 + 4 + 4 = 44
}

TEST(TextEntry, WriteAndReadBack) {
  const char sql[] = "SELECT * FROM Orders";
  Block b = write_stream([&](ChunkWriter& w) {
    text_entry_write(&w, kTextEntrySql, kTextValueSql, "", sql, sizeof sql - 1);
  });
  Chunk c = first_chunk(b);
  TextEntry e;
  ASSERT_FALSE(text_entry_read(c, &e, ""));
  EXPECT_EQ(e.kind, kTextEntrySql);
  EXPECT_EQ(e.value, kTextValueSql);
  EXPECT_EQ(e.label_length, 0);
  EXPECT_EQ(std::string(e.text, e.text_length), sql);
  EXPECT_EQ(c.size, text_entry_size(0, sizeof sql - 1));
  // A text of 20 characters from offset 28 ends at 48, in an entry of (28 + 20 + 4) & ~3 = 52
  // bytes, so this byte is padding.
  EXPECT_EQ(b.bytes[c.size - 1], 0);

  Block s = write_stream([](ChunkWriter& w) { text_entry_write(&w, 0x1000005, 1, "Orders.Name", "Sm*", 3); });
  ASSERT_FALSE(text_entry_read(first_chunk(s), &e, ""));
  EXPECT_STREQ(e.label, "Orders.Name");
  EXPECT_EQ(std::string(e.text, e.text_length), "Sm*");
}

TEST(TextEntry, OffsetsOutsideTheEntryAreDamage) {
  struct Case {
    const char* what;
    uint32_t length, offset;
  } cases[] = {
      {"offset inside the fixed words", 0, 20},
      {"offset past the entry", 0, 40},
      {"text past the entry", 8, 28},
      {"length that wraps", 0xFFFFFFFF, 28},
  };
  // The entry is 32 bytes, 24 of them fixed words. 28 + 8 = 36 runs past its end; 28 + 0xFFFFFFFF
  // wraps to 27 in 32 bits, so a check of the plain sum would let it through.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b;
    b.word(kChunkTextEntry).word(32).word(0).word(0).word(c.length).word(c.offset).word(0).word(0);
    TextEntry e;
    Err err = text_entry_read(first_chunk(Block{b.data()}), &e, "X");
    ASSERT_TRUE(err.is_error());
    EXPECT_EQ(err.number(), kDbErrBadFile);
  }
  // A label with no terminator before the text.
  Bytes b;
  // The label has just the four bytes from 24 up to the text at 28, and abcd fills them.
  b.word(kChunkTextEntry).word(32).word(0).word(0).word(0).word(28).raw({'a', 'b', 'c', 'd'}).word(0);
  TextEntry e;
  EXPECT_TRUE(text_entry_read(first_chunk(Block{b.data()}), &e, "").is_error());
}

TEST(TextStream, GroupsHoldTheirEntries) {
  long entry = text_entry_size(3, 1);
  Block b = write_stream([&](ChunkWriter& w) {
    search_group_write(&w, entry, 14, 0);
    text_entry_write(&w, 1, 1, "T.A", "x", 1);
    search_group_write(&w, entry, 14, 2);
    text_entry_write(&w, 1, 1, "T.B", "y", 1);
  });
  EXPECT_FALSE(text_stream_check(b.span(), ""));
  ChunkReader reader(b.span(), "");
  std::vector<uint32_t> operators;
  for (;;) {
    Chunk c;
    bool more = false;
    ASSERT_FALSE(reader.next(&c, &more));
    if (!more) break;
    ASSERT_EQ(c.tag, kChunkSearchGroup);
    SearchGroupHead head;
    ChunkSpan entries;
    ASSERT_FALSE(search_group_read(c, &head, &entries, ""));
    EXPECT_EQ(head.group_length, entry);
    EXPECT_EQ(head.options, 14u);
    EXPECT_EQ(entries.length, entry);
    operators.push_back(head.join_operator);
  }
  EXPECT_EQ(operators, (std::vector<uint32_t>{0, 2}));

  // A group that claims more entries than the stream holds.
  b.bytes[4] = 0x7F;
  // The size word at byte 4 rises from 48 to 127 where the low byte comes first, while the stream
  // holds 2 * 48 = 96 bytes.
  EXPECT_TRUE(text_stream_check(b.span(), "").is_error());
}

}  // namespace QB_FILE_NS
