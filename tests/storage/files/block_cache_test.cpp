#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/files/filetype.h"
#include "platform/fault_fs.h"
#include "storage/files/block_cache.h"
#include "storage/files/blockfile.h"
#include "storage/files/open_files.h"
#include "storage/files/update_bracket.h"
#include "storage_files.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

constexpr BlockCacheKind kInterior = BlockCacheKind::kInterior;
constexpr BlockCacheKind kLeaf = BlockCacheKind::kLeaf;

// A block's worth of one byte, behind a zero link word.
void fill(CachedBlock* b, uint8_t value) {
  std::memset(b->data(), value, b->length);
  std::memset(b->data(), 0, 4);  // a link word
}

class BlockCacheTest : public ::testing::Test {
 protected:
  // These cases count buffers and evictions: the caches keep the sizes
  // the header gives, with no memory budget on top.
  BlockCacheTest() : dir_("block_cache"), old_budget_(blockfile_set_cache_budget(0)) {}

  ~BlockCacheTest() override {
    blockfile_set_cache_budget(old_budget_);
    EXPECT_EQ(blockfile_update_depth(), 0u) << "a test left a bracket open";
  }

  // A flushed database file of `blocks` blocks, block n filled with n + 1.
  std::string make_file(const std::string& leaf, uint32_t blocks, uint32_t version = 21) {
    std::string path = dir_.path(leaf);
    DatabaseFile* f = nullptr;
    EXPECT_FALSE(blockfile_open(&f, path.c_str(), kKindDatabase, kTypeUnknown, false, true));
    if (version != 21) {
      EXPECT_FALSE(blockfile_set_scrambling(f, true));
    }
    for (uint32_t n = 0; n < blocks; ++n) {
      CachedBlock* b = nullptr;
      EXPECT_FALSE(blockfile_new_block(f, kInterior, &b, 0, f->header.block_size));
      fill(b, static_cast<uint8_t>(n + 1));
      EXPECT_FALSE(blockfile_release_block(f, b, Err(), false));
    }
    EXPECT_FALSE(blockfile_flush(f, Err()));
    EXPECT_FALSE(blockfile_release(f, Err()));
    return path;
  }

  DatabaseFile* open(const std::string& path) { return open_shared(path); }
  DatabaseFile* open_in(const std::string& path, SyncSetting setting) {
    DatabaseFile* f = open_shared(path);
    if (f) { EXPECT_FALSE(blockfile_set_sync_setting(f, setting)); }
    return f;
  }
  void close(DatabaseFile* f) { release_file(f); }

  static uint32_t block_at(uint32_t n) { return 512 + n * 2048; }

  // The first data byte of a block as the cache gives it.
  static uint8_t first_byte(DatabaseFile* f, uint32_t offset) {
    CachedBlock* b = nullptr;
    Err e = blockfile_get_block(f, kInterior, &b, offset, f->header.block_size);
    EXPECT_FALSE(e) << e.text();
    return b ? b->data()[4] : 0;
  }

  static uint8_t first_byte_of(DatabaseFile* f, BlockCacheKind cache, uint32_t n) {
    CachedBlock* b = nullptr;
    Err e = blockfile_get_block(f, cache, &b, block_at(n), f->header.block_size);
    EXPECT_FALSE(e) << e.text();
    return b ? b->data()[4] : 0;
  }

  static uint32_t free_blocks(DatabaseFile* f) {
    uint32_t n = 0;
    EXPECT_FALSE(blockfile_check_free_chain(f, &n));
    return n;
  }

  TestDir dir_;
  uint64_t old_budget_;
};


TEST_F(BlockCacheTest, HitsComeFromMemoryAndTheLeastRecentlyUsedBufferGoes) {
  std::string path = make_file("lru.qb1", 6);
  FaultFs counting;
  FileSystem* old = fs_install(&counting);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->cache.count[0], 4u);
  ASSERT_EQ(f->cache.count[1], 2u);

  auto reads_for = [&](uint32_t n) {
    int before = counting.calls(FsOp::kRead);
    EXPECT_EQ(first_byte(f, block_at(n)), n + 1) << n;
    return counting.calls(FsOp::kRead) - before;
  };
  for (uint32_t n = 0; n < 4; ++n) EXPECT_EQ(reads_for(n), 1) << n;
  EXPECT_EQ(reads_for(0), 0) << "cached";
  EXPECT_EQ(reads_for(4), 1) << "evicts block 1, the least recently used";
  EXPECT_EQ(reads_for(0), 0);
  EXPECT_EQ(reads_for(2), 0);
  EXPECT_EQ(reads_for(1), 1);
  // The leaf cache has buffers of its own; a cached block is found whichever
  // cache asks.
  CachedBlock* b = nullptr;
  ASSERT_FALSE(blockfile_get_block(f, kLeaf, &b, block_at(5), 2048));
  EXPECT_EQ(reads_for(5), 0);
  close(f);
  fs_install(old);
}

TEST_F(BlockCacheTest, ChangesAreWrittenWhenEvictedOrFlushed) {
  std::string path = make_file("evict.qb1", 6);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  CachedBlock* b = nullptr;
  ASSERT_FALSE(blockfile_get_for_update(f, kLeaf, &b, block_at(0)));
  b->data()[4] = 0xA0;
  ASSERT_FALSE(blockfile_get_for_update(f, kLeaf, &b, block_at(1)));
  b->data()[4] = 0xA1;
  // A third leaf evicts block 0, written on the way out.
  ASSERT_FALSE(blockfile_get_block(f, kLeaf, &b, block_at(2), 2048));
  EXPECT_EQ(read_file(path)[block_at(0) + 4], 0xA0);
  EXPECT_EQ(read_file(path)[block_at(1) + 4], 2) << "still only in memory";
  ASSERT_FALSE(blockfile_flush(f, Err()));
  EXPECT_EQ(read_file(path)[block_at(1) + 4], 0xA1);
  close(f);
}

