// Damaged database files, each made here by damaging a fresh file at a
// stated offset (a flipped word, a truncation, a block spliced over
// another): `qbtool check` names the damage and refuses the file, and the
// program's own open of it (open, load the catalogue, read every record,
// add one, close) either refuses it or fails in the program's own words,
// never crashes, reads outside a buffer or walks without end.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "cursor_support.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

namespace {

using Bytes = std::vector<uint8_t>;

ToolRun qbtool(const std::string& args) { return run_tool(std::string(QB_QBTOOL) + " " + args + " 2>/dev/null"); }

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}

void put32(Bytes& b, size_t at, uint32_t word) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(word >> (8 * i));
}

// The program's own use of a file: opened for writing, its catalogue
// loaded, every record of every table read and one added, then closed.
// The first error's text, or "" when all of it went through.
std::string use_as_program(const std::string& path) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open_ex(&h, path.c_str(), kKindAny, kKindDatabase, false, true);
  if (e) return e.text();
  e = dbfile_ensure_loaded(h, true);
  for (TableDesc* t = e ? nullptr : cat_next_real_table(h->catalogue, nullptr); t && !e;
       t = cat_next_real_table(h->catalogue, t)) {
    if (t->table_number < static_cast<int32_t>(kFirstUserTable)) continue;
    RecordCursor* c = nullptr;
    if ((e = cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c))) break;
    int32_t position = kMoveFirst, count = 0;
    for (int guard = 0; !e && guard < 100000; ++guard) {
      if ((e = cursor_locate(c, &position, &count, nullptr)) || position == kPositionNone) break;
      position = kMoveNext;
    }
    if (!e) e = cursortest::add_record(c, {nullptr, "Bath", "4"});
    e = cursor_close(c, std::move(e));
  }
  std::string text = e ? e.text() : "";
  e = dbfile_close(h, Err());
  if (text.empty() && e) text = e.text();
  EXPECT_EQ(blockfile_list(), nullptr) << "nothing stays open";
  return text;
}

const char kCorrupt[] =
    "Sorry, this database appears to be corrupt. Please keep a copy of the file as it is and ask your system "
    "administrator for help.";

struct Damage {
  const char* name;
  bool small_blocks;  // damages the version 26 file of 64-byte blocks, else the imported one
  void (*apply)(Bytes&);
  const char* check;  // qbtool check's line ("%s" for the file's path)
  const char* open;   // the program's first error ("" when it goes through)
};

// The imported file: version 21, 2048-byte blocks from offset 512, one
// shared surrogate counter at 40, 16-byte slots at 64; the towns table is
// table 3 (fields ID, Name, Size), its one leaf block 2; blocks 0, 1 and 3
// hold the catalogue tables 1, 0 and 2.
constexpr size_t kBlock = 2048;
constexpr size_t block_at(size_t n) { return 512 + kBlock * n; }

