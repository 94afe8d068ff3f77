// The record store on real database files: the randomised work survives
// flushes, closing and reopening, update brackets commit or roll back the
// trees and the cursors' positions, and the inspection tool finds the
// trees sound or names their first fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "storage/trees/db_tree_file.h"
#include "storage/files/open_files.h"
#include "storage/cursors/store_cursor.h"
#include "storage/trees/tree_format.h"
#include "storage/files/update_bracket.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "tree_random.h"

namespace QB_FILE_NS {

using treetest::key_of;
using treetest::part_of;
using treetest::RandomWork;
using treetest::TableDriver;

using Bytes = treetest::Bytes;

Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void put_file_bytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Error output is dropped, so tests can compare the tool's standard output exactly.
ToolRun qbtool(const std::string& args) { return run_tool(std::string(QB_QBTOOL) + " " + args + " 2>/dev/null"); }

// The error is static so that the returned text does not depend on a local that has gone out of
// scope.
const char* corrupt_text() {
  static const Err e = tree_corrupt();
  return e.text();
}

// Each test works on one file in its own directory through create(), release() and open(). The
// tool and the raw byte helpers are used only after release(), when the changes have been flushed.
// After reopening, a driver needs the new TreeFile through set_file before it is used again.
class DbTreeTest : public ::testing::Test {
 protected:
  DbTreeTest() : dir_("db_tree"), path_(dir_.path("t.qb1")) {}
  ~DbTreeTest() override {
    // Tests that end with the tool have already released the file and left file_ null; the others
    // are closed here.
    if (file_) release();
  }

  TreeFile* open() {
    Err e = blockfile_open(&file_, path_.c_str(), kKindAny, kKindDatabase, false, true);
    EXPECT_FALSE(e) << e.text();
    TreeFile* t = nullptr;
    e = tree_file_of(file_, &t);
    EXPECT_FALSE(e) << e.text();
    return t;
  }
  TreeFile* create() {
    Err e = blockfile_open(&file_, path_.c_str(), kKindDatabase, kKindDatabase, false, true);
    EXPECT_FALSE(e) << e.text();
    TreeFile* t = nullptr;
    e = tree_file_of(file_, &t);
    EXPECT_FALSE(e) << e.text();
    return t;
  }
  void release() {
    // The flush runs first, as the argument, and its result is handed on to the release, which
    // ends with one error to check.
    Err e = blockfile_release(file_, blockfile_flush(file_, Err()));
    EXPECT_FALSE(e) << e.text();
    file_ = nullptr;
  }