TEST_F(BlockCacheTest, ScrambledFilesRoundTripThroughTheCache) {
  for (uint32_t version : {21u, 23u}) {
    SCOPED_TRACE(version);
    std::string path = make_file("scr" + std::to_string(version) + ".qb1", 3, version);
    Bytes stored = read_file(path);
    EXPECT_EQ((stored[block_at(1) + 3] & 0x40) != 0, version == 23);
    DatabaseFile* f = open(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->header.version, version);
    for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(first_byte(f, block_at(n)), n + 1);
    close(f);
  }
}

TEST_F(BlockCacheTest, SizesAndOffsetsAreChecked) {
  std::string path = make_file("sizes.qb1", 2);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  CachedBlock* b = nullptr;
  ASSERT_FALSE(blockfile_get_block(f, kInterior, &b, block_at(0), 2048));
  Err e = blockfile_get_block(f, kInterior, &b, block_at(0), 100);
  EXPECT_EQ(e.number(), kDbErrBufferSizeNumber);
  EXPECT_STREQ(e.text(), "Buffer size &64 too large (max = &800)");
  EXPECT_EQ(blockfile_get_block(f, kInterior, &b, block_at(1), 4096).number(), kDbErrBufferSizeNumber);
  // Offsets that are not blocks of the used area: the header, a block's
  // middle, the end.
  for (uint32_t bad : {0u, 100u, block_at(0) + 1, block_at(2), 0xFFFFFFFFu})
    EXPECT_EQ(blockfile_get_block(f, kInterior, &b, bad, 2048).number(), kStdbErrBadFile) << bad;
  close(f);
}

TEST_F(BlockCacheTest, FreeingShrinksOrChainsAndAllocationReusesTheChain) {
  std::string path = make_file("free.qb1", 4);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  CachedBlock* b = nullptr;
  ASSERT_FALSE(blockfile_get_block(f, kInterior, &b, block_at(3), 2048));
  ASSERT_FALSE(blockfile_release_block(f, b, Err(), true));
  EXPECT_EQ(f->header.end, block_at(3)) << "the last block shrinks the used area";
  EXPECT_EQ(read_file(path).size(), block_at(4)) << "the file is cut when its header is written";
  ASSERT_FALSE(blockfile_flush(f, Err()));
  EXPECT_EQ(read_file(path).size(), block_at(3));
  ASSERT_FALSE(blockfile_get_block(f, kInterior, &b, block_at(1), 2048));
  ASSERT_FALSE(blockfile_release_block(f, b, Err(), true));
  EXPECT_EQ(f->header.free_chain, block_at(1));
  EXPECT_EQ(free_blocks(f), 1u);
  ASSERT_FALSE(blockfile_new_block(f, kInterior, &b, 0, 2048));
  EXPECT_EQ(b->offset, block_at(1)) << "the free chain first";
  EXPECT_EQ(f->header.free_chain, 0u);
  ASSERT_FALSE(blockfile_new_block(f, kInterior, &b, 0, 2048));
  EXPECT_EQ(b->offset, block_at(3)) << "then the end";
  EXPECT_EQ(b->data()[4], 0) << "a block from the end comes zeroed";
  close(f);
}

TEST_F(BlockCacheTest, ABlockFreedInARolledBackBracketIsStillInUse) {
  std::string path = make_file("rollback.qb1", 4);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  const StDBHeader before = f->header;
  const Bytes stored_before = read_file(path);

  blockfile_begin_update();
  EXPECT_NE(blockfile_generation(), 0u);
  CachedBlock* b = nullptr;
  ASSERT_FALSE(blockfile_get_for_update(f, kInterior, &b, block_at(1)));
  b->data()[4] = 0xEE;
  ASSERT_FALSE(blockfile_release_block(f, b, Err(), true));
  ASSERT_FALSE(blockfile_free(f, block_at(3)));
  // Freed only when the bracket commits: a new block comes from the end.
  EXPECT_EQ(f->header.free_chain, 0u);
  ASSERT_FALSE(blockfile_new_block(f, kLeaf, &b, 0, 2048));
  EXPECT_EQ(b->offset, block_at(4));
  TableSlot* slot = nullptr;
  ASSERT_FALSE(blockfile_slot_for_update(f, 150, &slot));  // appends index blocks
  slot->record_count = 9;
  ASSERT_FALSE(blockfile_slot_for_update(f, 4, &slot));
  slot->surrogate = 77;
  Err e = blockfile_end_update(err_make(1, "ReadOnly"));
  EXPECT_STREQ(e.text(), "Sorry, this file is read-only") << "the given error comes back";
  EXPECT_EQ(blockfile_generation(), 0u);

  EXPECT_EQ(f->header, before);
  EXPECT_TRUE(f->index_blocks.empty());
  EXPECT_EQ(free_blocks(f), 0u);
  EXPECT_EQ(first_byte(f, block_at(1)), 2) << "read again from the file";
  EXPECT_EQ(first_byte(f, block_at(3)), 4);
  EXPECT_EQ(read_file(path), stored_before) << "nothing reached the file";
  close(f);
  EXPECT_EQ(read_file(path), stored_before);
}

