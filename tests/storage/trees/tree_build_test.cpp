// A table's tree built in one pass from records in key order: sound, the
// same records as inserting them one by one gives, leaves as full, and
// open to later inserts, replaces and deletes.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "storage/trees/mem_tree_file.h"
#include "storage/trees/tree_build.h"
#include "storage/trees/tree_internal.h"
#include "tree_support.h"

namespace QB_FILE_NS {

using namespace treetest;

// Stores the same records two ways, through tree_build_begin, add and end into one in-memory file
// and by single inserts into another, then compares scans, counts, look-ups by record number and
// blocks used. A second parameterised test changes a built tree at random beside a std::map that
// says what must be left. Random choices come from fixed seeds, so a shape that fails does so
// again with the same records. The last two tests cover what a build refuses: keys that do not
// rise, a table that holds records, and a read-only file.
constexpr uint32_t kTable = 9;

// Both part sizes are multiples of 4, as parts are drawn in steps of 4 up from least_part. A
// least_depth of 0 asks nothing of the depth.
struct Shape {
  const char* name;
  uint32_t block_size;
  uint32_t records;
  uint32_t key_bytes;
  uint32_t least_part, most_part;  // record part sizes, drawn between
  bool compressed;
  bool repetitive;
  uint32_t least_depth = 0;  // interior levels the tree must reach
};

// Long keys at small blocks make deep trees with interior splits; parts
// past a block make long entries with overflow chains among short ones.
const Shape kShapes[] = {
    {"none", 2048, 0, 4, 0, 0, false, false},
    {"one", 2048, 1, 4, 8, 8, false, false},
    {"one leaf", 2048, 30, 4, 40, 40, false, false},
    {"many small", 2048, 20000, 4, 0, 60, false, false, 2},
    {"deep, long keys", 512, 6000, 96, 0, 16, false, false, 3},
    {"long entries among short", 512, 700, 8, 0, 1600, false, false},
    {"compressed", 2048, 5000, 8, 20, 300, true, true},
    {"compressed and long", 1024, 400, 8, 0, 5000, true, true},
};

// Called before any record goes in, so that all entries are stored under one setting. A failed
// ASSERT leaves only this helper, not the test that called it.
void set_compressed(MemTreeFile& f, bool on) {
  TableSlot* s;
  ASSERT_FALSE(f.slot_for_update(kTable, &s));
  if (on)
    s->flags |= kSlotFlagCompressed;
  else
    s->flags &= ~kSlotFlagCompressed;
}

// Keys are 0, 3, 6 and so on, already rising as the build needs, with two unused numbers after
// each for later inserts. The seed depends on the shape alone, so both parameterised tests get the
// same records.
std::vector<Record> records_of(const Shape& shape) {
  std::mt19937 rng(shape.records + shape.block_size);
  std::vector<Record> all;
  for (uint32_t i = 0; i < shape.records; ++i) {
    // For parts of 20 to 300 the span is 280 / 4 + 1 = 71, giving 20 + 4 * (0 to 70). The + 1 also
    // keeps equal bounds from a modulo by zero: 8 and 8 give span 1 and a part of 8.
    const uint32_t span = (shape.most_part - shape.least_part) / 4 + 1;
    const uint32_t part = shape.least_part + 4 * (rng() % span);
    all.push_back({key_of(i * 3, shape.key_bytes), part_of(i, part, shape.repetitive)});
  }
  return all;
}

// The first failed add leaves the loop, and its error goes into tree_build_end, so the build is
// ended on that path too and the caller sees the outcome.
Err build(MemTreeFile& f, TableDriver& d, const std::vector<Record>& all) {
  TreeBuild* b = nullptr;
  QB_TRY(tree_build_begin(&f, kTable, &b));
  Err e;
  for (const Record& r : all) {
    const KeyRef k = d.load(d.image(), r.key, r.part);
    if ((e = tree_build_add(b, k, d.image()))) break;
  }
  return tree_build_end(&b, e);
}

uint32_t tree_blocks(TableDriver& d, MemTreeFile& f) {
  TreeCheckResult r;
  EXPECT_FALSE(tree_check(&f, kTable, byte_compare, nullptr, &r));
  return r.leaves + r.interior + r.overflow;
}

class TreeBuildShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(TreeBuildShapes, MakesASoundTreeWithTheRecordsOfInsertsOneByOne) {
  const Shape& shape = GetParam();
  const std::vector<Record> all = records_of(shape);
  MemTreeFile built(shape.block_size), inserted(shape.block_size);
  TableDriver b(&built, kTable), n(&inserted, kTable);
  set_compressed(built, shape.compressed);
  set_compressed(inserted, shape.compressed);
  ASSERT_FALSE(build(built, b, all));
  for (const Record& r : all) ASSERT_FALSE(n.insert(r.key, r.part, nullptr, kStoreSequential));
  ASSERT_TRUE(b.sound());
  ASSERT_TRUE(n.sound());
  EXPECT_EQ(b.count(), all.size());
  // Compared with the source records as well as with the second tree, so that a mistake shared by
  // both ways of storing would still show.
  EXPECT_EQ(b.scan(), all);
  EXPECT_EQ(b.scan(), n.scan());
  EXPECT_EQ(built.freed_block_accesses(), 0);
  EXPECT_GE(b.slot().depth, shape.least_depth);
  // Leaves as full as ascending inserts leave them: no more blocks.
  EXPECT_LE(tree_blocks(b, built), tree_blocks(n, inserted));
  // Found by record number through the running counts.
  Record r;
  // Takes about 50 samples: 20000 records give a step of 401, while fewer than 50 give a step of 1
  // and are all read.
  for (uint32_t i = 0; i < all.size(); i += 1 + static_cast<uint32_t>(all.size()) / 50) {
    ASSERT_FALSE(b.at(i, &r));
    EXPECT_EQ(r, all[i]);
  }
}

TEST_P(TreeBuildShapes, TakesLaterInsertsReplacesAndDeletes) {
  const Shape& shape = GetParam();
  const std::vector<Record> all = records_of(shape);
  MemTreeFile f(shape.block_size);
  TableDriver d(&f, kTable);
  set_compressed(f, shape.compressed);
  ASSERT_FALSE(build(f, d, all));
  std::map<Bytes, Bytes> model;
  for (const Record& r : all) model[r.key] = r.part;
  std::mt19937 rng(7);
  // Capped so that the shapes with parts of up to 1600 or 5000 bytes also see long entries
  // replaced by much shorter ones.
  const uint32_t most = std::min<uint32_t>(shape.most_part, 200);
  for (uint32_t step = 0; step < 600; ++step) {
    // Reaches present keys, the gaps between them and a few numbers past the last key; with no
    // records it still draws from 0 to 9.
    const uint32_t k = rng() % (3 * shape.records + 10);
    const Bytes key = key_of(k, shape.key_bytes);
    const Bytes part = part_of(step, 4 * (rng() % (most / 4 + 1)), shape.repetitive);
    // A key that is present is deleted or replaced with even chances; an absent one is inserted,
    // so no step expects an error.
    if (model.count(key) && rng() % 2) {
      ASSERT_FALSE(d.remove(key));
      model.erase(key);
    } else if (model.count(key)) {
      ASSERT_FALSE(d.replace(key, part));
      model[key] = part;
    } else {
      ASSERT_FALSE(d.insert(key, part));
      model[key] = part;
    }
  }
  ASSERT_TRUE(d.sound());
  std::vector<Record> want;
  for (const auto& [key, part] : model) want.push_back({key, part});
  EXPECT_EQ(d.scan(), want);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TreeBuildShapes, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           std::string name;
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // and they must be unique. "one leaf" becomes "oneleaf", so two shapes
                           // must differ in more than spaces and punctuation.
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

// Equal and lower keys give different errors, and neither is counted or stored.
TEST(TreeBuild, RefusesAKeyNotAboveTheOneBeforeAndKeepsWhatCameBefore) {
  MemTreeFile f(512);
  TableDriver d(&f, kTable);
  TreeBuild* b = nullptr;
  ASSERT_FALSE(tree_build_begin(&f, kTable, &b));
  for (uint32_t i : {2u, 5u}) ASSERT_FALSE(tree_build_add(b, d.load(d.image(), key_of(i), part_of(i, 8)), d.image()));
  Err same = tree_build_add(b, d.load(d.image(), key_of(5), part_of(5, 8)), d.image());
  EXPECT_STREQ(same.token(), "ErDupKey");
  // The refused duplicate has not ended the build: 3 is still judged against 5, the last key
  // accepted.
  Err lower = tree_build_add(b, d.load(d.image(), key_of(3), part_of(3, 8)), d.image());
  EXPECT_STREQ(lower.token(), "ErBadRec");
  EXPECT_EQ(tree_build_count(b), 2u);
  // The end hands back the error it was given and clears the pointer, yet the tree keeps records 2
  // and 5 and is sound.
  Err e = tree_build_end(&b, std::move(lower));
  EXPECT_STREQ(e.token(), "ErBadRec");
  EXPECT_EQ(b, nullptr);
  ASSERT_TRUE(d.sound());
  EXPECT_EQ(d.scan(), (std::vector<Record>{{key_of(2), part_of(2, 8)}, {key_of(5), part_of(5, 8)}}));
}

TEST(TreeBuild, BuildsOnlyIntoAnEmptyTable) {
  MemTreeFile f(512);
  TableDriver d(&f, kTable);
  ASSERT_FALSE(d.insert(key_of(1), part_of(1, 8)));
  bool possible = true;
  ASSERT_FALSE(tree_build_possible(&f, kTable, &possible));
  EXPECT_FALSE(possible);
  TreeBuild* b = nullptr;
  Err e = tree_build_begin(&f, kTable, &b);
  EXPECT_STREQ(e.token(), "ErBadRec");
  EXPECT_EQ(b, nullptr);
  f.set_read_only(true);
  // The next table has had no insert, so here the refusal comes from the read-only file and not
  // from records.
  ASSERT_FALSE(tree_build_possible(&f, kTable + 1, &possible));
  EXPECT_FALSE(possible);
}

}  // namespace QB_FILE_NS
