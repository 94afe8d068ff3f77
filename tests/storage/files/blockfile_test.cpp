/*
 * Exercises the block file layer on stored database files of versions 19 to 27, on new files and
 * on deliberately damaged bytes. Fixtures are opened in place only for reading; a test that
 * changes one works on a copy in its own temporary directory. The usual path is open, change
 * through the blockfile calls, close, then read the raw bytes or reopen, so that the checks see
 * what reached storage. An Err converts to true on failure, so ASSERT_FALSE around a call means
 * that it must succeed. Expected offsets rest on a 512-byte header followed by equal blocks, 64
 * bytes each in the fixtures.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "host/files/filetype.h"
#include "platform/fault_fs.h"
#include "storage/files/block_cache.h"
#include "storage/files/blockfile.h"
#include "storage/files/open_files.h"
#include "storage_files.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

std::string fixture(const std::string& name) { return std::string(QB_TEST_FIXTURES) + "/stdb/" + name; }

// Table 3's leaf in every fixture, block 1, as stored: no neighbours, a
// table of four slots, then three 12-byte entries (header word, key 1..3
// big-endian, "rec" and the key's last byte), entry 1 highest.
Bytes fixture_data_block() {
  Bytes b(64, 0);
  // Little-endian 16-bit values from byte 8: 20 is the end of the slot table (12 + 4 * 2), 28 the
  // start of the lowest entry, then the slots 64, 52, 40 and 28.
  const uint8_t head[] = {0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 28, 0, 64, 0, 52, 0, 40, 0, 28, 0};
  std::copy(std::begin(head), std::end(head), b.begin());
  for (uint8_t i = 1; i <= 3; ++i) {
    const uint8_t entry[] = {4, 4, 0, 0, 0, 0, 0, i, 'r', 'e', 'c', i};
    // Entries grow down from the block's end: entry 1 lands at 52, entry 2 at 40 and entry 3 at
    // 28, matching the last three slots in head.
    std::copy(std::begin(entry), std::end(entry), b.begin() + 64 - 12 * i);
  }
  return b;
}

uint32_t le32_at(const Bytes& b, size_t at) {
  // Bytes are promoted to int before shifting, so the top byte is cast first: 0x80 or more shifted
  // by 24 would not fit a signed int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Gives each test a directory for files it may write, plus short names for the shared open and
// release calls.
class BlockFileTest : public ::testing::Test {
 protected:
  BlockFileTest() : dir_("blockfile") {}

  // A copy of a fixture that the test may change.
  std::string copy_of(const std::string& name) {
    std::string path = dir_.path(name);
    write_file(path, read_file(fixture(name)));
    return path;
  }

  // Hands back only a pointer, which callers check for null. Tests that need the error itself call
  // blockfile_open directly. Each successful open is paired with close.
  DatabaseFile* open(const std::string& path, bool read_only = false) { return open_shared(path, read_only); }
  void close(DatabaseFile* f) { release_file(f); }

  TestDir dir_;
};


TEST_F(BlockFileTest, EveryVersionOpensWithItsSlotsAndBlocks) {
  for (uint32_t version = 19; version <= 27; ++version) {
    SCOPED_TRACE(version);
    DatabaseFile* f = open(fixture("v" + std::to_string(version) + ".qb1"), true);
    ASSERT_NE(f, nullptr);
    // Version 19 is reported as 20 once opened; the others keep their own number.
    EXPECT_EQ(f->header.version, version == 19 ? 20u : version);
    EXPECT_EQ(f->header.slot_count, 24u);
    const TableSlot* slot = nullptr;
    ASSERT_FALSE(blockfile_slot(f, 3, &slot));
    // The last value is the surrogate counter, 12 here. The same slot must come out of every
    // version, whatever its stored layout.
    EXPECT_EQ(*slot, (TableSlot{1, 0, 1, 1, 1, 3, 12}));
    ASSERT_FALSE(blockfile_slot(f, 0, &slot));
    // Before version 25 the header tables share one counter, so table 0 shows table 3's 12. From
    // 25 on each has its own, and table 0's is 0.
    EXPECT_EQ(slot->surrogate, version < 25 ? 12u : 0u);
    ASSERT_FALSE(blockfile_slot(f, 23, &slot));
    // Table 23 lies past the 22 header slots, so this reads through the index block. The table has
    // no blocks, yet its counter of 30 is kept.
    EXPECT_EQ(*slot, (TableSlot{kNoBlock, 0, kNoBlock, kNoBlock, 1, 0, 30}));
    // A read-only file appends no index block: a table beyond reads empty.
    ASSERT_FALSE(blockfile_slot(f, 40, &slot));
    EXPECT_TRUE(slot->is_empty());
    EXPECT_EQ(f->header.slot_count, 24u);

    Bytes block(64);
    // Block n starts at 512 + 64 * n, so this is block 1. It must read back as plain bytes even
    // where the file stores it scrambled.
    ASSERT_FALSE(blockfile_read_block(f, 512 + 64, block.data(), 64));
    EXPECT_EQ(block, fixture_data_block());
    uint32_t free_blocks = 0;
    ASSERT_FALSE(blockfile_check_free_chain(f, &free_blocks));
    // Block 2, the last of the fixture's three, is the only one on the free chain.
    EXPECT_EQ(free_blocks, 1u);
    close(f);
  }
}

TEST_F(BlockFileTest, PlainFileWithOneMarkedBlockReads) {
  DatabaseFile* f = open(fixture("v21_marked.qb1"), true);
  ASSERT_NE(f, nullptr);
  Bytes block(64);
  ASSERT_FALSE(blockfile_read_block(f, 512 + 64, block.data(), 64));
  EXPECT_EQ(block, fixture_data_block());
  close(f);
}

TEST_F(BlockFileTest, ScramblingConvertsBetweenTwins) {
  // Each row gives the wanted state, the version expected afterwards and whether the stored header
  // and blocks carry the scrambled mark. Switching off takes 25 to 26 and 23 to 21; switching on
  // takes 26 to 27 and 20 to 22, while 24 stays 24.
  struct Case {
    const char* file;
    bool on;
    uint32_t version_after;
    bool blocks_marked;
  } cases[] = {
      {"v26.qb1", true, 27, true},   {"v25.qb1", false, 26, false}, {"v24.qb1", true, 24, true},
      {"v27.qb1", false, 26, false}, {"v20.qb1", true, 22, true},   {"v23.qb1", false, 21, false},
      {"v21_marked.qb1", true, 23, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.on ? " on" : " off"));
    std::string path = copy_of(c.file);
    DatabaseFile* f = open(path);
    ASSERT_NE(f, nullptr);
    ASSERT_FALSE(blockfile_set_scrambling(f, c.on));
    EXPECT_EQ(f->header.version, c.version_after);
    close(f);

    Bytes stored = read_file(path);
    // The header and three blocks make 512 + 3 * 64 = 704, so converting rewrites in place and
    // adds nothing.
    ASSERT_EQ(stored.size(), 704u);
    EXPECT_EQ((stored[7] & 0x40) != 0, c.blocks_marked) << "header";
    // Bit 0x40 in a block's fourth byte marks it as scrambled. All three are checked, the free one
    // included, because a conversion must not leave a mix.
    for (size_t b = 0; b < 3; ++b) EXPECT_EQ((stored[512 + 64 * b + 3] & 0x40) != 0, c.blocks_marked) << b;

    f = open(path, true);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->header.version, c.version_after);
    // Reading the block and slot 23 again shows that the contents survived, not just that the
    // marks changed.
    Bytes block(64);
    ASSERT_FALSE(blockfile_read_block(f, 512 + 64, block.data(), 64));
    EXPECT_EQ(block, fixture_data_block());
    const TableSlot* slot = nullptr;
    ASSERT_FALSE(blockfile_slot(f, 23, &slot));
    EXPECT_EQ(slot->surrogate, 30u);
    close(f);
  }
  // Version 19 has no scrambled counterpart and maps to itself.
  EXPECT_EQ(stdb_scrambling_twin(19, true), 19u);
}

TEST_F(BlockFileTest, NewFileIsTheEmptyHeaderAndVanishesUnflushed) {
  std::string path = dir_.path("new.qb1");
  DatabaseFile* f = nullptr;
  ASSERT_FALSE(blockfile_open(&f, path.c_str(), kKindDatabase, kTypeUnknown, false, true));
  // The header is already on disk while the file is open: version 21 at byte 4, and 22 slots at
  // byte 36.
  Bytes stored = read_file(path);
  ASSERT_EQ(stored.size(), 512u);
  EXPECT_EQ(std::string(stored.begin(), stored.begin() + 4), "StDB");
  EXPECT_EQ(le32_at(stored, 4), 21u);
  EXPECT_EQ(le32_at(stored, 36), 22u);
  close(f);
  FsStat st;
  // stat returns an error here because the path is gone.
  EXPECT_TRUE(fs_current()->stat(path, &st)) << "a new file that was never flushed is deleted at close";

  ASSERT_FALSE(blockfile_open(&f, path.c_str(), kKindDatabase, kTypeUnknown, false, true));
  ASSERT_FALSE(blockfile_flush(f, Err()));
  close(f);
  EXPECT_EQ(read_file(path).size(), 512u);
}

TEST_F(BlockFileTest, SlotsBeyondTheHeaderAppendIndexBlocks) {
  std::string path = dir_.path("slots.qb1");
  DatabaseFile* f = nullptr;
  ASSERT_FALSE(blockfile_open(&f, path.c_str(), kKindDatabase, kTypeUnknown, false, true));
  TableSlot* slot = nullptr;
  ASSERT_FALSE(blockfile_slot_for_update(f, 150, &slot));
  // The header holds 22 slots and each index block of a new file 101, so one block reaches table
  // 122 only. Table 150 needs a second, for 22 + 202 = 224 slots.
  EXPECT_EQ(f->header.slot_count, 22u + 2 * 101);
  ASSERT_EQ(f->index_blocks.size(), 2u);
  slot->record_count = 150;
  // Table 22 is slot 0 of the first index block, 122 its slot 100, 123
  // slot 0 of the second.
  TableSlot* s22 = nullptr;
  TableSlot* s122 = nullptr;
  TableSlot* s123 = nullptr;
  ASSERT_FALSE(blockfile_slot_for_update(f, 22, &s22));
  ASSERT_FALSE(blockfile_slot_for_update(f, 122, &s122));
  ASSERT_FALSE(blockfile_slot_for_update(f, 123, &s123));
  // Comparing addresses proves that the lookup returns the cached slot itself, which is why
  // writing through the pointer changes what is flushed.
  EXPECT_EQ(s22, &f->index_blocks[0]->slots[0]);
  EXPECT_EQ(s122, &f->index_blocks[0]->slots[100]);
  EXPECT_EQ(s123, &f->index_blocks[1]->slots[0]);
  s122->surrogate = 9;
  ASSERT_FALSE(blockfile_flush(f, Err()));
  close(f);

  f = open(path);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->header.slot_count, 224u);
  EXPECT_EQ(f->header.end, 512u + 2 * 2048);
  const TableSlot* read = nullptr;
  ASSERT_FALSE(blockfile_slot(f, 150, &read));
  EXPECT_EQ(read->record_count, 150u);
  ASSERT_FALSE(blockfile_slot(f, 122, &read));
  EXPECT_EQ(read->surrogate, 9u);
  // Trimming to 100 tables drops the second index block only.
  ASSERT_FALSE(blockfile_trim_slots(f, 100));
  EXPECT_EQ(f->header.slot_count, 123u);
  EXPECT_EQ(f->header.end, 512u + 2048);
  close(f);

  f = open(path);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->header.slot_count, 123u);
  EXPECT_EQ(f->index_blocks.size(), 1u);
  // Even a trim to zero keeps the 22 slots of the header; only the index chain goes.
  ASSERT_FALSE(blockfile_trim_slots(f, 0));
  EXPECT_EQ(f->header.slot_count, 22u);
  EXPECT_EQ(f->header.first_index_block, 0u);
  close(f);
}

TEST_F(BlockFileTest, SurrogateCounters) {
  std::string path = copy_of("v26.qb1");
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  uint32_t value = 0;
  // A count of 0 peeks at the next number without taking it. The count of 2 then returns the same
  // 13 and moves the counter from 12 to 14.
  ASSERT_FALSE(blockfile_next_surrogate(f, 3, 0, &value));
  EXPECT_EQ(value, 13u);
  ASSERT_FALSE(blockfile_next_surrogate(f, 3, 2, &value));
  EXPECT_EQ(value, 13u);
  const TableSlot* slot = nullptr;
  ASSERT_FALSE(blockfile_slot(f, 3, &slot));
  EXPECT_EQ(slot->surrogate, 14u);

  struct Case {
    uint32_t before;
    int32_t value;
    uint32_t after;
  } cases[] = {
      {5, 0x7FFFFFFF, 5}, {5, -5, 4}, {6, -5, 6}, {5, 9, 9}, {9, 5, 9}, {0, INT32_MIN, 0},
  };
  for (const Case& c : cases) {
    TableSlot* s = nullptr;
    ASSERT_FALSE(blockfile_slot_for_update(f, 4, &s));
    s->surrogate = c.before;
    ASSERT_FALSE(blockfile_raise_surrogate(f, 4, c.value));
    EXPECT_EQ(s->surrogate, c.after) << c.before << " " << c.value;
  }
  close(f);

  f = open(path, true);
  ASSERT_NE(f, nullptr);
  // Peeking is allowed on a read-only file because it stores nothing; asking for even one number
  // is refused.
  ASSERT_FALSE(blockfile_next_surrogate(f, 3, 0, &value));
  EXPECT_EQ(value, 15u);
  EXPECT_STREQ(blockfile_next_surrogate(f, 3, 1, &value).text(), "Sorry, this file is read-only");
  EXPECT_STREQ(blockfile_raise_surrogate(f, 3, 20).text(), "Sorry, this file is read-only");
  uint32_t version = 0;
  EXPECT_STREQ(blockfile_version(f, &version, 27).text(), "Sorry, this file is read-only");
  // The current version is still reported when the change to 27 is refused.
  EXPECT_EQ(version, 26u);
  close(f);
}

TEST_F(BlockFileTest, OldLayoutFileKeepsEveryCounterSafe) {
  std::string path = copy_of("v24.qb1");
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  // Raising table 7 alone must lift the shared counter, as the loop after reopening finds 50 in
  // every header slot it samples.
  ASSERT_FALSE(blockfile_raise_surrogate(f, 7, 50));
  close(f);
  Bytes stored = read_file(path);
  EXPECT_NE(stored[7] & 0x40, 0) << "a version-24 header is written scrambled";

  f = open(path);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->header.version, 24u);
  for (uint32_t table : {0u, 3u, 7u, 21u}) {
    const TableSlot* slot = nullptr;
    ASSERT_FALSE(blockfile_slot(f, table, &slot));
    EXPECT_EQ(slot->surrogate, 50u) << table;
  }
  close(f);
}

TEST_F(BlockFileTest, AllocationAndFreeing) {
  std::string path = copy_of("v26.qb1");
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  // The free chain's block comes first, then the file grows.
  uint32_t a = 0, b = 0;
  ASSERT_FALSE(blockfile_allocate(f, &a));
  // The fixture's free block is at 640. Once it is taken the chain is empty, so the next block
  // comes from the old end, 704, and the end moves to 768.
  EXPECT_EQ(a, 512u + 2 * 64);
  EXPECT_EQ(f->header.free_chain, 0u);
  ASSERT_FALSE(blockfile_allocate(f, &b));
  EXPECT_EQ(b, 512u + 3 * 64);
  EXPECT_EQ(f->header.end, 512u + 4 * 64);
  // Freeing the last block shrinks the file; freeing one before it chains it.
  ASSERT_FALSE(blockfile_free(f, b));
  EXPECT_EQ(f->header.end, 512u + 3 * 64);
  ASSERT_FALSE(blockfile_free(f, a - 64));
  EXPECT_EQ(f->header.free_chain, a - 64);
  // A block that is not one of the file's is refused and changes nothing.
  for (uint32_t bad : {0u, 100u, 512u + 3 * 64, 512u + 64 + 1}) {
    Err e = blockfile_free(f, bad);
    EXPECT_EQ(e.number(), kStdbErrBadFile) << bad;
  }
  EXPECT_EQ(f->header.free_chain, a - 64);
  EXPECT_EQ(f->header.end, 512u + 3 * 64);
  uint32_t again = 0;
  ASSERT_FALSE(blockfile_allocate(f, &again));
  EXPECT_EQ(again, a - 64);
  close(f);
}

TEST_F(BlockFileTest, DamagedFilesAreRefused) {
  const Bytes good = read_file(fixture("v26.qb1"));
  // Returns a patched copy and leaves good untouched. Version 26 is stored unscrambled, so the
  // patches hit the real fields.
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"shorter than its header", Bytes(good.begin(), good.begin() + 300)},
      {"shorter than its used area", Bytes(good.begin(), good.end() - 1)},
      {"index block of the wrong kind", with(512 + 8, {15, 0})},
      {"index chain longer than the slot count", with(512, {0x00, 0x02, 0, 0})},   // next -> itself
      {"index chain into the header", with(512, {0x10, 0x00, 0, 0})},
      {"slot count past the index chain", with(36, {26, 0, 0, 0})},
      {"block size zero", with(20, {0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir_.path("damaged.qb1");
    write_file(path, c.bytes);
    DatabaseFile* f = nullptr;
    Err e = blockfile_open(&f, path.c_str(), kKindAny, kFileTypeDatabase, true, true);
    EXPECT_EQ(e.number(), kStdbErrBadFile) << e.text();
    EXPECT_EQ(f, nullptr);
  }
  // Every refused open must also have closed its file handle.
  EXPECT_EQ(windfile_open_count(), 0);

  // A free chain that loops is found by the check, not followed forever.
  std::string path = dir_.path("loop.qb1");
  // The free block at 640 keeps its next pointer at byte 12. 0x0280 is 640 again, so the block
  // points to itself.
  write_file(path, with(512 + 2 * 64 + 12, {0x80, 0x02, 0, 0}));
  DatabaseFile* f = open(path, true);
  ASSERT_NE(f, nullptr);
  uint32_t count = 0;
  EXPECT_EQ(blockfile_check_free_chain(f, &count).number(), kStdbErrBadFile);
  close(f);
  // Opened for update, where allocation would follow the loop, the file is
  // refused at once.
  f = nullptr;
  EXPECT_EQ(blockfile_open(&f, path.c_str(), kKindAny, kFileTypeDatabase, false, true).number(), kStdbErrBadFile);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(windfile_open_count(), 0);
}

TEST_F(BlockFileTest, FileSystemFailuresComeBack) {
  std::string path = copy_of("v26.qb1");
  FaultFs fault;
  FileSystem* old = fs_install(&fault);

  // Only the first read fails, so the later open through the same file system succeeds without
  // clearing the fault.
  fault.fail_nth(FsOp::kRead, 0, EIO);
  DatabaseFile* f = nullptr;
  EXPECT_TRUE(blockfile_open(&f, path.c_str(), kKindAny, kFileTypeDatabase, false, true).is_error());
  EXPECT_EQ(f, nullptr);

  f = open(path);
  ASSERT_NE(f, nullptr);
  TableSlot* slot = nullptr;
  ASSERT_FALSE(blockfile_slot_for_update(f, 5, &slot));
  slot->record_count = 3;
  fault.fail_always(FsOp::kWrite, ENOSPC);
  // A failed flush must leave the slot marked as changed, because the close below has to write it.
  EXPECT_TRUE(blockfile_flush(f, Err()).is_error());
  // Writes must work again before close, which is the last chance to store record_count; the
  // reopened file then shows 3.
  fault.clear_faults();
  close(f);
  // fault is a local object, so the previous file system has to be back in place before the test
  // returns.
  fs_install(old);

  f = open(path, true);
  ASSERT_NE(f, nullptr);
  const TableSlot* read = nullptr;
  ASSERT_FALSE(blockfile_slot(f, 5, &read));
  EXPECT_EQ(read->record_count, 3u);
  close(f);
}

}  // namespace QB_FILE_NS