TEST_F(BlockCacheTest, ABracketThatCommitsWritesAndFreesEverything) {
  std::string path = make_file("commit.qb1", 4);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  blockfile_begin_update();
  CachedBlock* b = nullptr;
  ASSERT_FALSE(blockfile_get_for_update(f, kInterior, &b, block_at(0)));
  b->data()[4] = 0xC0;
  ASSERT_FALSE(blockfile_free(f, block_at(2)));
  for (int n = 0; n < 10; ++n) {  // more buffers than both caches have
    ASSERT_FALSE(blockfile_new_block(f, kLeaf, &b, 0, 2048));
    fill(b, static_cast<uint8_t>(0x50 + n));
  }
  EXPECT_EQ(f->cache.count[1], 2u) << "a bracket's own buffers are outside the counts";
  TableSlot* slot = nullptr;
  ASSERT_FALSE(blockfile_slot_for_update(f, 30, &slot));
  slot->record_count = 5;
  ASSERT_FALSE(blockfile_end_update(Err()));

  EXPECT_EQ(f->header.free_chain, block_at(2));
  EXPECT_EQ(f->header.end, block_at(15));
  Bytes stored = read_file(path);
  EXPECT_EQ(stored[block_at(0) + 4], 0xC0);
  EXPECT_EQ(stored[block_at(13) + 4], 0x59);
  close(f);

  f = open(path);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(free_blocks(f), 1u);
  const TableSlot* read = nullptr;
  ASSERT_FALSE(blockfile_slot(f, 30, &read));
  EXPECT_EQ(read->record_count, 5u);
  close(f);
}

TEST_F(BlockCacheTest, ChangesFromBeforeABracketSurviveItsRollBack) {
  std::string path = make_file("before.qb1", 2);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  CachedBlock* b = nullptr;
  ASSERT_FALSE(blockfile_get_for_update(f, kInterior, &b, block_at(0)));
  b->data()[4] = 0x11;
  TableSlot* slot = nullptr;
  ASSERT_FALSE(blockfile_slot_for_update(f, 40, &slot));
  slot->surrogate = 3;

  blockfile_begin_update();
  ASSERT_FALSE(blockfile_get_for_update(f, kInterior, &b, block_at(0)));
  b->data()[4] = 0x22;
  ASSERT_FALSE(blockfile_slot_for_update(f, 40, &slot));
  slot->surrogate = 4;
  EXPECT_TRUE(blockfile_end_update(err_make(1, "ErFilFul")));

  EXPECT_EQ(first_byte(f, block_at(0)), 0x11);
  const TableSlot* read = nullptr;
  ASSERT_FALSE(blockfile_slot(f, 40, &read));
  EXPECT_EQ(read->surrogate, 3u);
  close(f);
}

TEST_F(BlockCacheTest, NestedBracketsEndOnlyAtTheOutermost) {
  std::string path = make_file("nested.qb1", 1);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  blockfile_begin_update();
  const uint32_t generation = blockfile_generation();
  blockfile_begin_update();
  EXPECT_EQ(blockfile_generation(), generation);
  CachedBlock* b = nullptr;
  ASSERT_FALSE(blockfile_get_for_update(f, kInterior, &b, block_at(0)));
  b->data()[4] = 0x99;
  Err inner = blockfile_end_update(err_make(1, "ReadOnly"));
  EXPECT_TRUE(inner.is_error()) << "an inner end gives its error back";
  EXPECT_EQ(blockfile_generation(), generation) << "but ends nothing";
  EXPECT_EQ(b->data()[4], 0x99);
  ASSERT_FALSE(blockfile_end_update(Err()));
  EXPECT_EQ(read_file(path)[block_at(0) + 4], 0x99);

  blockfile_begin_update();
  EXPECT_GT(blockfile_generation(), generation) << "every outermost bracket has a generation of its own";
  ASSERT_FALSE(blockfile_end_update(Err()));
  EXPECT_FALSE(blockfile_end_update(Err())) << "an end without a beginning does nothing";
  close(f);
}

TEST_F(BlockCacheTest, ACommitFailureRollsBackEveryLaterFile) {
  // Opened first is last in the list: files commit in the order c, b, a.
  std::string paths[3] = {make_file("a.qb1", 1), make_file("b.qb1", 1), make_file("c.qb1", 1)};
  FaultFs fault;
  FileSystem* old = fs_install(&fault);
  DatabaseFile* files[3];
  Bytes before[3];
  for (int i = 0; i < 3; ++i) {
    before[i] = read_file(paths[i]);
    files[i] = open(paths[i]);
    ASSERT_NE(files[i], nullptr);
  }
  blockfile_begin_update();
  for (int i = 0; i < 3; ++i) {
    CachedBlock* b = nullptr;
    ASSERT_FALSE(blockfile_get_for_update(files[i], kInterior, &b, block_at(0)));
    b->data()[4] = 0x70;
    TableSlot* slot = nullptr;
    ASSERT_FALSE(blockfile_slot_for_update(files[i], 5, &slot));
    slot->record_count = 12;
  }
  // c's commit writes its journal, the journal's count, its block and its
  // header; b's first write fails.
  fault.fail_nth(FsOp::kWrite, 4, EIO);
  Err e = blockfile_end_update(Err());
  EXPECT_TRUE(e.is_error());

  const TableSlot* slot = nullptr;
  ASSERT_FALSE(blockfile_slot(files[2], 5, &slot));
  EXPECT_EQ(slot->record_count, 12u) << "committed before the failure";
  ASSERT_FALSE(blockfile_slot(files[0], 5, &slot));
  EXPECT_EQ(slot->record_count, 0u) << "rolled back after it";
  EXPECT_EQ(first_byte(files[0], block_at(0)), 1);
  EXPECT_EQ(read_file(paths[0]), before[0]);
  EXPECT_EQ(read_file(paths[2])[block_at(0) + 4], 0x70);
  for (DatabaseFile* f : files) close(f);
  fs_install(old);
  EXPECT_EQ(read_file(paths[0]), before[0]) << "closing writes nothing that was rolled back";
}

