// The shortcuts of the tree code: an ascending insert goes straight to the
// end of the last leaf, and a change of the key a look-up has just found
// reuses its path.  Neither may ever act on a tree that changed in between:
// every other change, another table, another file, a roll back or a
// damaged block must lead to a fresh descent.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "storage/trees/db_tree_file.h"
#include "storage/trees/mem_tree_file.h"
#include "storage/files/open_files.h"
#include "storage/trees/tree_internal.h"
#include "storage/files/update_bracket.h"
#include "support/test_dir.h"
#include "tree_support.h"

namespace QB_FILE_NS {

using namespace treetest;

// Two tables of one file and their models.
struct TwoTables {
  explicit TwoTables(TreeFile* f) : a(f, 5), b(f, 6) {}
  TableDriver a;
  TableDriver b;
  std::map<Bytes, Bytes> model_a;
  std::map<Bytes, Bytes> model_b;
  uint32_t next = 1000;  // the largest key of table a so far, about

  ::testing::AssertionResult matches(TableDriver& d, const std::map<Bytes, Bytes>& model) {
    auto sound = d.sound();
    if (!sound) return sound;
    std::vector<Record> all = d.scan();
    if (all.size() != model.size() || d.count() != model.size())
      return ::testing::AssertionFailure() << "count " << all.size() << " model " << model.size();
    size_t i = 0;
    for (const auto& [key, part] : model) {
      if (all[i].key != key || all[i].part != part) return ::testing::AssertionFailure() << "record " << i;
      Record r;
      if (i % 7 == 0 && (d.at(static_cast<uint32_t>(i), &r) || !(r == all[i])))
        return ::testing::AssertionFailure() << "record number " << i;
      ++i;
    }
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult matches() {
    auto first = matches(a, model_a);
    return first ? matches(b, model_b) : first;
  }
};

// Mostly ascending inserts with the sequential hint, mixed with every other
// kind of change: a look-up, then a replace or delete of the same key; a
// delete of the largest key; a long record at the end; inserts below the
// largest key, with and without the hint; the other table's inserts.
void mixed_work(TreeFile* f, TwoTables& w, uint32_t seed, int operations) {
  std::mt19937 rng(seed);
  uint32_t& next = w.next;
  for (int i = 0; i < operations; ++i) {
    const uint32_t op = rng() % 20;
    if (op < 10 || w.model_a.empty()) {
      next += 1 + rng() % 3;
      const Bytes key = key_of(next, 4 * (1 + rng() % 2));
      const Bytes part = part_of(rng(), 4 * (rng() % 30));
      ASSERT_FALSE(w.a.insert(key, part, nullptr, kStoreSequential)) << i;
      w.model_a[key] = part;
    } else if (op < 12) {
      // A look-up, then a change of the key found.
      const Bytes key = w.model_a.lower_bound(key_of(rng() % (next + 1)))->first;
      uint32_t leaf = 0, position = 0;
      const KeyRef k = w.a.load(w.a.image(), key, {});
      ASSERT_FALSE(index_find_leaf(f, 5, k, &leaf, &position)) << i;
      if (op == 10) {
        const Bytes part = part_of(rng(), 4 * (rng() % 120));
        ASSERT_FALSE(w.a.replace(key, part)) << i;
        w.model_a[key] = part;
      } else {
        ASSERT_FALSE(w.a.remove(key)) << i;
        w.model_a.erase(key);
      }
    } else if (op < 13) {
      const Bytes key = w.model_a.rbegin()->first;
      ASSERT_FALSE(w.a.remove(key)) << i;
      w.model_a.erase(key);
    } else if (op < 14) {
      const Bytes key = w.model_a.rbegin()->first;
      const Bytes part = part_of(rng(), 4 * (700 + rng() % 600));  // spans blocks
      ASSERT_FALSE(w.a.replace(key, part)) << i;
      w.model_a[key] = part;
    } else if (op < 16) {
      const Bytes key = key_of(rng() % next, 12);
      const Bytes part = part_of(rng(), 4 * (rng() % 20));
      Err e = w.a.insert(key, part, nullptr, rng() % 2 ? kStoreSequential : 0);
      if (w.model_a.count(key)) {
        ASSERT_EQ(e.number(), 0x81A06u) << i;
      } else {
        ASSERT_FALSE(e) << i << e.text();
        w.model_a[key] = part;
      }
    } else if (op < 17) {
      const Bytes key = w.model_a.rbegin()->first;
      Err e = w.a.insert(key, part_of(1, 8), nullptr, kStoreSequential);
      ASSERT_EQ(e.number(), 0x81A06u) << "the largest key again is a duplicate, " << i;
    } else {
      const Bytes key = key_of(next + rng() % 50, 8);
      const Bytes part = part_of(rng(), 4 * (rng() % 40));
      Err e = w.b.insert(key, part, nullptr, kStoreSequential);
      if (w.model_b.count(key)) {
        ASSERT_EQ(e.number(), 0x81A06u) << i;
      } else {
        ASSERT_FALSE(e) << i << e.text();
        w.model_b[key] = part;
      }
    }
  }
}


TEST(TreeShortcuts, AscendingInsertsMixedWithEveryOtherChangeMatchTheModel) {
  for (uint32_t block_size : {512u, 2048u}) {
    SCOPED_TRACE(block_size);
    MemTreeFile f(block_size);
    f.set_leaf_reserve(block_size / 10);
    TwoTables w(&f);
    for (int batch = 0; batch < 10; ++batch) {
      mixed_work(&f, w, 17 + batch, 400);
      ASSERT_TRUE(w.matches()) << "batch " << batch;
    }
    EXPECT_EQ(f.freed_block_accesses(), 0);
  }
}

TEST(TreeShortcuts, ALookUpThenAChangeOfAnotherTreeThenOfItsKeyDescendsAgain) {
  MemTreeFile f(512);
  TwoTables w(&f);
  for (uint32_t i = 0; i < 200; ++i) {
    ASSERT_FALSE(w.a.insert(key_of(i * 4), part_of(i, 40)));
    w.model_a[key_of(i * 4)] = part_of(i, 40);
  }
  const Bytes key = key_of(400);
  uint32_t leaf = 0, position = 0;
  ASSERT_FALSE(index_find_leaf(&f, 5, w.a.load(w.a.image(), key, {}), &leaf, &position));
  // Inserts right before the key split its leaf: the path found is stale.
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_FALSE(w.a.insert(key_of(399, 4 * (i + 2)), part_of(i, 120)));
    w.model_a[key_of(399, 4 * (i + 2))] = part_of(i, 120);
  }
  ASSERT_FALSE(w.a.replace(key, part_of(9, 300)));
  w.model_a[key] = part_of(9, 300);
  ASSERT_TRUE(w.matches());

