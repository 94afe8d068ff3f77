/*
 * Drives an indexed table through a TableDriver over a MemTreeFile and checks both what callers
 * get back and how the blocks are laid out. A test loads records, then reads the table's slot for
 * root, depth and leaf links, and looks into raw blocks for separators, running counts and free
 * space. An Err tests true when it holds an error, so ASSERT_FALSE around a call means that the
 * call must succeed. Tests that reason about sizes switch compression off first, since packed
 * records would make their arithmetic meaningless. The sound() check closes most tests, so damage
 * to the structure shows up even where the visible result is right.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "storage/trees/mem_tree_file.h"
#include "storage/trees/tree_internal.h"
#include "tree_support.h"

namespace QB_FILE_NS {

using namespace treetest;

constexpr uint32_t kTable = 5;

// googletest builds a new fixture for each test, so block counts, flush counts and the table's
// slot start afresh. The block size is a constructor argument so that a derived fixture can run
// the same helpers on smaller blocks.
class TreeTest : public ::testing::Test {
 protected:
  explicit TreeTest(uint32_t block_size = 2048) : f_(block_size), t_(&f_, kTable) {}

  // Records stored as they are, so that sizes are exact.
  void plain() {
    // Call this before the first insert of a test that counts bytes, since it changes only the
    // table's flag. A fatal assertion here leaves this helper but not the test that called it.
    TableSlot* s;
    ASSERT_FALSE(f_.slot_for_update(kTable, &s));
    s->flags &= ~kSlotFlagCompressed;
  }

  // The flush comes first so that the raw bytes are read after pending changes are written. That
  // makes the call count as a flush, so keep it out of tests that compare flush counts. EXPECT is
  // used because ASSERT cannot appear in a function that returns a value.
  const uint8_t* block(uint32_t number) {
    EXPECT_FALSE(f_.flush());
    return f_.raw_block(number);
  }

  // Entries are numbered from 1, and the slot count is one more than the number of records: a leaf
  // holding one record reports 2.
  uint32_t leaf_entries(uint32_t number) { return leaf_slot_count(block(number)) - 1; }

  // Leaves in chain order.
  std::vector<uint32_t> chain() {
    std::vector<uint32_t> leaves;
    uint32_t n = t_.slot().first_leaf;
    // The size cap ends the walk if damaged links form a loop; without it the test would hang
    // instead of failing.
    while (n != kNoBlock && leaves.size() < 100000) {
      leaves.push_back(n);
      uint32_t next = tree_next(block(n));
      // A link is not itself a block number and must be converted using the block size. A link of
      // 0 ends the chain, so it is tested before conversion and turned into kNoBlock.
      n = next ? tree_block_number(f_.block_size(), next) : kNoBlock;
    }
    return leaves;
  }

  // Must stay declared before t_, which is given its address: members are built in declaration
  // order and destroyed in reverse.
  MemTreeFile f_;
  TableDriver t_;
};

TEST_F(TreeTest, EmptyTableAnswersEverySearchWithNoLeaf) {
  KeyRef k = t_.load(t_.image(), key_of(7), {});
  // The outputs start at 99 so that the zeros expected below can only come from the search having
  // written them.
  uint32_t leaf = 99, position = 99;
  ASSERT_FALSE(index_find_leaf(&f_, kTable, k, &leaf, &position));
  EXPECT_EQ(leaf, 0u);
  EXPECT_EQ(position, 0u);
  uint32_t slot = 99;
  ASSERT_FALSE(index_find_position(&f_, kTable, 0, &leaf, &slot, &position));
  EXPECT_EQ(leaf, 0u);
  EXPECT_EQ(t_.count(), 0u);
  EXPECT_TRUE(t_.sound());
}

TEST_F(TreeTest, FirstInsertMakesOneLeafThatIsRootFirstAndLast) {
  ASSERT_FALSE(t_.insert(key_of(1), part_of(1, 40)));
  const TableSlot& s = t_.slot();
  EXPECT_EQ(s.depth, 0);
  EXPECT_NE(s.root, kNoBlock);
  EXPECT_EQ(s.first_leaf, s.root);
  EXPECT_EQ(s.last_leaf, s.root);
  EXPECT_EQ(s.record_count, 1u);
  // Header word: header length 4, key length 4.
  const uint8_t* b = block(s.root);
  EXPECT_EQ(tree_table_end(b), 16u);
  // The whole word is compared, so it must be exactly 0x404: any further bit set in it would fail
  // the test.
  EXPECT_EQ(get_le32(b + leaf_slot(b, 1)), 4u | (4u << 8));
  EXPECT_TRUE(t_.sound());
}

TEST_F(TreeTest, FullRootLeafSplitsIntoTwoLeavesUnderANewRoot) {
  plain();
  // 48-byte entries plus slots: 41 fit in an empty 2048-byte leaf.
  uint32_t n = 0;
  // The loop ends after the insert that raises the depth, and n has then been stepped for that
  // insert too, so n is the number of records stored.
  for (; t_.slot().depth == 0; ++n) ASSERT_FALSE(t_.insert(key_of(n * 2), part_of(n, 40)));
  const TableSlot& s = t_.slot();
  EXPECT_EQ(s.depth, 1);
  const uint8_t* root = block(s.root);
  EXPECT_EQ(interior_count(root), 2u);
  EXPECT_EQ(interior_running(root, 0), 0u);
  // A child's running count is the number of records held by the children before it. With 20
  // entries in the first leaf, the second child would start at record 20.
  EXPECT_EQ(interior_running(root, 1), leaf_entries(s.first_leaf));
  EXPECT_NE(s.first_leaf, s.last_leaf);
  EXPECT_EQ(t_.count(), n);
  EXPECT_TRUE(t_.sound());
}

// A separator is the highest key of the child on its left, so a search that meets an equal key
// must go left. Going right would miss a record that exists.
TEST_F(TreeTest, KeyEqualToASeparatorIsFoundInTheChildOnItsLeft) {
  plain();
  for (uint32_t i = 0; i < 200; ++i) ASSERT_FALSE(t_.insert(key_of(i), part_of(i, 40)));
  const uint8_t* root = block(t_.slot().root);
  ASSERT_GE(interior_count(root), 2u);
  const uint8_t* sep;
  uint32_t length;
  ASSERT_TRUE(interior_key(root, f_.block_size(), 1, &sep, &length));
  // Copied out of the block so that the key does not depend on those bytes staying in place during
  // the calls that follow.
  const Bytes separator(sep, sep + length);
  KeyRef k = t_.load(t_.image(), separator, {});
  uint32_t leaf, position;
  ASSERT_FALSE(index_find_leaf(&f_, kTable, k, &leaf, &position));
  EXPECT_EQ(tree_block_number(f_.block_size(), leaf), interior_child(root, 0));
  EXPECT_EQ(position, 0u);
  uint32_t slot;
  bool found;
  const uint8_t* lb = block(interior_child(root, 0));
  ASSERT_FALSE(index_search_leaf(&f_, lb, k, false, &slot, &found));
  EXPECT_TRUE(found);
  // The match is the leaf's last entry, which shows that the separator equals the greatest key on
  // that side.
  EXPECT_EQ(slot, leaf_slot_count(lb) - 1);
}

TEST_F(TreeTest, RecordNumbersAreFoundThroughTheRunningCounts) {
  plain();
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_FALSE(t_.insert(key_of(i * 3), part_of(i, 40)));
  // Record r was given key 3r, so record 500 must come back with key 1500. The list takes in both
  // ends of the table as well as numbers inside it.
  for (uint32_t r : {0u, 1u, 40u, 41u, 500u, 998u, 999u}) {
    Record rec;
    ASSERT_FALSE(t_.at(r, &rec));
    EXPECT_EQ(rec.key, key_of(r * 3)) << r;
    EXPECT_EQ(rec.part, part_of(r, 40));
  }
  // Record 1000 is one past the last. That is answered with leaf 0 and no error, and the outputs
  // start at 1 so that the zero is seen to be written.
  uint32_t leaf = 1, slot = 1, position = 1;
  ASSERT_FALSE(index_find_position(&f_, kTable, 1000, &leaf, &slot, &position));
  EXPECT_EQ(leaf, 0u);
}

TEST_F(TreeTest, AscendingLoadsFillEveryLeafButTheLastToTheReserve) {
  plain();
  const uint32_t needed = 4 + 44 + 2;  // header, key and part, slot
  for (uint32_t i = 0; i < 3000; ++i) ASSERT_FALSE(t_.insert(key_of(i), part_of(i, 40), nullptr, kStoreSequential));
  std::vector<uint32_t> leaves = chain();
  ASSERT_GT(leaves.size(), 10u);
  // The last leaf is left out because it is still filling. In the others, free space of the
  // reserve plus 50 bytes or more would have had room for another record, which gives the upper
  // bound; the reserve itself gives the lower one.
  for (size_t i = 0; i + 1 < leaves.size(); ++i) {
    const uint32_t free = tree_free_space(block(leaves[i]));
    EXPECT_GE(free, f_.leaf_reserve()) << i;
    EXPECT_LT(free, f_.leaf_reserve() + needed) << i;
  }
  EXPECT_TRUE(t_.sound());
}

TEST_F(TreeTest, RandomLoadsLeaveLeavesAboutHalfToFullyUsed) {
  plain();
  uint32_t x = 1;
  for (uint32_t i = 0; i < 3000; ++i) {
    // This generator runs through all 2^32 values before repeating, so the 3000 keys are distinct
    // and no insert can fail as a duplicate.
    x = x * 1103515245u + 12345u;
    ASSERT_FALSE(t_.insert(key_of(x), part_of(i, 40)));
  }
  std::vector<uint32_t> leaves = chain();
  uint64_t used = 0;
  // Space is measured from the end of a fresh leaf's table, here and in the divisor, so an empty
  // leaf counts as 0 and a full one as 1.
  for (uint32_t n : leaves) used += f_.block_size() - kLeafFreshTableEnd - tree_free_space(block(n));
  const double fill = static_cast<double>(used) / (leaves.size() * (f_.block_size() - kLeafFreshTableEnd));
  EXPECT_GT(fill, 0.5);
  EXPECT_LT(fill, 0.97);  // neighbours share before a split, yet splits still happen
  for (uint32_t n : leaves) EXPECT_GE(leaf_entries(n), 15u);
  EXPECT_TRUE(t_.sound());
}

TEST_F(TreeTest, EntriesLongerThanABlockGoToOverflowBlocksAndShrinkBack) {
  plain();
  const uint32_t bs = f_.block_size();
  for (uint32_t i = 0; i < 30; ++i) ASSERT_FALSE(t_.insert(key_of(i * 2), part_of(i, 40)));
  const uint32_t before = f_.blocks_in_use();
  // Entry data of block size - 16: just above what fits (block size - 20).
  const uint32_t length = bs - 16;
  const Bytes big = part_of(99, length - 4);
  ASSERT_FALSE(t_.insert(key_of(21), big));
  EXPECT_TRUE(t_.sound());
  // For 2032 bytes this is (2032 + 2032 + 7) / 2032, which rounds down to 2. The leaf keeps 2024
  // bytes, as checked below, leaving 8 for the second piece.
  const uint32_t pieces = (length + bs - 16 + 7) / (bs - 16);
  EXPECT_EQ(pieces, 2u);
  // The long entry stands alone in its leaf.
  uint32_t leaf, slot, position;
  // The keys are 0, 2, 4 and so on, so eleven of them (0 to 20) come before 21, which makes it
  // record 11.
  ASSERT_FALSE(index_find_position(&f_, kTable, 11, &leaf, &slot, &position));
  const uint8_t* lb = block(tree_block_number(bs, leaf));
  ASSERT_EQ(leaf_slot_count(lb), 2u);
  LeafEntry e;
  ASSERT_TRUE(leaf_entry(lb, bs, 1, &e));
  EXPECT_TRUE(e.is_long());
  EXPECT_EQ(e.pieces, 2u);
  EXPECT_EQ(e.data_length(), bs - 24);
  Record rec;
  ASSERT_FALSE(t_.at(11, &rec));
  EXPECT_EQ(rec.part, big);

  // Longer still: more pieces over the old chain; then shorter again.
  const Bytes bigger = part_of(7, 5 * bs);
  ASSERT_FALSE(t_.replace(key_of(21), bigger));
  ASSERT_FALSE(t_.at(11, &rec));
  EXPECT_EQ(rec.part, bigger);
  EXPECT_TRUE(t_.sound());
  ASSERT_FALSE(t_.replace(key_of(21), big));
  ASSERT_FALSE(t_.at(11, &rec));
  EXPECT_EQ(rec.part, big);
  // Taken while the entry has two pieces, one in the leaf and one overflow block, so going back to
  // a short record must free exactly one block.
  const uint32_t with_long = f_.blocks_in_use();
  ASSERT_FALSE(t_.replace(key_of(21), part_of(3, 40)));
  ASSERT_FALSE(t_.at(11, &rec));
  EXPECT_EQ(rec.part, part_of(3, 40));
  EXPECT_EQ(f_.blocks_in_use(), with_long - 1);  // the overflow block is free again
  EXPECT_TRUE(t_.sound());
  ASSERT_FALSE(t_.remove(key_of(21)));
  // Only a lower bound, because leaves and interior blocks made by splits remain after the record
  // has gone.
  EXPECT_GE(f_.blocks_in_use(), before);
  EXPECT_EQ(f_.freed_block_accesses(), 0);
  EXPECT_TRUE(t_.sound());
}

TEST_F(TreeTest, DeletingALongEntryFreesItsChain) {
  plain();
  ASSERT_FALSE(t_.insert(key_of(1), part_of(1, 40)));
  const uint32_t before = f_.blocks_in_use();
  ASSERT_FALSE(t_.insert(key_of(2), part_of(2, 10000)));
  // 10004 bytes of data make five pieces: one in a new leaf and four in overflow blocks. With the
  // new root that is six more blocks, of which the four in the chain are given back below.
  EXPECT_GT(f_.blocks_in_use(), before + 4);
  ASSERT_FALSE(t_.remove(key_of(2)));
  EXPECT_TRUE(t_.sound());
  // The long entry's leaf and the root above the two leaves stay (leaves
  // are never freed); its chain goes.
  EXPECT_EQ(f_.blocks_in_use(), before + 2);
}

TEST_F(TreeTest, DeletingEveryRecordLeavesEmptyLeavesAndCountZero) {
  plain();
  for (uint32_t i = 0; i < 500; ++i) ASSERT_FALSE(t_.insert(key_of(i), part_of(i, 40)));
  const size_t leaves = chain().size();
  for (uint32_t i = 0; i < 500; ++i) ASSERT_FALSE(t_.remove(key_of(i))) << i;
  EXPECT_EQ(t_.count(), 0u);
  // The chain keeps its length although its leaves are empty, so scans and searches must cope with
  // leaves that hold no record. The inserts that follow check that such leaves can be used again.
  EXPECT_EQ(chain().size(), leaves);
  EXPECT_TRUE(t_.scan().empty());
  EXPECT_TRUE(t_.sound());
  for (uint32_t i = 0; i < 100; ++i) ASSERT_FALSE(t_.insert(key_of(i * 7), part_of(i, 40)));
  EXPECT_EQ(t_.count(), 100u);
  EXPECT_TRUE(t_.sound());
}

TEST_F(TreeTest, DuplicatesAndMissingKeysFollowTheFlags) {
  ASSERT_FALSE(t_.insert(key_of(5), part_of(1, 8)));
  // A duplicate is an error naming the key...
  uint32_t flags = 0;
  // The flags word works both ways: going in, a bit permits a condition; coming back, it tells
  // whether the condition arose. Here the bit is set even though duplicates were not permitted and
  // the call failed.
  Err e = t_.insert(key_of(5), part_of(2, 8), &flags);
  EXPECT_EQ(e.number(), 0x81A06u);
  EXPECT_NE(std::string(e.text()).find("00000005"), std::string::npos) << e.text();
  EXPECT_TRUE(flags & kStoreDuplicate);
  // ...unless allowed: nothing is stored and bit 2 says so.
  flags = kStoreDuplicate;
  ASSERT_FALSE(t_.insert(key_of(5), part_of(2, 8), &flags));
  EXPECT_TRUE(flags & kStoreDuplicate);
  // Allowing duplicates does not stop a new key from being counted.
  flags = kStoreDuplicate;
  ASSERT_FALSE(t_.insert(key_of(6), part_of(3, 8), &flags));
  EXPECT_FALSE(flags & kStoreDuplicate);
  EXPECT_EQ(t_.count(), 2u);
  Record rec;
  ASSERT_FALSE(t_.at(0, &rec));
  EXPECT_EQ(rec.part, part_of(1, 8));

  // Replacing a missing key fails, or inserts with bit 1.
  flags = 0;
  e = t_.replace(key_of(9), part_of(4, 8), &flags);
  EXPECT_EQ(e.number(), 0x81A05u);
  EXPECT_EQ(flags & (kStoreMissing | kStoreDuplicate), kStoreMissing | kStoreDuplicate);
  flags = kStoreMissing;
  ASSERT_FALSE(t_.replace(key_of(9), part_of(4, 8), &flags));
  EXPECT_TRUE(flags & kStoreMissing);
  // Three records, keys 5, 6 and 9, also show that the failed replace before this one stored
  // nothing.
  EXPECT_EQ(t_.count(), 3u);
  // A replace that finds its key clears bit 1 and counts nothing.
  flags = kStoreMissing;
  ASSERT_FALSE(t_.replace(key_of(9), part_of(5, 8), &flags));
  EXPECT_FALSE(flags & kStoreMissing);
  EXPECT_EQ(t_.count(), 3u);
  // Key 9 sorts after 5 and 6, so it is record 2.
  ASSERT_FALSE(t_.at(2, &rec));
  EXPECT_EQ(rec.part, part_of(5, 8));

  // Deleting a missing key.
  EXPECT_EQ(t_.remove(key_of(77)).number(), 0x81A05u);
  EXPECT_FALSE(t_.remove(key_of(77), kStoreMissing));
  EXPECT_TRUE(t_.sound());
}

TEST_F(TreeTest, RekeyingToAnExistingKeyLeavesTheRecordUnderItsOldKey) {
  for (uint32_t i = 0; i < 5; ++i) ASSERT_FALSE(t_.insert(key_of(i), part_of(i, 8)));
  uint32_t flags = 0;
  // The new key is taken, so the call must fail with both records untouched: key 1 keeps its old
  // part, and key 3 does not receive the new one.
  Err e = t_.rekey(key_of(1), key_of(3), part_of(9, 8), &flags);
  EXPECT_EQ(e.number(), 0x81A06u);
  std::vector<Record> all = t_.scan();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[1].key, key_of(1));
  EXPECT_EQ(all[1].part, part_of(1, 8));
  EXPECT_EQ(all[3].part, part_of(3, 8));
  // A re-key to a free key moves it.
  ASSERT_FALSE(t_.rekey(key_of(1), key_of(10), part_of(9, 8)));
  all = t_.scan();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all.back().key, key_of(10));
  EXPECT_EQ(all.back().part, part_of(9, 8));
  EXPECT_EQ(t_.count(), 5u);
  EXPECT_TRUE(t_.sound());
}

TEST_F(TreeTest, RekeyWhoseOldKeyIsMissingTakesTheNewEntryOutAgain) {
  ASSERT_FALSE(t_.insert(key_of(1), part_of(1, 8)));
  uint32_t flags = 0;
  // The new entry goes in before the old key is found to be missing, so the failure has to be
  // undone or a record with key 60 would be left behind.
  Err e = t_.rekey(key_of(50), key_of(60), part_of(2, 8), &flags);
  EXPECT_EQ(e.number(), 0x81A05u);
  EXPECT_EQ(flags & (kStoreMissing | kStoreDuplicate), kStoreMissing | kStoreDuplicate);
  std::vector<Record> all = t_.scan();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(t_.count(), 1u);
  // With duplicates allowed and the new key taken, the undo must not take
  // away the record that already had it.
  ASSERT_FALSE(t_.insert(key_of(60), part_of(3, 8)));
  // Here the add stores nothing because key 60 is already present and duplicates are allowed. The
  // undo must tell this case from the one above, where the entry was its own.
  flags = kStoreDuplicate;
  e = t_.rekey(key_of(50), key_of(60), part_of(2, 8), &flags);
  EXPECT_EQ(e.number(), 0x81A05u);
  all = t_.scan();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].part, part_of(3, 8));
  EXPECT_TRUE(t_.sound());
}

TEST_F(TreeTest, KeyLengthLimit) {
  KeyRef k;
  k.length = 1024;
  EXPECT_FALSE(key_check_length(k));
  k.length = 1025;
  Err e = key_check_length(k);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "Record key is too long");
  plain();
  ASSERT_FALSE(t_.insert(Bytes(1024, 'k'), part_of(1, 40)));
  EXPECT_STREQ(t_.insert(Bytes(1028, 'k'), part_of(1, 40)).text(), "Record key is too long");
  Record rec;
  ASSERT_FALSE(t_.at(0, &rec));
  EXPECT_EQ(rec.key, Bytes(1024, 'k'));
  // Long keys split interior blocks down to two children each.
  for (uint32_t i = 0; i < 40; ++i) {
    Bytes key(1024, 'a');
    // Only the first four bytes differ between these keys. As 37 and 41 share no factor, i * 37 %
    // 41 gives 40 different values in scattered order: 0, 37, 33, 29 and on. Each record takes
    // 1070 bytes with its header and slot, so a 2048-byte leaf holds only one.
    std::memcpy(key.data(), key_of(i * 37 % 41).data(), 4);
    ASSERT_FALSE(t_.insert(key, part_of(i, 40))) << i;
  }
  EXPECT_TRUE(t_.sound());
  EXPECT_EQ(t_.count(), 41u);
}

TEST_F(TreeTest, HooksRunInOrderAroundEachChange) {
  // The hook captures nothing, so it reaches the local list through this static pointer. The
  // pointer outlives the list, so the recording hook must not run after the test ends.
  static std::vector<std::string>* calls;
  std::vector<std::string> seen;
  calls = &seen;
  f_.update_hook = [](void* handle, uint32_t table, void*, int op, int phase, uint32_t) -> Err {
    calls->push_back(std::to_string(op) + "," + std::to_string(phase));
    return {};
  };
  ASSERT_FALSE(t_.insert(key_of(1), part_of(1, 8)));
  // Each string is the operation and then the phase, in the order the calls were made.
  EXPECT_EQ(seen, (std::vector<std::string>{"5,1", "5,0", "5,2"}));
  seen.clear();
  ASSERT_FALSE(t_.replace(key_of(1), part_of(2, 8)));
  EXPECT_EQ(seen, (std::vector<std::string>{"2,0", "1,1", "3,0", "1,2"}));
  seen.clear();
  ASSERT_FALSE(t_.rekey(key_of(1), key_of(2), part_of(2, 8)));
  EXPECT_EQ(seen, (std::vector<std::string>{"2,0", "1,1", "3,0", "1,2"}));
  seen.clear();
  ASSERT_FALSE(t_.remove(key_of(2)));
  EXPECT_EQ(seen, (std::vector<std::string>{"4,0", "4,1", "4,2"}));
  seen.clear();
  // A failing add runs no hook after it; a hook's error stops the change.
  ASSERT_FALSE(t_.insert(key_of(3), part_of(1, 8)));
  seen.clear();
  // The key is already there, so the add is refused and not even the hook's first phase is called.
  EXPECT_TRUE(t_.insert(key_of(3), part_of(1, 8)));
  EXPECT_TRUE(seen.empty());
  // Only deletes are refused. The caller sees a fixed message rather than the hook's own text, and
  // the record stays.
  f_.update_hook = [](void*, uint32_t, void*, int op, int, uint32_t) -> Err {
    return op == kHookDelete ? err_make(1, "Locked") : Err();
  };
  EXPECT_STREQ(t_.remove(key_of(3)).text(), "Sorry, this record is already being edited");
  EXPECT_EQ(t_.count(), 1u);
  f_.update_hook = nullptr;
}

TEST_F(TreeTest, ReadOnlyFilesRefuseChanges) {
  ASSERT_FALSE(t_.insert(key_of(1), part_of(1, 8)));
  // Set after the insert so that there is a record to delete and to read: changes are refused,
  // while reading goes on working.
  f_.set_read_only(true);
  EXPECT_STREQ(t_.insert(key_of(2), part_of(1, 8)).text(), "Sorry, this file is read-only");
  EXPECT_STREQ(t_.remove(key_of(1)).text(), "Sorry, this file is read-only");
  EXPECT_STREQ(index_empty(&f_, kTable).text(), "Sorry, this file is read-only");
  Record rec;
  EXPECT_FALSE(t_.at(0, &rec));
}

TEST_F(TreeTest, FlushFlagFlushesTheFile) {
  // The counts are exact, one flush for each change that asks for it, so nothing between the
  // checks may flush on its own.
  const int before = f_.flushes();
  ASSERT_FALSE(t_.insert(key_of(1), part_of(1, 8), nullptr, kStoreFlush));
  EXPECT_EQ(f_.flushes(), before + 1);
  ASSERT_FALSE(t_.remove(key_of(1), kStoreFlush));
  EXPECT_EQ(f_.flushes(), before + 2);
}

TEST_F(TreeTest, AFailedAllocationForALongEntryGivesItsBlocksBack) {
  plain();
  for (uint32_t i = 0; i < 10; ++i) ASSERT_FALSE(t_.insert(key_of(i * 2), part_of(i, 40)));
  const uint32_t in_use = f_.blocks_in_use();
  f_.fail_new_after(2);
  // The part alone is 12288 bytes and needs several overflow blocks, so allocation fails with the
  // chain partly built.
  Err e = t_.insert(key_of(5), part_of(1, 6 * f_.block_size()));
  EXPECT_STREQ(e.text(), "File too long");
  EXPECT_TRUE(t_.sound());
  EXPECT_EQ(t_.count(), 10u);
  // Splits made on the way stay; the chain's blocks do not.
  EXPECT_LE(f_.blocks_in_use(), in_use + 2);
}

TEST_F(TreeTest, FullFileStopsAnInsertWithItsError) {
  plain();
  // Three blocks are what the first split leaves in use: two leaves and a root. The next split
  // needs another block and must fail without losing a record.
  f_.set_block_limit(3);
  Err e;
  // Stepped only after a successful insert, so at the end it is both the number of records stored
  // and the key that was refused.
  uint32_t n = 0;
  while (!(e = t_.insert(key_of(n), part_of(n, 40)))) ++n;
  EXPECT_STREQ(e.text(), "File too long");
  EXPECT_EQ(t_.count(), n);
  EXPECT_TRUE(t_.sound());
  EXPECT_EQ(t_.scan().size(), n);
}

TEST_F(TreeTest, EmptyingFreesEveryBlockAndResetsTheSlot) {
  plain();
  for (uint32_t i = 0; i < 2000; ++i) ASSERT_FALSE(t_.insert(key_of(i), part_of(i, 40)));
  // Adds an overflow chain to the leaves and interior blocks, so that emptying has each kind of
  // block to free.
  ASSERT_FALSE(t_.insert(key_of(5000), part_of(1, 9000)));
  ASSERT_GT(t_.slot().depth, 0);
  ASSERT_FALSE(index_empty(&f_, kTable));
  EXPECT_EQ(f_.blocks_in_use(), 0u);
  const TableSlot& s = t_.slot();
  EXPECT_EQ(s.root, kNoBlock);
  EXPECT_EQ(s.first_leaf, kNoBlock);
  EXPECT_EQ(s.record_count, 0u);
  EXPECT_EQ(s.depth, 0);
  // Rebuild marks.
  bool clean = false;
  ASSERT_FALSE(index_begin_rebuild(&f_, kTable));
  ASSERT_FALSE(index_is_clean(&f_, kTable, &clean));
  EXPECT_FALSE(clean);
  ASSERT_FALSE(index_end_rebuild(&f_, kTable));
  ASSERT_FALSE(index_is_clean(&f_, kTable, &clean));
  EXPECT_TRUE(clean);
  EXPECT_EQ(f_.freed_block_accesses(), 0);
}

TEST_F(TreeTest, CompressedRecordsAreStoredShorterAndReadBackWhole) {
  const Bytes part = part_of(3, 400, true);
  ASSERT_FALSE(t_.insert(key_of(1), part));
  const uint8_t* b = block(t_.slot().root);
  LeafEntry e;
  ASSERT_TRUE(leaf_entry(b, f_.block_size(), 1, &e));
  EXPECT_TRUE(e.flags & kEntryCompressed);
  // 404 is the unpacked size, a 4-byte key and a 400-byte part. Compression is on because this
  // test does not call plain().
  EXPECT_LT(e.data_length(), 404u);
  Record rec;
  ASSERT_FALSE(t_.at(0, &rec));
  EXPECT_EQ(rec.part, part);
  // The caller's buffer comes back as it was.
  ASSERT_FALSE(t_.insert(key_of(2), part));
  EXPECT_EQ(t_.image()->length, 404u);
  EXPECT_FALSE(t_.image()->flags & kBufferCompressed);
  // The part starts at byte 4 of the buffer, after the key. Packing for storage must be undone
  // there before the insert returns.
  EXPECT_EQ(Bytes(buffer_bytes(t_.image()) + 4, buffer_bytes(t_.image()) + 404), part);
  // Parts that do not shrink stay plain.
  ASSERT_FALSE(t_.insert(key_of(3), part_of(3, 40)));
  // The block is fetched again because the inserts have changed it. Entry 3 is key 3, as the slots
  // follow key order.
  b = block(t_.slot().root);
  ASSERT_TRUE(leaf_entry(b, f_.block_size(), 3, &e));
  EXPECT_FALSE(e.flags & kEntryCompressed);
  EXPECT_TRUE(t_.sound());
}

// ---- Small blocks: deep trees with every kind of split ----

class SmallBlockTreeTest : public TreeTest {
 protected:
  // At 256 bytes a block holds few entries, so a few thousand records are enough to build a tree
  // several levels deep.
  SmallBlockTreeTest() : TreeTest(256) {}
};

TEST_F(SmallBlockTreeTest, DeepTreesStaySound) {
  plain();
  f_.set_leaf_reserve(20);
  uint32_t x = 7;
  for (uint32_t i = 0; i < 3000; ++i) {
    x = x * 1103515245u + 12345u;
    // Key lengths run from 4 to 20 bytes and parts from 8 to 32. The cycles of 5 and 7 share no
    // factor, so all 35 pairings occur and splits meet entries of uneven size.
    Err e = t_.insert(key_of(x % 100000, 4 + 4 * (i % 5)), part_of(i, 8 + 4 * (i % 7)));
    // Reducing x to 100000 values lets keys repeat, so a duplicate error is accepted; any other
    // error fails the test.
    ASSERT_TRUE(!e || e.number() == 0x81A06u) << i << e.text();
  }
  EXPECT_GE(t_.slot().depth, 3);
  EXPECT_TRUE(t_.sound());
  EXPECT_EQ(f_.freed_block_accesses(), 0);
}

TEST_F(SmallBlockTreeTest, AscendingLoadsStaySound) {
  plain();
  // Keys grow from 8 to 40 bytes and start again every nine records, so separators differ in
  // length while the load stays ascending.
  for (uint32_t i = 0; i < 3000; ++i)
    ASSERT_FALSE(t_.insert(key_of(i, 8 + 4 * (i % 9)), part_of(i, 20), nullptr, kStoreSequential)) << i;
  EXPECT_GE(t_.slot().depth, 3);
  EXPECT_TRUE(t_.sound());
}

}  // namespace
