/*
 * Checks how the 512-byte file header, the scrambling of blocks and headers, and the index blocks
 * are encoded and decoded, with expected bytes laid out by hand. Most header tests start from a
 * StoredHeader, change a few fields, render it with stored_header and pass the bytes to the
 * decoder, through decode_ok where it must succeed. No file is opened: the file length is just an
 * argument, and the name x.qb1 serves only the error texts. Encoder tests go the other way,
 * looking at single stored bytes before decoding them again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/files/stdb_format.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;

// Builders that lay bytes out by hand from the format's tables, so that the
// code under test is checked against the format rather than against itself.
void le16(Bytes& b, size_t at, uint16_t v) {
  // Low byte first, whatever the byte order of the machine. The index is not checked, so the
  // buffer must already reach at + 1.
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void le32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The defaults describe a new version 21 file with no blocks (end is 512, just past the header),
// so a test names only the fields it changes. Designated initialisers must follow the order of
// declaration here.
struct StoredHeader {
  uint32_t version = 21, writer = 21, free_chain = 0, end = 512, block_size = 2048, reserve = 204;
  uint32_t interior = 4, leaf = 2, slot_count = 22, shared = 0, first_index = 0;
};

// A header whose slots are all empty, stored in the layout of its version.
Bytes stored_header(const StoredHeader& s) {
  Bytes b(512, 0);
  std::memcpy(b.data(), "StDB", 4);
  le32(b, 4, s.version);
  le32(b, 8, s.writer);
  le32(b, 12, s.free_chain);
  le32(b, 16, s.end);
  le32(b, 20, s.block_size);
  le32(b, 24, s.reserve);
  le32(b, 28, s.interior);
  le32(b, 32, s.leaf);
  le32(b, 36, s.slot_count);
  le32(b, 40, s.shared);
  le32(b, 56, s.first_index);
  // Slots take 16 bytes below version 25 and 20 from there on, where the last four hold the slot's
  // own counter, left 0 here. The 22 slots end at 64 + 16 * 22 = 416 or at 64 + 20 * 22 = 504, so
  // both layouts fit in the header.
  const bool old = s.version < 25;
  for (size_t n = 0; n < 22; ++n) {
    size_t at = 64 + (old ? 16 : 20) * n;
    le16(b, at, 0xFFFF);
    le16(b, at + 2, 0);
    if (s.version == 19) {
      // Version 19 stores leaves as byte offsets, so "no block" is the offset that block 0xFFFF
      // would have: 512 + 65535 * 2048 = 134216192 for the default block size.
      le32(b, at + 4, 512 + 0xFFFFu * s.block_size);
      le32(b, at + 8, 512 + 0xFFFFu * s.block_size);
    } else {
      le16(b, at + 4, 0xFFFF);
      le16(b, at + 6, 0xFFFF);
      le32(b, at + 8, 1);
    }
  }
  return b;
}

// The default length is far larger than the ends used here, so the check against the file length
// does not interfere. A failed decode is reported but does not stop the calling test, since
// EXPECT_FALSE does not return.
StDBHeader decode_ok(const Bytes& stored, uint64_t length = 1u << 30) {
  StDBHeader h;
  Err e = stdb_header_decode(stored.data(), length, "x.qb1", &h);
  EXPECT_FALSE(e) << e.text();
  return h;
}


TEST(StdbFormat, NewFileHeaderAsStored) {
  Bytes expected = stored_header({});
  // Filled with 0xAA so that a byte the encoder fails to write, even one that should be 0, shows
  // up in the comparison.
  Bytes stored(512, 0xAA);
  stdb_header_encode(stdb_new_header(), stored.data());
  EXPECT_EQ(stored, expected);

  // A length of 512 equals the header's end, the shortest file that this header allows.
  StDBHeader h = decode_ok(stored, 512);
  EXPECT_EQ(h.version, 21u);
  EXPECT_EQ(h.writer_version, 21u);
  EXPECT_EQ(h.slot_count, 22u);
  for (const TableSlot& s : h.slots) {
    EXPECT_TRUE(s.is_empty());
    EXPECT_EQ(s.surrogate, 0u);
  }
  EXPECT_EQ(h, stdb_new_header());
}

TEST(StdbFormat, EveryVersionReadsWithFullSlots) {
  for (uint32_t version = 19; version <= 27; ++version) {
    SCOPED_TRACE(version);
    StoredHeader s;
    s.version = version;
    s.writer = version;
    s.shared = 77;
    StDBHeader h = decode_ok(stored_header(s));
    // Version 19 is reported as 20 once decoded, because its leaf offsets have become block
    // numbers.
    EXPECT_EQ(h.version, version == 19 ? 20u : version);
    EXPECT_EQ(h.writer_version, version == 19 ? 20u : version);
    for (const TableSlot& slot : h.slots) {
      EXPECT_EQ(slot.root, kNoBlock);
      EXPECT_EQ(slot.first_leaf, kNoBlock);
      EXPECT_EQ(slot.last_leaf, kNoBlock);
      EXPECT_EQ(slot.flags, 1u);
      // Below 25 every slot, slot 0 too, holds the file's one counter.
      EXPECT_EQ(slot.surrogate, version < 25 ? 77u : 0u);
    }
  }
}

TEST(StdbFormat, Version19LeafOffsetsBecomeBlockNumbers) {
  StoredHeader s;
  s.version = 19;
  s.writer = 19;
  s.end = 512 + 10 * 2048;
  Bytes b = stored_header(s);
  // Slot 4 (16-byte layout): root 2, depth 1, leaves at blocks 5 and 9,
  // 12 records.
  size_t at = 64 + 16 * 4;
  le16(b, at, 2);
  le16(b, at + 2, 1);
  // Decoding reverses this sum: 512 + 5 * 2048 = 10752, and (10752 - 512) / 2048 gives block 5
  // again.
  le32(b, at + 4, 512 + 5 * 2048);
  le32(b, at + 8, 512 + 9 * 2048);
  le32(b, at + 12, 12);
  StDBHeader h = decode_ok(b);
  // The flags value 1 comes from the decoder, as the version 19 slot has leaf offsets where later
  // versions keep flags.
  EXPECT_EQ(h.slots[4], (TableSlot{2, 1, 5, 9, 1, 12, 0}));
  EXPECT_TRUE(h.slots[5].is_empty());
  EXPECT_EQ(h.version, 20u);
  EXPECT_EQ(h.writer_version, 20u);
}

TEST(StdbFormat, OldLayoutWriteBackKeepsEveryCounterSafe) {
  StoredHeader s;
  s.version = 24;
  s.writer = 24;
  StDBHeader h = decode_ok(stored_header(s));
  h.slots[3].surrogate = 5;
  h.slots[7].surrogate = 9;
  h.slots[1].surrogate = 40;  // a catalogue table's counter is not a user table's
  Bytes stored(512);
  stdb_header_encode(h, stored.data());
  // Still 16-byte slots: slot 1's root sits at 64 + 16.
  EXPECT_EQ(stored[64 + 16], 0xFF);
  EXPECT_EQ(stored[64 + 16 + 8], 1);  // flags of slot 1 at its 16-byte place
  // The one counter is the largest of the user tables, so neither table 3
  // nor table 7 hands out a number again after reopening.
  EXPECT_EQ(stored[40], 9);
  // Table 3 comes back with 9 instead of 5: sharing one counter may skip numbers but does not
  // repeat them.
  StDBHeader back = decode_ok(stored);
  EXPECT_EQ(back.slots[3].surrogate, 9u);
  EXPECT_EQ(back.slots[7].surrogate, 9u);
}

TEST(StdbFormat, WriterVersionLoweredOnlyWhenWritten) {
  StoredHeader s;
  s.version = 26;
  s.writer = 31;
  StDBHeader h = decode_ok(stored_header(s));
  // Decoding keeps the writer version as stored, even above 27; only encoding lowers it.
  EXPECT_EQ(h.writer_version, 31u);
  Bytes stored(512);
  stdb_header_encode(h, stored.data());
  EXPECT_EQ(stored[8], 27);
}

TEST(StdbFormat, RefusedHeaders) {
  // A null text stands for the general "Invalid database file" message. Slot counts must be 22
  // plus whole index blocks of 101 slots: 23 is refused, 123 needs one block, and 224 needs two
  // where the end leaves room for one.
  struct Case {
    const char* what;
    StoredHeader s;
    uint64_t length;
    const char* text;
    uint32_t number;
  } cases[] = {
      {"version 18", {.version = 18}, 512, "Database file 'x.qb1' is out of date", 1},
      {"version 28", {.version = 28}, 512,
       "You need a later version of Quillbase to load the database file 'x.qb1'", 1},
      {"block size 0", {.block_size = 0}, 512, nullptr, kStdbErrBadFile},
      {"block size 31", {.block_size = 31}, 512, nullptr, kStdbErrBadFile},
      {"block size 65536", {.block_size = 65536}, 512, nullptr, kStdbErrBadFile},
      {"end inside the header", {.end = 100}, 512, nullptr, kStdbErrBadFile},
      {"end between blocks", {.end = 512 + 100}, 1 << 20, nullptr, kStdbErrBadFile},
      {"end past 65535 blocks", {.end = 512 + 65536 * 32, .block_size = 32}, 1u << 30, nullptr, kStdbErrBadFile},
      {"file shorter than end", {.end = 512 + 2048}, 512 + 2047, nullptr, kStdbErrBadFile},
      {"free chain between blocks", {.free_chain = 600, .end = 512 + 2048}, 1 << 20, nullptr, kStdbErrBadFile},
      {"free chain past end", {.free_chain = 512 + 2048, .end = 512 + 2048}, 1 << 20, nullptr, kStdbErrBadFile},
      {"free chain in the header", {.free_chain = 4, .end = 512 + 2048}, 1 << 20, nullptr, kStdbErrBadFile},
      {"slot count 23", {.end = 512 + 2048, .slot_count = 23, .first_index = 512}, 1 << 20, nullptr,
       kStdbErrBadFile},
      {"slot count below 22", {.slot_count = 21}, 512, nullptr, kStdbErrBadFile},
      {"index block without slots", {.end = 512 + 2048, .first_index = 512}, 1 << 20, nullptr, kStdbErrBadFile},
      {"slots without index block", {.end = 512 + 2048, .slot_count = 123}, 1 << 20, nullptr, kStdbErrBadFile},
      {"more index blocks than blocks", {.end = 512 + 2048, .slot_count = 22 + 2 * 101, .first_index = 512},
       1 << 20, nullptr, kStdbErrBadFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = stored_header(c.s);
    StDBHeader h;
    Err e = stdb_header_decode(b.data(), c.length, "x.qb1", &h);
    // Stops the whole test at the first header that is wrongly accepted, since the checks below
    // need an error to look at.
    ASSERT_TRUE(e.is_error());
    EXPECT_EQ(e.number(), c.number);
    EXPECT_STREQ(e.text(), c.text ? c.text : "Invalid database file 'x.qb1'");
  }
  Bytes b = stored_header({});
  b[0] = 's';
  StDBHeader h;
  EXPECT_STREQ(stdb_header_decode(b.data(), 512, "x.qb1", &h).text(), "Invalid database file 'x.qb1'");

  // One index block's worth of slots with one index block is sound.
  StoredHeader sound{.end = 512 + 2048, .slot_count = 123, .first_index = 512};
  // Only the 512 header bytes are passed, so the index block is judged by its position and count,
  // not by its contents.
  EXPECT_EQ(decode_ok(stored_header(sound)).slot_count, 123u);
}

TEST(StdbFormat, VersionTables) {
  // The on and off columns give the version a file takes when scrambling is switched on or off.
  // The switch need not reverse: 25 goes to 26 when turned off, but 26 goes to 27 when turned on.
  // Version 24 stays 24 both ways.
  struct Case {
    uint32_t version, base;
    bool scrambled;
    uint32_t on, off;
  } cases[] = {
      {19, 19, false, 19, 19}, {20, 20, false, 22, 20}, {21, 21, false, 23, 21},
      {22, 20, true, 22, 20},  {23, 21, true, 23, 21},  {24, 24, true, 24, 24},
      {25, 25, true, 25, 26},  {26, 26, false, 27, 26}, {27, 26, true, 27, 26},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blockfile_base_version(c.version), c.base) << c.version;
    EXPECT_EQ(blockfile_is_scrambled(c.version), c.scrambled) << c.version;
    EXPECT_EQ(stdb_scrambling_twin(c.version, true), c.on) << c.version;
    EXPECT_EQ(stdb_scrambling_twin(c.version, false), c.off) << c.version;
  }
  // A version outside the table is its own base.
  EXPECT_EQ(blockfile_base_version(99), 99u);
}

TEST(StdbFormat, ScrambledBlocksAndHeaders) {
  Bytes block(2048);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 13 + 1);
  block[3] = 0;  // a link word's top byte
  Bytes plain = block;
  // With no 0x40 mark in byte 3, unscrambling returns false and must leave the block untouched.
  EXPECT_FALSE(stdb_unscramble_block(block.data(), block.size()));
  EXPECT_EQ(block, plain);
  stdb_scramble_block(block.data(), block.size());
  EXPECT_EQ(block[3], 0x40);
  EXPECT_NE(block, plain);
  EXPECT_TRUE(stdb_unscramble_block(block.data(), block.size()));
  EXPECT_EQ(block, plain);

  Bytes header(512);
  stdb_header_encode(stdb_new_header(), header.data());
  Bytes stored = header;
  stdb_scramble_header(stored.data());
  EXPECT_EQ(std::string(stored.begin(), stored.begin() + 4), "StDB");
  // Byte 7 is the top byte of the version word and carries the same mark as byte 3 of a block,
  // while the four signature bytes stay readable.
  EXPECT_EQ(stored[7], 0x40);
  // The first scrambled byte is byte 4: 21 ^ 0xD9.
  EXPECT_EQ(stored[4], 21 ^ 0xD9);
  EXPECT_TRUE(stdb_unscramble_header(stored.data()));
  EXPECT_EQ(stored, header);
}

TEST(StdbFormat, IndexBlocks) {
  // A 12-byte head comes before the 20-byte slots: (2048 - 12) / 20 gives 101 with 16 bytes over,
  // and (32 - 12) / 20 gives 1.
  EXPECT_EQ(stdb_slots_per_index_block(2048), 101u);
  EXPECT_EQ(stdb_slots_per_index_block(32), 1u);
  Bytes block(2048, 0x5F);
  stdb_index_block_init(block.data(), 2048);
  EXPECT_TRUE(stdb_index_block_valid(block.data(), 2048));
  // The block records its own size in bytes 10 and 11, 0x0800 for 2048, so it is not valid for
  // another block size.
  EXPECT_FALSE(stdb_index_block_valid(block.data(), 1024));
  EXPECT_EQ(stdb_index_block_next(block.data()), 0u);
  EXPECT_EQ(block[8], 14);
  EXPECT_EQ(block[10], 0x00);
  EXPECT_EQ(block[11], 0x08);
  // Slot 100 is the last: 12 + 20 * 100 = 2012; the 16 bytes after it are 0.
  EXPECT_TRUE(slot_decode(block.data() + 2012).is_empty());
  for (size_t i = 2032; i < 2048; ++i) EXPECT_EQ(block[i], 0) << i;
}

}  // namespace QB_FILE_NS