  TestDir dir_;
  std::string path_;
  DatabaseFile* file_ = nullptr;
};

TEST_F(DbTreeTest, RandomWorkSurvivesBracketsFlushesAndReopening) {
  TreeFile* t = create();
  // Table 30 lives in a slot-index block.
  RandomWork work(t, 30, 99);
  RandomWork other(t, 3, 7);
  for (int batch = 0; batch < 24; ++batch) {
    // Two batches in three run inside a bracket, which both tables share. Reopening follows every
    // fourth batch: batches 3 and 15 ran without a bracket, 7, 11, 19 and 23 with one, so both
    // kinds of work are read back from disk.
    const bool bracket = batch % 3 != 0;
    if (bracket) blockfile_begin_update();
    work.run(150);
    other.run(50);
    if (bracket) {
      ASSERT_FALSE(blockfile_end_update(Err()));
    }
    ASSERT_TRUE(work.matches()) << "batch " << batch;
    ASSERT_TRUE(other.matches()) << "batch " << batch;
    if (batch % 4 == 3) {
      release();
      t = open();
      work.set_file(t);
      other.set_file(t);
      ASSERT_TRUE(work.matches()) << "after reopening, batch " << batch;
      ASSERT_TRUE(other.matches());
    }
  }
  release();
  ToolRun r = qbtool("check " + path_);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "ok\n");
  // The dump lists table 3 in key order, expanded.
  r = qbtool("dump " + path_ + " 3");
  ASSERT_EQ(r.status, 0);
  size_t lines = 0;
  std::string first_key;
  for (const auto& [key, part] : other.model()) {
    char prefix[32];
    // A dump line is looked for as its number, a blank, the key in hex and a blank, for example "0
    // 00000007 ". The number ties each key to its place in the order.
    std::snprintf(prefix, sizeof prefix, "%zu ", lines);
    std::string hex;
    for (uint8_t byte : key) {
      char two[3];
      std::snprintf(two, sizeof two, "%02X", byte);
      hex += two;
    }
    const size_t at = r.out.find(std::string(prefix) + hex + " ");
    ASSERT_NE(at, std::string::npos) << lines;
    ++lines;
  }
  // The loop only shows that every model record is listed; the equal line count rules out extra
  // lines.
  EXPECT_EQ(static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n')), lines);
  t = open();
  work.set_file(t);
  ASSERT_TRUE(work.matches());
}

TEST_F(DbTreeTest, AnAbandonedBracketLeavesTreesAndCursorsAsTheyWere) {
  TreeFile* t = create();
  TableDriver d(t, 5);
  // Only even keys 0 to 598 are stored, which leaves the odd ones free for the bracket below.
  // Record number 150 thus has the key 300.
  for (uint32_t i = 0; i < 300; ++i) ASSERT_FALSE(d.insert(key_of(i * 2), part_of(i, 40)));
  release();
  t = open();
  d.set_file(t);
  const std::vector<treetest::Record> before = d.scan();
  StoreCursor* c = nullptr;
  ASSERT_FALSE(store_cursor_open(t, 5, &c));
  ByteBuffer* b = nullptr;
  ASSERT_FALSE(buffer_create(64, &b));
  int32_t request = 150;
  ASSERT_FALSE(store_cursor_read(c, &request, nullptr, nullptr, nullptr, b));

  blockfile_begin_update();
  // These changes move the cursor's record: before key 300 there are now 150 even keys, plus 150
  // odd ones, less the 50 removed, so its number should be 250. The larger parts also make the
  // trees change more than the first load did.
  for (uint32_t i = 0; i < 200; ++i) ASSERT_FALSE(d.insert(key_of(i * 2 + 1), part_of(i, 400)));
  for (uint32_t i = 0; i < 50; ++i) ASSERT_FALSE(d.remove(key_of(i * 2)));
  EXPECT_NE(c->record, 150);
  // Ending the bracket with an error abandons it, and the error is expected back. The cursor's
  // number must return to 150 along with the trees.
  Err e = blockfile_end_update(err_make(1, "Escape"));
  EXPECT_TRUE(e);
  EXPECT_EQ(c->record, 150);
  // Reading at the current position shows that the cursor finds the right record again, not merely
  // that its number was put back.
  request = kMoveCurrent;
  ASSERT_FALSE(store_cursor_read(c, &request, nullptr, nullptr, nullptr, b));
  EXPECT_EQ(treetest::Bytes(buffer_bytes(b), buffer_bytes(b) + 4), key_of(300));
  EXPECT_TRUE(d.scan() == before);
  EXPECT_EQ(d.count(), 300u);
  EXPECT_TRUE(d.sound());
  ASSERT_FALSE(store_cursor_free(&c, Err()));
  buffer_free(&b, Err()).ignore();
  release();
  EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
}

TEST_F(DbTreeTest, ScrambledFilesHoldTreesToo) {
  TreeFile* t = create();
  // Scrambling is switched on before the first insert, so every record of the table is stored
  // under it; the version read after reopening confirms that the setting reached the file.
  ASSERT_FALSE(blockfile_set_scrambling(file_, true));
  TableDriver d(t, 4);
  for (uint32_t i = 0; i < 500; ++i) ASSERT_FALSE(d.insert(key_of(i), part_of(i, 40, true)));
  release();
  t = open();
  EXPECT_TRUE(blockfile_is_scrambled(file_->header.version));
  d.set_file(t);
  EXPECT_EQ(d.count(), 500u);
  EXPECT_TRUE(d.sound());
  release();
  EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
}

TEST_F(DbTreeTest, CheckNamesTheFirstFaultWithItsTableAndBlock) {
  TreeFile* t = create();
  TableDriver d(t, 7);
  for (uint32_t i = 0; i < 300; ++i) ASSERT_FALSE(d.insert(key_of(i), part_of(i, 40)));
  // The leaf's number is taken while the file is still open, because the slot is read through the
  // driver.
  const uint32_t leaf = d.slot().last_leaf;
  release();
  Bytes bytes = file_bytes(path_);
  // Block n starts at 512 + n * 2048, so leaf 3 would start at byte 6656. Changing a single byte
  // leaves the rest of the file intact, and the tool can still name the table and the block.
  const uint32_t at = 512 + leaf * 2048;
  bytes[at + 8] = 0xFF;  // the leaf's table end
  put_file_bytes(path_, bytes);
  ToolRun r = qbtool("check " + path_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "table 7 block " + std::to_string(leaf) +
                       ": leaf layout (" + std::string(corrupt_text()) + ")\n");
  // A damaged tree makes the dump end with 1, while a table argument that is no number gives 2.
  EXPECT_EQ(qbtool("dump " + path_ + " 7").status, 1);
  EXPECT_EQ(qbtool("dump " + path_ + " x").status, 2);
}

TEST_F(DbTreeTest, BuiltInTablesAreCheckedInTheCodecsKeyOrder) {
  TreeFile* t = create();
  // Table 0: one Integer key field; packed Integers are 4-byte words.
  TableDriver d(t, 0);
  // The low byte comes first, so 256 is 00 01 00 00 and 1 is 01 00 00 00. As plain bytes 256 sorts
  // before 1; as Integers it is the other way round.
  auto int_key = [](int32_t v) {
    treetest::Bytes k(4);
    put_le32(k.data(), static_cast<uint32_t>(v));
    return k;
  };
  // Stored in byte order, which is not the codec's order for these keys.
  ASSERT_FALSE(d.insert(int_key(256), part_of(1, 8)));
  ASSERT_FALSE(d.insert(int_key(1), part_of(1, 8)));
  release();
  ToolRun r = qbtool("check " + path_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("table 0 block"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("out of order"), std::string::npos) << r.out;
}

}  // namespace
