// Leaves under random inserts: a full leaf first shares with the leaf after
// it or the leaf before it (evening out the leaves beyond them first when
// both are full), and a split's new leaf takes entries from the leaf after it, so that
// leaves end up about three quarters full rather than two thirds; record
// numbers, counts and the cursors standing in the leaves that moved stay
// right.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "storage/trees/mem_tree_file.h"
#include "storage/cursors/store_cursor.h"
#include "storage/trees/tree_internal.h"
#include "tree_support.h"

namespace QB_FILE_NS {

using namespace treetest;

constexpr uint32_t kTable = 7;

// The share of the leaves' room that their entries use.
double leaf_fill(MemTreeFile& f, TableDriver& d) {
  uint64_t used = 0, leaves = 0;
  uint32_t n = d.slot().first_leaf;
  while (n != kNoBlock) {
    EXPECT_FALSE(f.flush());
    const uint8_t* b = f.raw_block(n);
    used += leaf_slot(b, 0) - tree_data_start(b) + kLeafSlotBytes * (leaf_slot_count(b) - 1);
    ++leaves;
    const uint32_t next = tree_next(b);
    n = next ? tree_block_number(f.block_size(), next) : kNoBlock;
  }
  return static_cast<double>(used) / (static_cast<double>(leaves) * (f.block_size() - kLeafFreshTableEnd));
}

int64_t key_number(const ByteBuffer* b) {
  const uint8_t* p = buffer_bytes(b);
  return (static_cast<int64_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Entries stored as they are, never compressed, so that their sizes are
// the test's.
void store_plain(MemTreeFile& f) {
  TableSlot* s;
  ASSERT_FALSE(f.slot_for_update(kTable, &s));
  s->flags &= ~kSlotFlagCompressed;
}


TEST(TreeFill, RandomInsertsFillLeavesToAboutThreeQuarters) {
  MemTreeFile f(2048, false);
  TableDriver d(&f, kTable);
  store_plain(f);
  std::vector<uint32_t> keys(20000);
  for (uint32_t i = 0; i < keys.size(); ++i) keys[i] = i;
  std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
  for (uint32_t k : keys) ASSERT_FALSE(d.insert(key_of(k), part_of(k, 40)));
  EXPECT_TRUE(d.sound());
  EXPECT_EQ(d.count(), keys.size());
  EXPECT_GE(leaf_fill(f, d), 0.75);
  Record r;
  for (uint32_t i = 0; i < keys.size(); i += 997) {
    ASSERT_FALSE(d.at(i, &r));
    EXPECT_EQ(r.key, key_of(i));
  }
}

TEST(TreeFill, CursorsInLeavesThatShareTheirEntriesStayOnTheirRecords) {
  MemTreeFile f(512);
  TableDriver d(&f, kTable);
  std::mt19937 rng(11);
  std::map<uint32_t, bool> model;
  for (uint32_t i = 0; i < 400; ++i) {
    ASSERT_FALSE(d.insert(key_of(i * 16), part_of(i, 4 * (rng() % 12))));
    model[i * 16] = true;
  }
  std::vector<StoreCursor*> cursors(8, nullptr);
  std::vector<uint32_t> on(cursors.size());
  ByteBuffer* b = nullptr;
  ASSERT_FALSE(buffer_create(64, &b));
  for (size_t i = 0; i < cursors.size(); ++i) {
    ASSERT_FALSE(store_cursor_open(&f, kTable, &cursors[i]));
    int32_t request = static_cast<int32_t>(rng() % 400);
    ASSERT_FALSE(store_cursor_read(cursors[i], &request, nullptr, nullptr, nullptr, b));
    on[i] = static_cast<uint32_t>(key_number(b));
  }
  for (int step = 0; step < 3000; ++step) {
    const uint32_t k = rng() % 6400;
    if (model.count(k)) continue;
    ASSERT_FALSE(d.insert(key_of(k), part_of(k, 4 * (rng() % 16))));
    model[k] = true;
    for (size_t i = 0; i < cursors.size(); ++i) {
      int32_t request = kMoveCurrent;
      ASSERT_FALSE(store_cursor_read(cursors[i], &request, nullptr, nullptr, nullptr, b));
      ASSERT_TRUE(buffer_has_record(b));
      ASSERT_EQ(key_number(b), on[i]) << "cursor " << i << " step " << step;
      ASSERT_EQ(cursors[i]->record, static_cast<int32_t>(std::distance(model.begin(), model.find(on[i]))));
    }
  }
  EXPECT_TRUE(d.sound());
  for (StoreCursor*& c : cursors) ASSERT_FALSE(store_cursor_free(&c, Err()));
  buffer_free(&b, Err()).ignore();
}

// At every block size: random inserts of entries from empty to over a
// quarter of a leaf (so that a share can leave little room, and long
// entries now and then) always find room, and the tree holds exactly the
// entries put in it; entries of one size fill the leaves to over seven
// eighths (leaves beyond a full leaf's neighbours pass room on to it).
class TreeShareTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TreeShareTest, RandomInsertsOfAnySizeAlwaysFindRoom) {
  const uint32_t bs = GetParam();
  MemTreeFile f(bs, false);
  TableDriver d(&f, kTable);
  store_plain(f);
  std::mt19937 rng(bs);
  std::map<uint32_t, uint32_t> model;  // key number: part length
  const uint32_t quarter = (bs - kLeafFreshTableEnd) / 4;
  for (int i = 0; i < 3000; ++i) {
    const uint32_t k = rng() % 100000;
    if (model.count(k)) continue;
    const uint32_t roll = rng() % 100;
    const uint32_t length = roll < 2 ? bs : 4 * (rng() % (quarter / 4 + 2));
    Err e = d.insert(key_of(k), part_of(k, length));
    ASSERT_FALSE(e) << e.text() << " inserting " << k << " of " << length << " bytes";
    model[k] = length;
  }
  EXPECT_TRUE(d.sound());
  ASSERT_EQ(d.count(), model.size());
  uint32_t n = 0;
  Record r;
  for (const auto& [k, length] : model) {
    ASSERT_FALSE(d.at(n++, &r));
    ASSERT_EQ(r.key, key_of(k));
    ASSERT_EQ(r.part, part_of(k, length));
  }
}

TEST_P(TreeShareTest, EntriesOfOneSizeFillLeavesWell) {
  const uint32_t bs = GetParam();
  MemTreeFile f(bs, false);
  TableDriver d(&f, kTable);
  store_plain(f);
  std::vector<uint32_t> keys(40 * bs / 16);
  for (uint32_t i = 0; i < keys.size(); ++i) keys[i] = i;
  std::shuffle(keys.begin(), keys.end(), std::mt19937(bs + 1));
  for (uint32_t k : keys) ASSERT_FALSE(d.insert(key_of(k), part_of(k, 40)));
  EXPECT_TRUE(d.sound());
  EXPECT_EQ(d.count(), keys.size());
  // Small blocks hold few entries and few leaves under one parent.
  EXPECT_GE(leaf_fill(f, d), bs >= 1024 ? 0.88 : 0.78);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, TreeShareTest, ::testing::Values(512u, 1024u, 2048u, 4096u, 8192u));

}  // namespace QB_FILE_NS
