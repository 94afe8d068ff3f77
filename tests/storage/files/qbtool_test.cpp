#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;

ToolRun qbtool(const std::string& args) { return run_tool(std::string(QB_QBTOOL) + " " + args + " 2>/dev/null"); }

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The stored header of a new file, laid out by hand from the format's
// table: version 21, 16-byte empty slots, every other byte 0.
Bytes new_file_header() {
  Bytes b(512, 0);
  auto le32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memcpy(b.data(), "StDB", 4);
  le32(4, 21);
  le32(8, 21);
  le32(12, 0);
  le32(16, 512);
  le32(20, 2048);
  le32(24, 204);
  le32(28, 4);
  le32(32, 2);
  le32(36, 22);
  for (size_t n = 0; n < 22; ++n) {
    const uint8_t slot[16] = {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(b.data() + 64 + 16 * n, slot, 16);
  }
  return b;
}


TEST(Qbtool, NewInfoCheck) {
  TestDir dir("qbtool");
  std::string path = dir.path("x.qb1");
  ToolRun r = qbtool("new " + path);
  ASSERT_EQ(r.status, 0);
  // A new file draws its identity (bytes 504-511); the rest is fixed.
  Bytes made = read_file(path);
  ASSERT_EQ(made.size(), 512u);
  EXPECT_NE(std::vector<uint8_t>(made.begin() + 504, made.end()), std::vector<uint8_t>(8, 0));
  std::fill(made.begin() + 504, made.end(), 0);
  EXPECT_EQ(made, new_file_header());
  EXPECT_EQ(qbtool("new " + path).status, 1) << "an existing file is never overwritten";

  r = qbtool("info " + path);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "magic StDB\nversion 21\nwriter_version 21\nbase_version 21\nscrambled 0\nfree_chain 0\nend 512\n"
            "block_size 2048\nleaf_reserve 204\ninterior_cache 4\nleaf_cache 2\nslot_count 22\n"
            "first_index_block 0\n");

  r = qbtool("check " + path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ok\n");
}

TEST(Qbtool, InfoListsSlotsOfAScrambledFile) {
  ToolRun r = qbtool("info " + std::string(QB_TEST_FIXTURES) + "/stdb/v27.qb1");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("version 27\n"), std::string::npos);
  EXPECT_NE(r.out.find("base_version 26\nscrambled 1\n"), std::string::npos);
  EXPECT_NE(r.out.find("slot 3 root 1 depth 0 first 1 last 1 flags 1 records 3 surrogate 12\n"), std::string::npos);
  EXPECT_NE(r.out.find("slot 23 root 65535 depth 0 first 65535 last 65535 flags 1 records 0 surrogate 30\n"),
            std::string::npos);
  EXPECT_EQ(r.out.find("slot 22 "), std::string::npos);
}