TEST_F(BlockCacheTest, FileFullAtTheBlockLimit) {
  // 32-byte blocks keep a file of 65535 blocks at 2 MB.
  std::string path = dir_.path("full.qb1");
  StDBHeader h = stdb_new_header();
  h.block_size = 32;
  h.end = 512 + 65534 * 32;
  Bytes stored(512);
  stdb_header_encode(h, stored.data());
  stored.resize(h.end);
  write_file(path, stored);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  for (bool bracket : {false, true}) {
    SCOPED_TRACE(bracket);
    if (bracket) blockfile_begin_update();
    CachedBlock* b = nullptr;
    ASSERT_FALSE(blockfile_new_block(f, kLeaf, &b, 0, 32));
    EXPECT_EQ(b->offset, 512u + 65534 * 32);
    const uint32_t hashed = f->cache.hashed;
    CachedBlock* none = nullptr;
    Err e = blockfile_new_block(f, kLeaf, &none, 0, 32);
    EXPECT_STREQ(e.text(), "File too long");
    EXPECT_EQ(none, nullptr);
    uint32_t offset = 0;
    EXPECT_STREQ(blockfile_allocate(f, &offset).text(), "File too long") << "for an index block too";
    EXPECT_EQ(f->cache.hashed, hashed) << "the buffer went back";
    EXPECT_EQ(f->header.end, 512u + 65535 * 32);
    if (bracket) {
      EXPECT_TRUE(blockfile_end_update(e));
      EXPECT_EQ(f->header.end, 512u + 65534 * 32) << "as at the bracket's start";
    } else {
      ASSERT_FALSE(blockfile_release_block(f, b, Err(), true));
      EXPECT_EQ(f->header.end, 512u + 65534 * 32);
    }
  }
  close(f);
}

TEST_F(BlockCacheTest, AFlushInsideABracketWaitsForItsCommit) {
  std::string path = dir_.path("deferred.qb1");
  DatabaseFile* f = nullptr;
  ASSERT_FALSE(blockfile_open(&f, path.c_str(), kKindDatabase, kTypeUnknown, false, true));
  blockfile_begin_update();
  CachedBlock* b = nullptr;
  ASSERT_FALSE(blockfile_new_block(f, kInterior, &b, 0, 2048));
  fill(b, 0x33);
  ASSERT_FALSE(blockfile_flush(f, Err()));
  EXPECT_EQ(read_file(path).size(), 512u) << "nothing of the bracket reaches the file yet";
  EXPECT_TRUE(f->flags & kFileCreated);
  ASSERT_FALSE(blockfile_end_update(Err()));
  EXPECT_FALSE(f->flags & kFileCreated) << "flushed after the commit";
  close(f);
  EXPECT_EQ(read_file(path)[block_at(0) + 4], 0x33) << "kept, as a flushed file";
}

TEST_F(BlockCacheTest, ResizingTheCaches) {
  std::string path = make_file("resize.qb1", 8);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  CachedBlock* b = nullptr;
  for (uint32_t n = 0; n < 4; ++n) {
    ASSERT_FALSE(blockfile_get_for_update(f, kInterior, &b, block_at(n)));
    b->data()[4] = static_cast<uint8_t>(0x80 + n);
  }
  ASSERT_FALSE(blockfile_set_cache(f, 1, 3, Err()));
  EXPECT_EQ(f->cache.count[0], 1u);
  EXPECT_EQ(f->cache.count[1], 3u);
  Bytes stored = read_file(path);
  for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(stored[block_at(n) + 4], 0x80 + n) << "written as let go";

  // A bracket holds its buffers: the cache cannot give them up.
  blockfile_begin_update();
  ASSERT_FALSE(blockfile_get_block(f, kInterior, &b, block_at(3), 2048));
  Err e = blockfile_set_cache(f, 0, 3, Err());
  EXPECT_EQ(e.number(), kDbErrNoBlocksNumber);
  EXPECT_STREQ(e.text(), "Internal error: No blocks left!");
  ASSERT_FALSE(blockfile_end_update(Err()));
  ASSERT_FALSE(blockfile_set_cache(f, 0, 0, Err()));
  EXPECT_EQ(read_file(path)[block_at(3) + 4], 0x83);
  ASSERT_FALSE(blockfile_set_cache(f, 4, 2, Err()));
  close(f);
}


// The caches with a memory budget of 16 blocks: 2 interior buffers and 14
// leaf buffers, whatever the header's hints.
class BlockCacheBudgetTest : public BlockCacheTest {
 protected:
  BlockCacheBudgetTest() { blockfile_set_cache_budget(16 * 2048); }

  static bool reads_block(FaultFs& counting, DatabaseFile* f, BlockCacheKind cache, uint32_t n, uint8_t expected) {
    const int before = counting.calls(FsOp::kRead);
    CachedBlock* b = nullptr;
    Err e = blockfile_get_block(f, cache, &b, block_at(n), 2048);
    EXPECT_FALSE(e) << e.text();
    EXPECT_EQ(b ? b->data()[4] : 0, expected) << n;
    return counting.calls(FsOp::kRead) != before;
  }
};


TEST_F(BlockCacheBudgetTest, TheBudgetKeepsMoreBlocksThanTheHintsAndEvictsTheLeastRecentlyUsed) {
  std::string path = make_file("budget.qb1", 30);
  FaultFs counting;
  FileSystem* old = fs_install(&counting);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->cache.count[1], 2u) << "the header's hint stays the given size";
  EXPECT_EQ(f->cache.limit[1], 14u);
  EXPECT_EQ(f->cache.owned[1], 0u) << "buffers are made as they are needed";
  // Every other block, so that no read is a walk through the file.
  for (uint32_t n = 0; n < 28; n += 2) EXPECT_TRUE(reads_block(counting, f, kLeaf, n, n + 1));
  EXPECT_EQ(f->cache.owned[1], 14u);
  for (uint32_t n = 0; n < 28; n += 2) EXPECT_FALSE(reads_block(counting, f, kLeaf, n, n + 1)) << "cached";
  EXPECT_TRUE(reads_block(counting, f, kLeaf, 28, 29)) << "evicts block 0, the least recently used";
  EXPECT_TRUE(reads_block(counting, f, kLeaf, 0, 1));
  EXPECT_FALSE(reads_block(counting, f, kLeaf, 4, 5));
  EXPECT_EQ(f->cache.owned[1], 14u) << "never more than the budget";
  // Shrinking the budget lets buffers go at the next resize, changes written.
  CachedBlock* b = nullptr;
  ASSERT_FALSE(blockfile_get_for_update(f, kLeaf, &b, block_at(3)));
  b->data()[4] = 0xE3;
  blockfile_set_cache_budget(0);
  ASSERT_FALSE(blockfile_set_cache(f, 4, 2, Err()));
  EXPECT_EQ(f->cache.owned[1], 2u);
  fs_install(old);
  close(f);
  EXPECT_EQ(read_file(path)[block_at(3) + 4], 0xE3);
}