  // Another file's tree with the same table and key is its own.
  MemTreeFile g(512);
  TableDriver other(&g, 5);
  ASSERT_FALSE(other.insert(key, part_of(3, 8)));
  ASSERT_FALSE(index_find_leaf(&g, 5, other.load(other.image(), key, {}), &leaf, &position));
  ASSERT_FALSE(w.a.remove(key));
  w.model_a.erase(key);
  ASSERT_TRUE(w.matches());
  EXPECT_EQ(other.count(), 1u);
  EXPECT_TRUE(other.sound());
}

TEST(TreeShortcuts, ABlockDamagedAfterALookUpIsFoundByTheNextOne) {
  MemTreeFile f(512);
  TableDriver d(&f, 5);
  for (uint32_t i = 0; i < 300; ++i) ASSERT_FALSE(d.insert(key_of(i), part_of(i, 40), nullptr, kStoreSequential));
  const Bytes key = key_of(150);
  uint32_t leaf = 0, position = 0;
  ASSERT_FALSE(index_find_leaf(&f, 5, d.load(d.image(), key, {}), &leaf, &position));
  // The root's table end made odd: no longer an interior block.
  uint8_t* root = f.raw_block(d.slot().root);
  put_le16(root + kTreeTableEnd, static_cast<uint16_t>(tree_table_end(root) + 1));
  Err e = index_find_leaf(&f, 5, d.load(d.image(), key, {}), &leaf, &position);
  EXPECT_STREQ(e.text(), tree_corrupt().text());
  // And an ascending insert after damage to its last leaf stops too.
  MemTreeFile g(512);
  TableDriver s(&g, 5);
  for (uint32_t i = 0; i < 300; ++i) ASSERT_FALSE(s.insert(key_of(i), part_of(i, 40), nullptr, kStoreSequential));
  uint8_t* last = g.raw_block(s.slot().last_leaf);
  put_le16(last + kTreeDataStart, 3);
  e = s.insert(key_of(1000), part_of(1, 40), nullptr, kStoreSequential);
  EXPECT_STREQ(e.text(), tree_corrupt().text());
}

TEST(TreeShortcuts, AscendingInsertsAfterARolledBackBracketStartFromTheTreeOnDisc) {
  TestDir dir("tree_shortcuts");
  const std::string path = dir.path("t.qb1");
  DatabaseFile* file = nullptr;
  ASSERT_FALSE(blockfile_open(&file, path.c_str(), kKindDatabase, kKindDatabase, false, true));
  TreeFile* t = nullptr;
  ASSERT_FALSE(tree_file_of(file, &t));
  TwoTables w(t);
  blockfile_begin_update();
  for (uint32_t i = 0; i < 500; ++i) {
    ASSERT_FALSE(w.a.insert(key_of(i), part_of(i, 40), nullptr, kStoreSequential));
    w.model_a[key_of(i)] = part_of(i, 40);
  }
  ASSERT_FALSE(blockfile_end_update(Err()));
  // A bracket that adds at the end and splits, then rolls back.
  blockfile_begin_update();
  for (uint32_t i = 500; i < 900; ++i) ASSERT_FALSE(w.a.insert(key_of(i), part_of(i, 40), nullptr, kStoreSequential));
  // A look-up inside the bracket finds a path that the roll back undoes.
  for (uint32_t i = 0; i < 100; ++i) {
    Bytes between = key_of(450, 8);  // above 450, below 451
    between[4] = static_cast<uint8_t>(i);
    ASSERT_FALSE(w.a.insert(between, part_of(i, 4 * (15 + i % 20))));
  }
  uint32_t leaf = 0, position = 0;
  ASSERT_FALSE(index_find_leaf(t, 5, w.a.load(w.a.image(), key_of(451), {}), &leaf, &position));
  EXPECT_TRUE(blockfile_end_update(err_make(1, "ReadOnly")).is_error());
  ASSERT_FALSE(w.a.replace(key_of(451), part_of(7, 200)));
  w.model_a[key_of(451)] = part_of(7, 200);
  ASSERT_TRUE(w.matches());
  blockfile_begin_update();
  for (uint32_t i = 500; i < 700; ++i) {
    ASSERT_FALSE(w.a.insert(key_of(i), part_of(i + 1, 40), nullptr, kStoreSequential));
    w.model_a[key_of(i)] = part_of(i + 1, 40);
  }
  ASSERT_FALSE(blockfile_end_update(Err()));
  ASSERT_TRUE(w.matches());
  ASSERT_FALSE(blockfile_release(file, blockfile_flush(file, Err())));
}

}  // namespace QB_FILE_NS