TEST(Qbtool, CheckReportsDamage) {
  TestDir dir("qbtool_damage");
  std::string path = dir.path("bad.qb1");
  Bytes b = read_file(std::string(QB_TEST_FIXTURES) + "/stdb/v26.qb1");
  b[512 + 2 * 64 + 12] = 0x80;  // the free block links to itself
  b[512 + 2 * 64 + 13] = 0x02;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
  ToolRun r = qbtool("check " + path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Invalid database file '" + path + "'\n");

  r = qbtool("check " + dir.path("missing.qb1"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(qbtool("frobnicate " + path).status, 2);
}

// Damage that opening a file lets pass, since it reads only what it needs:
// each is a one-word change of a small imported database (version 21, one
// shared surrogate counter at offset 40, 16-byte slots at 64), and the
// check names it.
TEST(Qbtool, CheckRefusesDamageThatOpeningLetsPass) {
  TestDir dir("qbtool_damage_words");
  const std::string csv = dir.path("towns.csv"), good = dir.path("towns.qb1"), bad = dir.path("bad.qb1");
  std::ofstream(csv, std::ios::binary) << "Name,Size\nLeeds,1\nYork,2\nHull,3\n";
  ASSERT_EQ(qbtool("import " + csv + " " + good).out, "3 records, 2 fields\n");
  ASSERT_EQ(qbtool("check " + good).out, "ok\n");
  const Bytes base = read_file(good);
  struct Case {
    size_t at;
    uint32_t word;
    const char* fault;
  };
  const Case cases[] = {
      {24, 2048, "header: leaf fill reserve 2048 not below the block size"},
      {24, 0xFFFFFFF0u, "header: leaf fill reserve 4294967280 not below the block size"},
      {64 + 16 * 3 + 8, 0x81, "table 3: slot flags 0x81 the format does not define"},
      {64 + 16 * 9 + 8, 0x10001, "table 9: slot flags 0x10001 the format does not define"},
      {40, 2, "table 3 (towns): record identifier 3 above the table's counter 2"},
      {40, 0, "table 3 (towns): record identifier 3 above the table's counter 0"},
      {64 + 16 * 9, 0x0003FFFF, "table 9: empty tree with leaves or records in its slot (Sorry, this database appears to be corrupt. Please keep a copy of the file as it is and ask your system administrator for help.)"},
      {64 + 16 * 9 + 4, 0x0002FFFF, "table 9: empty tree with leaves or records in its slot (Sorry, this database appears to be corrupt. Please keep a copy of the file as it is and ask your system administrator for help.)"},
  };
  for (const Case& c : cases) {
    Bytes b = base;
    for (size_t i = 0; i < 4; ++i) b[c.at + i] = static_cast<uint8_t>(c.word >> (8 * i));
    std::ofstream(bad, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    const ToolRun r = qbtool("check " + bad);
    EXPECT_EQ(r.status, 1) << c.fault;
    EXPECT_EQ(r.out, std::string(c.fault) + "\n");
  }
  // A free block of the chain without its length (the version 26 file's
  // blocks are 64 bytes; block 2 is free).
  Bytes b = read_file(std::string(QB_TEST_FIXTURES) + "/stdb/v26.qb1");
  ASSERT_EQ(qbtool("check " + std::string(QB_TEST_FIXTURES) + "/stdb/v26.qb1").out, "ok\n");
  b[512 + 2 * 64 + 10] = 0x41;
  std::ofstream(bad, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
  EXPECT_EQ(qbtool("check " + bad).out, "free block 2: length 65, not the block size\n");
}

// Damage to the stored item of a table that opening takes as another name
// for it: the check tells what no writer stores from a real name.  The
// fixtures (versions 21 and 26) hold one table, People, whose item lies
// in the catalogue row unscrambled; each case changes bytes of that item.
TEST(Qbtool, CheckTellsRenamingDamageFromAName) {
  TestDir dir("qbtool_renamed");
  const std::string bad = dir.path("bad.qb1");
  struct Case {
    const char* what;
    long at;  // from the item's start
    std::vector<uint8_t> bytes;
    // What the check says of the version 21 file and of the version 26
    // one, whose table is its item (its field list is in it), so that an
    // item lost to it leaves a tree no table names; null: the check cannot
    // tell, and the table is listed renamed.
    const char* fault_21;
    const char* fault_26;
  };
  const Case cases[] = {
      {"the name zeroed", 32, {0, 0, 0, 0, 0, 0},
       "catalogue row: item 3 (): a header of 48 bytes, which does not fit its name",
       "catalogue row: item 3 (): a header of 48 bytes, which does not fit its name"},
      {"the name cut to two letters", 34, {0},
       "catalogue row: item 3 (Pe): a header of 48 bytes, which does not fit its name",
       "catalogue row: item 3 (Pe): a header of 48 bytes, which does not fit its name"},
      {"the number moved out of every class", 11, {0x80},
       "catalogue row: item -2147483645 (People): a number of no class a file keeps",
       "table 3: a tree of 1 records that no table of the catalogue names"},
      {"the number moved beyond the slots", 8, {0xF5},
       "catalogue row: item 245 (People): a table item with no table slot in the file",
       "table 245 (People): no slot in the file"},
      {"the number of a built-in table", 8, {0x00},
       "catalogue row: item 0 (People): a table item with no table slot in the file",
       "table 0 (People): no slot in the file"},
      {"the item's tag changed", 1, {0x50}, "catalogue row: a chunk of tag 0x5008 at byte 0, where only items stand",
       "table 3: a tree of 1 records that no table of the catalogue names"},
      // No stored redundancy tells these from a name a person gave.
      {"a letter changed", 34, {0xFE}, nullptr, nullptr},
      {"the name cut inside its last word", 36, {0, 0}, nullptr, nullptr},
  };
  for (const char* leaf : {"v21", "v26"}) {
    const std::string fixture = std::string(QB_TEST_FIXTURES) + "/database_open/" + leaf + ".qb1";
    ASSERT_EQ(qbtool("check " + fixture).out, "ok\n") << leaf;
    const Bytes base = read_file(fixture);
    const uint8_t people[] = {'P', 'e', 'o', 'p', 'l', 'e', 0};
    auto name = std::search(base.begin(), base.end(), std::begin(people), std::end(people));
    ASSERT_NE(name, base.end()) << leaf;
    const long item = (name - base.begin()) - 32;
    ASSERT_EQ(base[static_cast<size_t>(item)], 0x08) << leaf << ": the item's tag";
    ASSERT_EQ(base[static_cast<size_t>(item) + 1], 0x10) << leaf;
    for (const Case& c : cases) {
      Bytes b = base;
      std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + item + c.at);
      std::ofstream(bad, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
      const ToolRun r = qbtool("check " + bad);
      const char* fault = std::string(leaf) == "v21" ? c.fault_21 : c.fault_26;
      if (fault) {
        EXPECT_EQ(r.status, 1) << leaf << ": " << c.what;
        EXPECT_EQ(r.out, std::string(fault) + "\n") << leaf << ": " << c.what;
      } else {
        EXPECT_EQ(r.out, "ok\n") << leaf << ": " << c.what;
        EXPECT_EQ(qbtool("tables " + bad).out.find("3\tPeople\t"), std::string::npos) << leaf << ": " << c.what;
      }
    }
  }
}

TEST(Qbtool, EveryVersionChecksAndDumpsItsRecords) {
  // Files of versions 19 to 27, plain and scrambled, laid out by hand: each
  // one's tree is sound and gives back its three records in key order.
  for (const char* leaf : {"v19", "v20", "v21", "v21_marked", "v22", "v23", "v24", "v25", "v26", "v27"}) {
    SCOPED_TRACE(leaf);
    const std::string path = std::string(QB_TEST_FIXTURES) + "/stdb/" + leaf + ".qb1";
    ToolRun r = qbtool("check " + path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ok\n");
    r = qbtool("dump " + path + " 3");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 00000001 72656301\n1 00000002 72656302\n2 00000003 72656303\n");
  }
}

// A batch runs each line as a command of its own, in order, and ends each
// output with its status; a failing or unknown command does not stop the
// ones after it, and a batch may not start another.
TEST(Qbtool, BatchRunsEachLineAsItsOwnCommand) {
  TestDir dir("qbtool_batch");
  const std::string db = dir.path("x.qb1");
  const std::string commands = dir.path("commands.txt");
  {
    std::ofstream f(commands, std::ios::binary);
    f << "new\t" << db << "\n"
      << "new\t" << db << "\r\n"
      << "\n"
      << "check\t" << db << "\n"
      << "frobnicate\n"
      << "batch\t" << commands << "\n"
      << "check\t" << dir.path("missing.qb1") << "\n"
      << "check\t" << db;  // the last line needs no line end
  }
  ToolRun r = qbtool("batch " + commands);
  EXPECT_EQ(r.status, 1) << "one command failed";
  const std::string missing = qbtool("check " + dir.path("missing.qb1")).out;
  EXPECT_FALSE(missing.empty());
  EXPECT_EQ(r.out, "\x1e" "0\n\x1e" "1\nok\n\x1e" "0\n\x1e" "2\n\x1e" "2\n" + missing + "\x1e" "1\nok\n\x1e" "0\n");

  // Standard error is split the same way, line for line.
  ToolRun errors = run_tool(std::string(QB_QBTOOL) + " batch " + commands + " 2>&1 >/dev/null");
  size_t ends = 0;
  for (size_t at = errors.out.find('\x1e'); at != std::string::npos; at = errors.out.find('\x1e', at + 1)) ++ends;
  EXPECT_EQ(ends, 7u) << errors.out;
  EXPECT_NE(errors.out.find("already exists"), std::string::npos) << errors.out;

  {
    std::ofstream f(commands, std::ios::binary);
    f << "check\t" << db << "\n";
  }
  r = qbtool("batch " + commands);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ok\n\x1e" "0\n");
  r = qbtool("batch " + dir.path("none.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace QB_FILE_NS