TEST_F(BlockCacheBudgetTest, BlocksReadInABracketStayCachedAfterItsRollBackAndChangedOnesAreReadAgain) {
  std::string path = make_file("read_rollback.qb1", 6);
  const Bytes stored_before = read_file(path);
  FaultFs counting;
  FileSystem* old = fs_install(&counting);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(reads_block(counting, f, kLeaf, 0, 1)) << "cached before the bracket";

  blockfile_begin_update();
  for (uint32_t n : {5u, 3u, 1u, 0u, 4u, 2u}) EXPECT_EQ(reads_block(counting, f, kLeaf, n, n + 1), n != 0);
  EXPECT_EQ(f->cache.owned[1], 6u) << "the bracket holds the cache's own buffers, no copies";
  CachedBlock* b = nullptr;
  ASSERT_FALSE(blockfile_get_for_update(f, kLeaf, &b, block_at(2)));
  b->data()[4] = 0xAA;
  ASSERT_FALSE(blockfile_new_block(f, kLeaf, &b, 0, 2048));
  fill(b, 0xBB);
  const uint32_t added = b->offset;
  EXPECT_EQ(blockfile_end_update(err_make(1, "ReadOnly")).is_error(), true);

  EXPECT_EQ(f->header.end, block_at(6));
  for (uint32_t n : {0u, 1u, 3u, 4u, 5u}) EXPECT_FALSE(reads_block(counting, f, kLeaf, n, n + 1)) << "still cached";
  EXPECT_TRUE(reads_block(counting, f, kLeaf, 2, 3)) << "the change is dropped and the block read again";
  EXPECT_EQ(blockfile_get_block(f, kLeaf, &b, added, 2048).number(), kStdbErrBadFile)
      << "the block added is gone with the bracket";
  fs_install(old);
  close(f);
  EXPECT_EQ(read_file(path), stored_before);
}

TEST_F(BlockCacheBudgetTest, ABracketLargerThanTheBudgetHoldsEveryBlockAndTheCacheKeepsItsLimit) {
  std::string path = make_file("large_bracket.qb1", 40);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  blockfile_begin_update();
  std::vector<CachedBlock*> held;
  for (uint32_t n = 0; n < 40; ++n) {
    CachedBlock* b = nullptr;
    ASSERT_FALSE(blockfile_get_for_update(f, kLeaf, &b, block_at(n)));
    b->data()[4] = static_cast<uint8_t>(0x40 + n);
    held.push_back(b);
  }
  for (uint32_t n = 0; n < 40; ++n) EXPECT_EQ(held[n]->data()[4], 0x40 + n) << "nothing evicted in a bracket";
  EXPECT_EQ(f->cache.owned[1], 14u);
  ASSERT_FALSE(blockfile_end_update(Err()));
  EXPECT_EQ(f->cache.owned[1], 14u) << "buffers made for the bracket beyond the budget are let go";
  Bytes stored = read_file(path);
  for (uint32_t n = 0; n < 40; ++n) EXPECT_EQ(stored[block_at(n) + 4], 0x40 + n) << n;
  for (uint32_t n = 0; n < 40; ++n) EXPECT_EQ(first_byte(f, block_at(n)), 0x40 + n) << n;
  close(f);
}

TEST_F(BlockCacheBudgetTest, NewBlocksGrowTheFileOnlyAsTheyAreWrittenAndACrashLeavesTheLastSyncedFile) {
  for (SyncSetting setting : {SyncSetting::kSafe, SyncSetting::kFast}) {
    const bool safe = setting == SyncSetting::kSafe;
    SCOPED_TRACE(safe ? "safe" : "fast");
    std::string path = make_file(safe ? "extend_safe.qb1" : "extend_fast.qb1", 2);
    const Bytes synced = read_file(path);
    FaultFs fault;
    FileSystem* old = fs_install(&fault);
    DatabaseFile* f = open_in(path, setting);
    ASSERT_NE(f, nullptr);

    // A committed bracket that adds 30 blocks cuts or grows the file at most
    // once, when its header is written.
    const int truncates = fault.calls(FsOp::kTruncate);
    blockfile_begin_update();
    for (int n = 0; n < 30; ++n) {
      CachedBlock* b = nullptr;
      ASSERT_FALSE(blockfile_new_block(f, kLeaf, &b, 0, 2048));
      fill(b, static_cast<uint8_t>(0x60 + n));
    }
    EXPECT_EQ(fault.calls(FsOp::kTruncate), truncates);
    // Past a quarter of the budget the new blocks are written early, beyond
    // the end: what the header says and every block it counts are as synced.
    const Bytes during = read_file(path);
    ASSERT_GE(during.size(), synced.size());
    EXPECT_EQ(Bytes(during.begin(), during.begin() + static_cast<std::ptrdiff_t>(synced.size())), synced);
    ASSERT_FALSE(blockfile_end_update(Err()));
    EXPECT_LE(fault.calls(FsOp::kTruncate), truncates + 1);
    EXPECT_EQ(read_file(path).size(), block_at(32));

    // A machine that stops after the commit keeps it in the safe setting;
    // in the fast one it leaves the file as it was last synced.
    ASSERT_TRUE(fault.crash());
    blockfile_release(f, Err()).ignore();  // the stopped machine's file fails every call
    fs_install(old);
    if (!safe) { EXPECT_EQ(read_file(path), synced); }
    f = open(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->header.end, safe ? block_at(32) : block_at(2));
    EXPECT_EQ(first_byte(f, block_at(1)), 2);
    if (safe) { EXPECT_EQ(first_byte(f, block_at(31)), 0x60 + 29); }
    close(f);
  }
}