const Damage kDamages[] = {
    {"magic flipped", false, [](Bytes& b) { b[3] ^= 0x01; }, "Invalid database file '%s'",
     "Invalid database file '%s'"},
    {"leaf fill reserve the block size", false, [](Bytes& b) { put32(b, 24, 2048); },
     "header: leaf fill reserve 2048 not below the block size", ""},
    {"slot flags undefined", false, [](Bytes& b) { put32(b, 64 + 16 * 3 + 8, 0x81); },
     "table 3: slot flags 0x81 the format does not define", ""},
    {"surrogate counter below the records", false, [](Bytes& b) { put32(b, 40, 2); },
     "table 3 (towns): record identifier 3 above the table's counter 2", "Duplicate value in unique field: '3'"},
    {"empty slot with leaves", false, [](Bytes& b) { put32(b, 64 + 16 * 9, 0x0003FFFF); },
     "table 9: empty tree with leaves or records in its slot (%c)", ""},
    {"cut inside the header", false, [](Bytes& b) { b.resize(300); }, "Invalid database file '%s'",
     "Invalid database file '%s'"},
    {"cut after the header", false, [](Bytes& b) { b.resize(512); }, "Invalid database file '%s'",
     "Invalid database file '%s'"},
    {"cut inside the last block", false, [](Bytes& b) { b.resize(b.size() - 1000); },
     "Invalid database file '%s'", "Invalid database file '%s'"},
    {"records' leaf spliced over a catalogue block", false,
     [](Bytes& b) { std::memcpy(b.data() + block_at(0), b.data() + block_at(2), kBlock); },
     "Invalid database file '%s'", "Invalid database file '%s'"},
    {"catalogue block spliced over the records' leaf", false,
     [](Bytes& b) { std::memcpy(b.data() + block_at(2), b.data() + block_at(1), kBlock); },
     "table 3 block 2: record count of the slot (%c)", "%c"},
    // Hull's entry lies at 2000 in the leaf: a header word, its identifier,
    // then its Name as a length and bytes.
    {"record's text longer than the record", false, [](Bytes& b) { b[block_at(2) + 2008] = 0x24; },
     "table 3 (towns) record 3: %c", "%c"},
    {"identifier out of key order", false, [](Bytes& b) { b[block_at(2) + 2004] = 0x01; },
     "table 3 (towns) block 2: keys out of order in a leaf (%c)", ""},
    {"entry header flag bit the format leaves 0", false, [](Bytes& b) { b[block_at(2) + 2000] |= 0x20; },
     "table 3 block 2: entry header flags the format does not define (%c)", ""},
    {"reserved header word set", false, [](Bytes& b) { put32(b, 60, 1); }, "header: reserved byte 60 not 0", ""},
    {"reserved header word's last byte set", false, [](Bytes& b) { b[63] = 0x80; }, "header: reserved byte 63 not 0", ""},
    {"slot-index block's reserved word set", true, [](Bytes& b) { put32(b, 512 + 4, 5); },
     "slot-index block 0: reserved word not 0", ""},
    {"free block without its length", true, [](Bytes& b) { b[512 + 2 * 64 + 10] = 0x41; },
     "free block 2: length 65, not the block size", ""},
    {"free block linked to itself", true,
     [](Bytes& b) {
       b[512 + 2 * 64 + 12] = 0x80;
       b[512 + 2 * 64 + 13] = 0x02;
     },
     "Invalid database file '%s'", "Invalid database file '%s'"},
};

std::string filled(const char* pattern, const std::string& path) {
  std::string s = pattern;
  for (size_t at; (at = s.find("%s")) != std::string::npos;) s.replace(at, 2, path);
  for (size_t at; (at = s.find("%c")) != std::string::npos;) s.replace(at, 2, kCorrupt);
  return s;
}

}  // namespace

TEST(DamagedFiles, CheckNamesEachAndOpeningNeverCrashes) {
  TestDir dir("damaged_files");
  const std::string csv = dir.path("towns.csv"), good = dir.path("towns.qb1");
  std::ofstream(csv, std::ios::binary) << "Name,Size\nLeeds,1\nYork,2\nHull,3\n";
  ASSERT_EQ(qbtool("import " + csv + " " + good).out, "3 records, 2 fields\n");
  ASSERT_EQ(qbtool("check " + good).out, "ok\n");
  const Bytes imported = read_file(good);
  ASSERT_EQ(imported.size(), block_at(4));
  const std::string v26 = std::string(QB_TEST_FIXTURES) + "/stdb/v26.qb1";
  ASSERT_EQ(qbtool("check " + v26).out, "ok\n");
  const Bytes small = read_file(v26);

  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    const std::string bad = dir.path("bad.qb1");
    Bytes b = d.small_blocks ? small : imported;
    d.apply(b);
    write_file(bad, b);
    const ToolRun r = qbtool("check " + bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, filled(d.check, bad) + "\n");
    EXPECT_EQ(use_as_program(bad), filled(d.open, bad));
  }
}

}  // namespace QB_FILE_NS
