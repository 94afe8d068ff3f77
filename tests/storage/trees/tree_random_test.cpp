// Thousands of random inserts, replaces, re-keys and deletes against an
// in-memory model: after every batch the tree must hold exactly the model's
// records in key order, find each by record number, count them, and pass
// the whole-tree check.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "storage/trees/mem_tree_file.h"
#include "tree_random.h"

namespace QB_FILE_NS {

using namespace treetest;

class TreeRandomTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TreeRandomTest, MatchesTheModelAfterEveryBatch) {
  MemTreeFile f(GetParam());
  f.set_leaf_reserve(GetParam() / 10);
  RandomWork work(&f, 9, 12345 + GetParam());
  for (int batch = 0; batch < 25; ++batch) {
    work.run(200);
    ASSERT_TRUE(work.matches()) << "batch " << batch;
  }
  EXPECT_GT(work.model().size(), 100u);
  // Then empty it by deletes only, and check again.
  work.delete_all();
  ASSERT_TRUE(work.matches());
  EXPECT_EQ(f.freed_block_accesses(), 0);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, TreeRandomTest, ::testing::Values(2048u, 512u, 4096u));

}  // namespace