TEST_F(BlockCacheBudgetTest, ACommitThatFailsLeavesTheFileAsItWasOnTheDiscAndInMemory) {
  for (SyncSetting setting : {SyncSetting::kSafe, SyncSetting::kFast}) {
    const bool safe = setting == SyncSetting::kSafe;
    SCOPED_TRACE(safe ? "safe" : "fast");
    std::string path = make_file(safe ? "header_fails_safe.qb1" : "header_fails_fast.qb1", 2);
    const Bytes before = read_file(path);
    FaultFs fault;
    FileSystem* old = fs_install(&fault);
    DatabaseFile* f = open_in(path, setting);
    ASSERT_NE(f, nullptr);
    blockfile_begin_update();
    CachedBlock* b = nullptr;
    ASSERT_FALSE(blockfile_get_for_update(f, kLeaf, &b, block_at(1)));
    b->data()[4] = 0x55;
    for (int n = 0; n < 5; ++n) {
      ASSERT_FALSE(blockfile_new_block(f, kLeaf, &b, 0, 2048));
      fill(b, static_cast<uint8_t>(0x70 + n));
    }
    // The journal and its count (safe) and the run of six blocks go, the
    // header fails.
    fault.fail_nth(FsOp::kWrite, safe ? 3 : 1, EIO);
    EXPECT_TRUE(blockfile_end_update(Err()).is_error());
    fault.clear_faults();
    EXPECT_EQ(read_file(path), before) << "the old bytes went back and the file was cut";
    EXPECT_EQ(f->header.end, block_at(2)) << "the bracket was rolled back in memory";
    EXPECT_EQ(first_byte(f, block_at(1)), 2);

    // The next bracket works from there, and closing writes nothing more.
    blockfile_begin_update();
    ASSERT_FALSE(blockfile_new_block(f, kLeaf, &b, 0, 2048));
    EXPECT_EQ(b->offset, block_at(2));
    fill(b, 0x7F);
    ASSERT_FALSE(blockfile_end_update(Err()));
    close(f);
    fs_install(old);
    f = open(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->header.end, block_at(3));
    EXPECT_EQ(first_byte(f, block_at(1)), 2);
    EXPECT_EQ(first_byte(f, block_at(2)), 0x7F);
    uint32_t free_count = 0;
    EXPECT_FALSE(blockfile_check_free_chain(f, &free_count));
    close(f);
  }
}

TEST_F(BlockCacheBudgetTest, AHeaderNamingBlocksNeverWrittenGrowsTheFileFirst) {
  std::string path = make_file("grow_first.qb1", 1);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  uint32_t offset = 0;
  ASSERT_FALSE(blockfile_allocate(f, &offset));
  EXPECT_EQ(offset, block_at(1));
  EXPECT_EQ(read_file(path).size(), block_at(1));
  CachedBlock* b = nullptr;
  ASSERT_FALSE(blockfile_get_block(f, kLeaf, &b, offset, 2048));
  EXPECT_EQ(b->data()[4], 0) << "an allocated block not yet in the file reads as zeros";
  ASSERT_FALSE(blockfile_write_header(f));
  EXPECT_EQ(read_file(path).size(), block_at(2));
  close(f);
  f = open(path);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->header.end, block_at(2));
  close(f);
}

TEST_F(BlockCacheBudgetTest, ACommitWritesAdjacentBlocksTogetherScrambledOrNot) {
  for (uint32_t version : {21u, 23u}) {
    SCOPED_TRACE(version);
    std::string path = make_file("runs_" + std::to_string(version) + ".qb1", 40, version);
    FaultFs counting;
    FileSystem* old = fs_install(&counting);
    DatabaseFile* f = open(path);
    ASSERT_NE(f, nullptr);
    blockfile_begin_update();
    for (uint32_t n = 0; n < 40; ++n) {
      if (n == 20) continue;  // a gap: two runs
      CachedBlock* b = nullptr;
      ASSERT_FALSE(blockfile_get_for_update(f, kLeaf, &b, block_at(n)));
      b->data()[4] = static_cast<uint8_t>(0x90 + n);
    }
    const int writes = counting.calls(FsOp::kWrite);
    ASSERT_FALSE(blockfile_end_update(Err()));
    EXPECT_LE(counting.calls(FsOp::kWrite) - writes, 4) << "the journal, its count and two runs";
    fs_install(old);
    close(f);
    f = open(path);
    ASSERT_NE(f, nullptr);
    for (uint32_t n = 0; n < 40; ++n) EXPECT_EQ(first_byte(f, block_at(n)), n == 20 ? 21 : 0x90 + n) << n;
    close(f);
  }
}

TEST_F(BlockCacheBudgetTest, AWalkThroughTheFileReadsAheadAndFreeBlocksReadAheadCanBeAllocated) {
  for (uint32_t version : {21u, 23u}) {
    SCOPED_TRACE(version);
    std::string path = make_file("ahead_" + std::to_string(version) + ".qb1", 30, version);
    DatabaseFile* f = open(path);
    ASSERT_NE(f, nullptr);
    CachedBlock* b = nullptr;
    for (uint32_t n : {12u, 10u}) {
      ASSERT_FALSE(blockfile_get_block(f, kInterior, &b, block_at(n), 2048));
      ASSERT_FALSE(blockfile_release_block(f, b, Err(), true));
    }
    close(f);

    FaultFs counting;
    FileSystem* old = fs_install(&counting);
    f = open(path);
    ASSERT_NE(f, nullptr);
    const int reads = counting.calls(FsOp::kRead);
    for (uint32_t n = 0; n < 10; ++n) EXPECT_EQ(first_byte_of(f, kLeaf, n), n + 1) << n;
    EXPECT_LE(counting.calls(FsOp::kRead) - reads, 2) << "one block, then the rest ahead";
    EXPECT_EQ(f->cache.owned[1], 14u);
    // The free blocks 10 and 12 were read ahead; allocation takes them.
    blockfile_begin_update();
    for (uint32_t want : {10u, 12u}) {
      ASSERT_FALSE(blockfile_new_block(f, kLeaf, &b, 0, 2048));
      EXPECT_EQ(b->offset, block_at(want));
      fill(b, static_cast<uint8_t>(0xD0 + want));
    }
    ASSERT_FALSE(blockfile_end_update(Err()));
    fs_install(old);
    close(f);
    f = open(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(first_byte(f, block_at(10)), 0xDA);
    EXPECT_EQ(first_byte(f, block_at(12)), 0xDC);
    EXPECT_EQ(first_byte(f, block_at(11)), 12);
    close(f);
  }
}

TEST_F(BlockCacheTest, CachesKeptAtTheirGivenSizeNeverReadAhead) {
  std::string path = make_file("no_ahead.qb1", 8);
  FaultFs counting;
  FileSystem* old = fs_install(&counting);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  const int reads = counting.calls(FsOp::kRead);
  for (uint32_t n = 0; n < 8; ++n) EXPECT_EQ(first_byte(f, block_at(n)), n + 1);
  EXPECT_EQ(counting.calls(FsOp::kRead) - reads, 8);
  close(f);
  fs_install(old);
}

// A walk through a file that fits the budget leaves it cached: looking its
// blocks up again, in any order, reads nothing more.
TEST_F(BlockCacheBudgetTest, AWalkThatFitsTheBudgetLeavesItsBlocksCached) {
  std::string path = make_file("fits.qb1", 12);
  FaultFs counting;
  FileSystem* old = fs_install(&counting);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  for (uint32_t n = 0; n < 12; ++n) EXPECT_EQ(first_byte_of(f, kLeaf, n), n + 1) << n;
  EXPECT_EQ(f->cache.owned[1], 12u);
  for (uint32_t n : {7u, 0u, 11u, 3u, 9u, 1u, 5u})
    EXPECT_FALSE(reads_block(counting, f, kLeaf, n, static_cast<uint8_t>(n + 1))) << n;
  close(f);
  fs_install(old);
}

TEST_F(BlockCacheBudgetTest, AWalkLongerThanTheCacheGoesOnReadingAheadIntoBuffersItReadEarlier) {
  std::string path = make_file("long_walk.qb1", 60);
  FaultFs counting;
  FileSystem* old = fs_install(&counting);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  const int reads = counting.calls(FsOp::kRead);
  for (uint32_t n = 0; n < 60; ++n) EXPECT_EQ(first_byte_of(f, kLeaf, n), n + 1) << n;
  EXPECT_LE(counting.calls(FsOp::kRead) - reads, 8) << "many blocks a read all the way, not one";
  EXPECT_EQ(f->cache.owned[1], 14u) << "within the budget";
  close(f);
  fs_install(old);
}

// A walk back through the file (records visited from the last, as a
// DELETE does) reads the blocks before each miss with it, and gives the
// same bytes as reading them one by one.  A block the walk did not read
// (one cached already) ends a run.
TEST_F(BlockCacheBudgetTest, AWalkBackThroughTheFileReadsTheBlocksBeforeWithIt) {
  std::string path = make_file("walk_back.qb1", 60);
  FaultFs counting;
  FileSystem* old = fs_install(&counting);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(reads_block(counting, f, kLeaf, 20, 21)) << "cached before the walk";
  const int reads = counting.calls(FsOp::kRead);
  for (uint32_t n = 60; n-- > 0;) EXPECT_EQ(first_byte_of(f, kLeaf, n), n + 1) << n;
  EXPECT_LE(counting.calls(FsOp::kRead) - reads, 10) << "many blocks a read, not one";
  EXPECT_EQ(f->cache.owned[1], 14u) << "within the budget";
  // Inside a bracket too, with the blocks changed as the walk goes.
  close(f);
  f = open(path);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(reads_block(counting, f, kLeaf, 59, 60));
  blockfile_begin_update();
  const int bracket_reads = counting.calls(FsOp::kRead);
  for (uint32_t n = 59; n-- > 50;) {
    CachedBlock* b = nullptr;
    ASSERT_FALSE(blockfile_get_for_update(f, kLeaf, &b, block_at(n)));
    EXPECT_EQ(b->data()[4], n + 1) << n;
    b->data()[4] = static_cast<uint8_t>(0x80 + n);
  }
  EXPECT_LE(counting.calls(FsOp::kRead) - bracket_reads, 1);
  ASSERT_FALSE(blockfile_end_update(Err()));
  fs_install(old);
  close(f);
  Bytes stored = read_file(path);
  for (uint32_t n = 0; n < 60; ++n) EXPECT_EQ(stored[block_at(n) + 4], n < 50 || n == 59 ? n + 1 : 0x80 + n) << n;
}

// With a budget far larger than what a walk reads once, the walk keeps to
// a window of buffers and reuses those it has passed: memory follows the
// blocks used again, not the length of the scan.  A table within the
// window stays cached; a block looked up again joins the cache as usual.
class BlockCacheWindowTest : public BlockCacheBudgetTest {
 protected:
  BlockCacheWindowTest() { blockfile_set_cache_budget(4096 * 2048); }
};

TEST_F(BlockCacheWindowTest, AOneShotWalkKeepsToItsWindowAndBlocksAskedForAgainStay) {
  struct Case {
    uint32_t blocks;
    bool fits_window;
  };
  for (const Case& c : {Case{40, true}, Case{1500, false}}) {
    SCOPED_TRACE(c.blocks);
    std::string path = make_file("window_" + std::to_string(c.blocks) + ".qb1", c.blocks);
    FaultFs counting;
    FileSystem* old = fs_install(&counting);
    DatabaseFile* f = open(path);
    ASSERT_NE(f, nullptr);
    const uint32_t limit = f->cache.limit[1];
    ASSERT_GT(limit, c.blocks) << "the budget would hold the whole table";
    for (uint32_t n = 0; n < c.blocks; ++n)
      ASSERT_EQ(first_byte_of(f, kLeaf, n), static_cast<uint8_t>(n + 1)) << n;
    if (c.fits_window) {
      EXPECT_EQ(f->cache.owned[1], c.blocks);
      const int reads = counting.calls(FsOp::kRead);
      for (uint32_t n = 0; n < c.blocks; ++n) ASSERT_EQ(first_byte_of(f, kLeaf, n), static_cast<uint8_t>(n + 1));
      EXPECT_EQ(counting.calls(FsOp::kRead), reads) << "the second walk reads from memory";
    } else {
      EXPECT_LT(f->cache.owned[1], limit / 8) << "the walk did not fill the cache";
      // Blocks looked up one by one, twice: the second time from memory.
      for (uint32_t n : {3u, 700u, 250u, 1200u}) {
        EXPECT_TRUE(reads_block(counting, f, kLeaf, n, static_cast<uint8_t>(n + 1))) << n;
        EXPECT_FALSE(reads_block(counting, f, kLeaf, n, static_cast<uint8_t>(n + 1))) << n;
      }
      // Walks again and again over the first part of the file (a query
      // run over and over): the blocks read ahead past where each walk
      // stopped are never passed, and must not hold up the reuse.
      for (int again = 0; again < 3; ++again)
        for (uint32_t n = 0; n < c.blocks - 100; ++n)
          ASSERT_EQ(first_byte_of(f, kLeaf, n), static_cast<uint8_t>(n + 1)) << n;
      EXPECT_LT(f->cache.owned[1], limit / 8) << "walks again did not fill the cache";
    }
    close(f);
    fs_install(old);
  }
}

// Inside a bracket every block asked for is held to its end; a bracket
// that works through the record trees only (it may spill) lets go of the
// blocks a walk met and did not change as the walk goes on, so that a long
// walk inside it (the source of a copy) keeps to the walk's window too.
// The blocks it changed stay held, and the bracket's commit writes them.
TEST_F(BlockCacheWindowTest, AWalkInsideABracketThatMaySpillKeepsToItsWindow) {
  std::string path = make_file("bracket_walk.qb1", 1500);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  const uint32_t limit = f->cache.limit[1];
  auto held = [&] {
    uint32_t n = 0;
    for (CachedBlock* b = f->cache.bracket_list; b; b = b->bracket_next) ++n;
    return n;
  };
  for (const bool may_spill : {true, false}) {
    SCOPED_TRACE(may_spill ? "may spill" : "holds");
    blockfile_begin_update();
    if (may_spill) blockfile_update_may_spill();
    for (uint32_t n = 0; n < 1500; ++n) {
      ASSERT_EQ(first_byte_of(f, kLeaf, n), static_cast<uint8_t>(n + 1)) << n;
      if (n % 500 == 7) {
        CachedBlock* b = nullptr;
        ASSERT_FALSE(blockfile_get_for_update(f, kLeaf, &b, block_at(n)));
        b->data()[5] = 0xA5;
      }
    }
    if (may_spill) {
      EXPECT_LT(held(), 200u);
      EXPECT_LT(f->cache.owned[1] + held(), limit / 8) << "the walk did not fill the memory";
    } else {
      EXPECT_EQ(held(), 1500u);
    }
    ASSERT_FALSE(blockfile_end_update(Err()));
  }
  close(f);
  const Bytes stored = read_file(path);
  for (uint32_t n = 0; n < 1500; ++n)
    EXPECT_EQ(stored[block_at(n) + 5], n % 500 == 7 ? 0xA5 : static_cast<uint8_t>(n + 1)) << n;
}

// Blocks read one by one (look-ups, not a walk) are on probation in the
// walk's window: spread over a large file they do not fill the budget.  A
// block asked for again while it is still cached, after its cache was
// asked for another, joins the blocks in use and stays; one asked for
// twice in a row (one look-up reading its leaf twice) does not.
TEST_F(BlockCacheWindowTest, LookUpsSpreadOverALargeFileKeepToTheWindowAndBlocksUsedAgainStay) {
  std::string path = make_file("look_ups.qb1", 1500);
  FaultFs counting;
  FileSystem* old = fs_install(&counting);
  DatabaseFile* f = open(path);
  ASSERT_NE(f, nullptr);
  const uint32_t limit = f->cache.limit[1];
  // Every block once, in an order with no two neighbours in turn.
  auto spread = [](uint32_t i) { return (i * 797) % 1500; };
  const uint32_t again = spread(3), twice = spread(5);
  for (uint32_t i = 0; i < 1500; ++i) {
    const uint32_t n = spread(i);
    ASSERT_TRUE(reads_block(counting, f, kLeaf, n, static_cast<uint8_t>(n + 1))) << n;
    if (n == twice) {
      EXPECT_FALSE(reads_block(counting, f, kLeaf, n, static_cast<uint8_t>(n + 1)));
    }
    if (i == 10) {
      EXPECT_FALSE(reads_block(counting, f, kLeaf, again, static_cast<uint8_t>(again + 1)));
    }
  }
  EXPECT_LT(f->cache.owned[1], limit / 8) << "the look-ups did not fill the cache";
  EXPECT_FALSE(reads_block(counting, f, kLeaf, again, static_cast<uint8_t>(again + 1))) << "used again: kept";
  EXPECT_TRUE(reads_block(counting, f, kLeaf, twice, static_cast<uint8_t>(twice + 1))) << "one use: gone";
  close(f);
  fs_install(old);
}

}  // namespace QB_FILE_NS
