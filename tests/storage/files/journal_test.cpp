// The rollback journal: its bytes, the order of writes and syncs in each
// setting, what an open does with a journal it finds, and a commit cut at
// every write call (the process stopping, the machine stopping, a torn
// write) that always leaves the file as it was before or after.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "host/services/upcalls.h"
#include "platform/fault_fs.h"
#include "storage/files/block_cache.h"
#include "storage/files/journal_format.h"
#include "storage/files/open_files.h"
#include "storage/files/update_bracket.h"
#include "storage_files.h"
#include "support/power_cut.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

constexpr BlockCacheKind kLeaf = BlockCacheKind::kLeaf;
constexpr uint32_t kBlockSize = 2048;

uint32_t block_at(uint32_t n) { return 512 + n * kBlockSize; }

// --- The bytes ---------------------------------------------------------------

// A journal of the records; in format 2 its header counts them all.
Bytes journal_bytes(JournalHeader h, const std::vector<std::pair<uint32_t, Bytes>>& records) {
  Bytes b(kJournalHeaderBytes);
  uint64_t chain = journal_records_sum_start(h.salt);
  uint32_t index = 0;
  for (const auto& [offset, data] : records) {
    uint8_t head[kJournalRecordHeadBytes];
    chain = journal_records_sum_step(
        chain, journal_record_head_encode(h, index++, offset, data.data(), static_cast<uint32_t>(data.size()), head));
    b.insert(b.end(), head, head + sizeof head);
    b.insert(b.end(), data.begin(), data.end());
  }
  if (h.format >= 2) {
    h.records = index;
    h.records_sum = chain;
  }
  journal_header_encode(h, b.data());
  return b;
}

// A journal header of an older writer (format 1).
JournalHeader old_format(uint32_t block_size, uint64_t length, uint32_t salt) {
  JournalHeader h{block_size, length, salt};
  h.format = kJournalOldFormat;
  return h;
}

// The header of a journal made for the database file `file` (its bytes).
JournalHeader header_for(const Bytes& file, uint32_t salt) {
  JournalHeader h{kBlockSize, file.size(), salt};
  h.identity = get_le64(file.data() + 504);
  return h;
}

JournalScan scan_bytes(const Bytes& b, std::vector<uint32_t>* offsets = nullptr) {
  return journal_scan(
      [&](uint64_t at, uint8_t* out, size_t n) {
        if (at + n > b.size()) return false;
        std::memcpy(out, b.data() + at, n);
        return true;
      },
      b.size(),
      [&](uint32_t offset, const uint8_t*, uint32_t) {
        if (offsets) offsets->push_back(offset);
        return true;
      });
}

// A journal of an older writer (no count) is read up to its first record
// that breaks an invariant.
TEST(JournalFormat, RecordsAreReadUpToTheFirstThatBreaksAnInvariant) {
  const JournalHeader h = old_format(kBlockSize, block_at(4), 0x1234567);
  const Bytes header_unit(512, 7), block(kBlockSize, 9);
  const Bytes sound = journal_bytes(h, {{0, header_unit}, {block_at(0), block}, {block_at(3), block}});
  std::vector<uint32_t> offsets;
  JournalScan scan = scan_bytes(sound, &offsets);
  ASSERT_TRUE(scan.header_sound);
  EXPECT_EQ(scan.header.block_size, kBlockSize);
  EXPECT_EQ(scan.header.database_length, block_at(4));
  EXPECT_EQ(scan.records, 3u);
  EXPECT_TRUE(scan.ended_cleanly);
  EXPECT_EQ(offsets, (std::vector<uint32_t>{0, block_at(0), block_at(3)}));

  struct Case {
    const char* what;
    Bytes bytes;
    bool header_sound;
    uint32_t records;
  };
  auto changed = [&](size_t at, uint8_t value) {
    Bytes b = sound;
    b[at] = value;
    return b;
  };
  const size_t second = kJournalHeaderBytes + kJournalRecordHeadBytes + 512;
  const std::vector<Case> cases = {
      {"header cut short", Bytes(sound.begin(), sound.begin() + 40), false, 0},
      {"header byte changed", changed(13, 0x10), false, 0},
      {"another magic", changed(0, 'X'), false, 0},
      {"last record torn", Bytes(sound.begin(), sound.end() - 100), true, 2},
      {"second record's data changed", changed(second + kJournalRecordHeadBytes + 5, 1), true, 1},
      {"second record off a unit's start", changed(second, 0x01), true, 1},
      {"a record past the old length", journal_bytes(h, {{block_at(4), block}}), true, 0},
      {"a block record of header length", journal_bytes(h, {{block_at(1), Bytes(512, 1)}}), true, 0},
      {"another salt's record", [&] {
         Bytes b = journal_bytes(h, {{0, header_unit}});
         const Bytes other = journal_bytes(old_format(kBlockSize, block_at(4), 99), {{block_at(0), block}});
         b.insert(b.end(), other.begin() + kJournalHeaderBytes, other.end());
         return b;
       }(), true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scan = scan_bytes(c.bytes);
    EXPECT_EQ(scan.header_sound, c.header_sound);
    EXPECT_EQ(scan.records, c.records);
    EXPECT_FALSE(scan.ended_cleanly);
  }
  // A record cut by the old end of the file is as long as the file was.
  const JournalHeader short_file = old_format(kBlockSize, block_at(1) + 100, 5);
  scan = scan_bytes(journal_bytes(short_file, {{block_at(1), Bytes(100, 3)}}));
  EXPECT_EQ(scan.records, 1u);
  EXPECT_TRUE(scan.ended_cleanly);
}

// A journal of this writer counts its synced records in its header: those
// are read only when every one of them is sound and their chain checksum
// matches; records past the count (written when the crash came) are not.
TEST(JournalFormat, CountedRecordsAreReadOnlyWhenAllOfThemAreWhole) {
  const JournalHeader h{kBlockSize, block_at(4), 0x1234567};
  const Bytes header_unit(512, 7), block(kBlockSize, 9);
  const Bytes sound = journal_bytes(h, {{0, header_unit}, {block_at(0), block}, {block_at(3), block}});
  const size_t second = kJournalHeaderBytes + kJournalRecordHeadBytes + 512;
  auto changed = [&](size_t at, uint8_t value) {
    Bytes b = sound;
    b[at] = value;
    return b;
  };
  // Two records counted, a third written after them.
  Bytes two_counted = sound;
  {
    Bytes first_two = journal_bytes(h, {{0, header_unit}, {block_at(0), block}});
    std::copy(first_two.begin(), first_two.begin() + kJournalHeaderBytes, two_counted.begin());
  }
  Bytes swapped = sound;  // the second and third records in each other's place
  {
    const size_t n = kJournalRecordHeadBytes + kBlockSize;
    std::swap_ranges(swapped.begin() + second, swapped.begin() + second + n, swapped.begin() + second + n);
  }
  struct Case {
    const char* what;
    Bytes bytes;
    JournalHeaderState state;
    bool whole;
    std::vector<uint32_t> handed_out;
  };
  const std::vector<Case> cases = {
      {"whole", sound, JournalHeaderState::kSound, true, {0, block_at(0), block_at(3)}},
      {"a record past the count", two_counted, JournalHeaderState::kSound, true, {0, block_at(0)}},
      {"a counted record cut short", Bytes(sound.begin(), sound.end() - 100), JournalHeaderState::kSound, false, {}},
      {"a byte of a counted record changed", changed(second + kJournalRecordHeadBytes + 5, 1),
       JournalHeaderState::kSound, false, {}},
      {"counted records out of order", swapped, JournalHeaderState::kSound, false, {}},
      {"no header yet", Bytes(), JournalHeaderState::kTorn, false, {}},
      {"a header cut short", Bytes(sound.begin(), sound.begin() + 40), JournalHeaderState::kTorn, false, {}},
      {"a header of zeros", Bytes(200, 0), JournalHeaderState::kTorn, false, {}},
      {"a header byte changed", changed(29, 0x10), JournalHeaderState::kDamaged, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> offsets;
    const JournalScan scan = scan_bytes(c.bytes, &offsets);
    EXPECT_EQ(scan.state, c.state);
    EXPECT_EQ(scan.counted_whole, c.whole);
    EXPECT_EQ(offsets, c.handed_out);
  }
}

TEST(JournalFormat, TheJournalIsAHiddenFileBesideItsDatabase) {
  EXPECT_EQ(journal_path("/data/Orders.qb1"), "/data/.Orders.qb1-journal");
  EXPECT_EQ(journal_path("Orders.qb1"), ".Orders.qb1-journal");
  EXPECT_EQ(journal_path("/Orders.qb1"), "/.Orders.qb1-journal");
}

// --- Files ------------------------------------------------------------------

class JournalTest : public ::testing::Test {
 protected:
  JournalTest() : dir_("journal") {
    old_box_ = set_error_box_hook([this](const std::string& text) { reports_.push_back(text); });
  }
  ~JournalTest() override {
    set_error_box_hook(old_box_);
    EXPECT_EQ(blockfile_update_depth(), 0u);
    EXPECT_EQ(blockfile_list(), nullptr) << "a test left a file open";
  }

  // A flushed database of `blocks` blocks, block n filled with n + 1.
  std::string make_file(const std::string& leaf, uint32_t blocks) {
    const std::string path = dir_.path(leaf);
    DatabaseFile* f = nullptr;
    EXPECT_FALSE(blockfile_open(&f, path.c_str(), kKindDatabase, kTypeUnknown, false, true));
    for (uint32_t n = 0; n < blocks; ++n) {
      CachedBlock* b = nullptr;
      EXPECT_FALSE(blockfile_new_block(f, kLeaf, &b, 0, kBlockSize));
      fill(b, static_cast<uint8_t>(n + 1));
      EXPECT_FALSE(blockfile_release_block(f, b, Err(), false));
    }
    EXPECT_FALSE(blockfile_flush(f, Err()));
    EXPECT_FALSE(blockfile_release(f, Err()));
    return path;
  }

  static void fill(CachedBlock* b, uint8_t value) {
    std::memset(b->data(), value, b->length);
    std::memset(b->data(), 0, 4);
  }

  // One bracket: blocks 1 and 3 changed, the last block (5) freed, three
  // blocks added, a slot's count changed.
  static Err change(DatabaseFile* f) {
    blockfile_begin_update();
    Err e;
    CachedBlock* b = nullptr;
    for (uint32_t n : {1u, 3u}) {
      if (!e) e = blockfile_get_for_update(f, kLeaf, &b, block_at(n));
      if (!e) fill(b, static_cast<uint8_t>(0xA0 + n));
    }
    if (!e) e = blockfile_free(f, block_at(5));
    for (int n = 0; n < 3 && !e; ++n) {
      e = blockfile_new_block(f, kLeaf, &b, 0, kBlockSize);
      if (!e) fill(b, static_cast<uint8_t>(0xB0 + n));
    }
    TableSlot* slot = nullptr;
    if (!e) e = blockfile_slot_for_update(f, 4, &slot);
    if (!e) slot->record_count = 77;
    return blockfile_end_update(e);
  }

  // One bracket that adds more blocks than the cache holds, so that it
  // writes them before it ends (block 1 changed too); ended with `error`.
  static constexpr int kAdded = 1500;
  static Err add_many(DatabaseFile* f, Err error = Err()) {
    blockfile_begin_update();
    Err e;
    CachedBlock* b = nullptr;
    if (!e) e = blockfile_get_for_update(f, kLeaf, &b, block_at(1));
    if (!e) fill(b, 0xD1);
    for (int n = 0; n < kAdded && !e; ++n) {
      e = blockfile_new_block(f, kLeaf, &b, 0, kBlockSize);
      if (!e) fill(b, static_cast<uint8_t>(n));
    }
    return blockfile_end_update(e ? e : error);
  }

  // The file as the header on the disc names it: header and used blocks.
  static Bytes used_part(const Bytes& file) {
    if (file.size() < 512) return file;
    const uint32_t end = get_le32(file.data() + 16);
    return Bytes(file.begin(), file.begin() + std::min<size_t>(end, file.size()));
  }

  // Makes the change to the file at `path` (through a counting file
  // system): how many writes it took, 0 when it failed.
  int writes_of_change(const std::string& path) {
    FaultFs counting;
    FileSystem* old = fs_install(&counting);
    DatabaseFile* f = open_shared(path);
    const int first_write = counting.calls(FsOp::kWrite);
    const bool changed = f && !change(f);
    const int writes = counting.calls(FsOp::kWrite) - first_write;
    if (f) release_file(f);
    fs_install(old);
    return changed ? writes : 0;
  }

  // A journal of another database, put beside the file at `path` (whose
  // bytes are `own`): a writable open is refused, saying why, both files
  // kept as they are; a read-only open reads the database.
  void expect_foreign(const std::string& path, const Bytes& own, const Bytes& journal) {
    write_file(journal_path(path), journal);
    DatabaseFile* f = nullptr;
    const Err e = blockfile_open(&f, path.c_str(), kKindAny, kFileTypeDatabase, false, true);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(std::string(e.token()), "JrnForgn");
    EXPECT_NE(std::string(e.text()).find("belongs to another database"), std::string::npos) << e.text();
    EXPECT_EQ(read_file(path), own);
    EXPECT_EQ(read_file(journal_path(path)), journal);
    f = open_shared(path, true);
    ASSERT_NE(f, nullptr);
    release_file(f);
  }

  bool journal_exists(const std::string& path) {
    FsStat st;
    return !fs_posix()->stat(journal_path(path), &st);
  }

  TestDir dir_;
  std::vector<std::string> reports_;
  ErrorBoxHook old_box_;
};


TEST_F(JournalTest, EachSettingSyncsAsItPromises) {
  struct Case {
    SyncSetting setting;
    int commit_syncs;     // of files, at the commit
    int journal_opens;    // journal files made
    int dir_syncs;        // of the folder
    int flush_syncs;      // at a flush after it
  };
  // Safe: whenever the database is overwritten the journal beside it is
  // durable (its records, then its header counting them, and its name),
  // and the commit syncs the file before the journal goes, and the folder
  // after it went.  Fast: nothing until a flush.
  for (const Case& c : {Case{SyncSetting::kSafe, 3, 1, 2, 0}, Case{SyncSetting::kFast, 0, 0, 0, 1}}) {
    const bool safe = c.setting == SyncSetting::kSafe;
    SCOPED_TRACE(safe ? "safe" : "fast");
    const std::string path = make_file(safe ? "safe.qb1" : "fast.qb1", 6);
    FaultFs counting;
    FileSystem* old = fs_install(&counting);
    DatabaseFile* f = open_shared(path);
    ASSERT_NE(f, nullptr);
    ASSERT_FALSE(blockfile_set_sync_setting(f, c.setting));
    const int syncs = counting.calls(FsOp::kSync), opens = counting.calls(FsOp::kOpen);
    ASSERT_FALSE(change(f));
    EXPECT_EQ(counting.calls(FsOp::kSync) - syncs, c.commit_syncs);
    EXPECT_EQ(counting.calls(FsOp::kSyncDir), c.dir_syncs);
    EXPECT_EQ(counting.calls(FsOp::kOpen) - opens, c.journal_opens);
    EXPECT_FALSE(journal_exists(path)) << "removed at the commit point";
    ASSERT_FALSE(blockfile_flush(f, Err()));
    EXPECT_EQ(counting.calls(FsOp::kSync) - syncs, c.commit_syncs + c.flush_syncs);
    release_file(f);
    fs_install(old);
  }
}

TEST_F(JournalTest, ACommitCutAtAnyWriteLeavesTheFileAsBeforeOrAfter) {
  const std::string master = make_file("master.qb1", 6);
  const Bytes before = read_file(master);
  // The file after the change, and how many writes the change makes.
  const std::string clean = dir_.path("clean.qb1");
  write_file(clean, before);
  const int writes = writes_of_change(clean);
  FileSystem* old = nullptr;
  DatabaseFile* f = nullptr;
  const Bytes after = used_part(read_file(clean));
  ASSERT_NE(after, used_part(before));
  ASSERT_GE(writes, 3);

  const std::string path = dir_.path("cut.qb1");
  for (int n = 0; n < writes; ++n) {
    for (size_t torn : {size_t{0}, size_t{700}}) {
      for (bool machine : {false, true}) {
        SCOPED_TRACE("write " + std::to_string(n) + " torn " + std::to_string(torn) +
                     (machine ? " machine stops" : " process stops"));
        reports_.clear();
        write_file(path, before);
        FaultFs fault;
        old = fs_install(&fault);
        f = open_shared(path);
        ASSERT_NE(f, nullptr);
        fault.stop_at_write(n, torn);
        EXPECT_TRUE(change(f).is_error());
        EXPECT_TRUE(fault.stopped());
        blockfile_release(f, Err()).ignore();  // every call fails now
        EXPECT_TRUE(fault.restart(machine));
        fs_install(old);

        f = open_shared(path);
        ASSERT_NE(f, nullptr);
        uint32_t free_blocks = 0;
        EXPECT_FALSE(blockfile_check_free_chain(f, &free_blocks));
        release_file(f);
        const Bytes now = used_part(read_file(path));
        EXPECT_TRUE(now == used_part(before) || now == after);
        EXPECT_FALSE(journal_exists(path));
        // Only a stop in the journal's own first write leaves it torn
        // (and the file untouched).
        if (n > 0) { EXPECT_TRUE(reports_.empty()) << reports_.front(); }
        if (!reports_.empty()) { EXPECT_EQ(now, used_part(before)); }
      }
    }
  }
}

TEST_F(JournalTest, AReadOnlyOpenRefusesAFileThatNeedsRecoveryAndAWritableOneRollsItBack) {
  const std::string path = make_file("hot.qb1", 6);
  const Bytes before = read_file(path);
  FaultFs fault;
  FileSystem* old = fs_install(&fault);
  DatabaseFile* f = open_shared(path);
  ASSERT_NE(f, nullptr);
  // The journal (its records, then its count) and the first run of blocks
  // reach the disc; the header does not.
  fault.stop_at_write(3);
  EXPECT_TRUE(change(f).is_error());
  blockfile_release(f, Err()).ignore();
  ASSERT_TRUE(fault.restart(false));
  fs_install(old);
  ASSERT_TRUE(journal_exists(path));
  ASSERT_NE(read_file(path), before);

  f = nullptr;
  Err e = blockfile_open(&f, path.c_str(), kKindAny, kFileTypeDatabase, true, true);
  EXPECT_STREQ(e.text(), "the database needs recovery; open it for writing");
  EXPECT_EQ(f, nullptr);
  ToolRun check = run_tool(std::string(QB_QBTOOL) + " check " + path + " 2>/dev/null");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "the database needs recovery; open it for writing\n");

  ToolRun recover = run_tool(std::string(QB_QBTOOL) + " recover " + path + " 2>/dev/null");
  EXPECT_EQ(recover.status, 0);
  EXPECT_EQ(recover.out, "rolled back 4 units\n") << "the header, blocks 1 and 3, and block 5 now free";
  EXPECT_FALSE(journal_exists(path));
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " recover " + path).out, "no journal\n");
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + path).out, "ok\n");
}

// A reader that meets another program's commit under way (its journal
// there, the file held for writing) waits for the commit to end and then
// reads the file as committed, instead of failing; a journal that nobody
// holds the file for (a writer that stopped) is refused at once, and a
// commit that does not end is refused after the last wait.  Nothing is
// written by the reader.
TEST_F(JournalTest, AReaderWaitsForACommitUnderWay) {
  const std::string path = make_file("busy.qb1", 6);
  const Bytes before = read_file(path);
  const Bytes hot = journal_bytes(header_for(before, 3), {{block_at(2), Bytes(kBlockSize, 0x5A)}});
  const struct {
    const char* what;
    bool writer;     // the file held for writing meanwhile
    int ends_after;  // the wait after which the commit ends (0: never)
    int waits;
    bool opens;
  } cases[] = {
      {"a commit under way", true, 2, 2, true},
      {"a writer that stopped", false, 0, 0, false},
      {"a commit that never ends", true, 0, kCommitWaitTries, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(journal_path(path), hot);
    std::unique_ptr<FsFile> writer;
    if (c.writer) {
      ASSERT_FALSE(fs_current()->open(path, FsOpenMode::kUpdate, &writer));
      ASSERT_FALSE(writer->lock(FsLock::kExclusive));
    }
    int waits = 0;
    const CommitWait old = blockfile_set_commit_wait([&](int attempt) {
      EXPECT_EQ(attempt, waits);
      if (++waits != c.ends_after) return;
      // The writer's commit ends: its journal goes, then its hold.
      fs_current()->remove(journal_path(path)).ignore();
      writer.reset();
    });
    DatabaseFile* f = nullptr;
    Err e = blockfile_open(&f, path.c_str(), kKindAny, kFileTypeDatabase, true, true);
    blockfile_set_commit_wait(old);
    EXPECT_EQ(waits, c.waits);
    if (c.opens) {
      EXPECT_FALSE(e) << e.text();
      ASSERT_NE(f, nullptr);
      EXPECT_FALSE(f->journal.recovery.found);
      release_file(f);
    } else {
      EXPECT_STREQ(e.text(), "the database needs recovery; open it for writing");
      EXPECT_EQ(f, nullptr);
    }
    writer.reset();
    fs_current()->remove(journal_path(path)).ignore();
    EXPECT_EQ(read_file(path), before);
  }
}

TEST_F(JournalTest, AJournalTornBeforeTheFileWasTouchedIsIgnored) {
  const std::string path = make_file("ignored.qb1", 6);
  const Bytes before = read_file(path);
  const Bytes block(kBlockSize, 0x5A);
  struct Case {
    const char* what;
    Bytes journal;
    bool reported;
  };
  const Bytes whole = journal_bytes(header_for(before, 3), {{block_at(2), block}});
  Bytes uncounted = whole;  // records written, the count not yet
  journal_header_encode(header_for(before, 3), uncounted.data());
  const std::vector<Case> cases = {
      {"empty", Bytes(), true},
      {"torn header", Bytes(whole.begin(), whole.begin() + 30), true},
      {"records not yet counted", uncounted, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports_.clear();
    write_file(journal_path(path), c.journal);
    // A read-only open reads the file as it is and leaves the journal.
    DatabaseFile* f = open_shared(path, true);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->journal.recovery.ignored);
    release_file(f);
    EXPECT_TRUE(journal_exists(path));
    // A writable open removes it.
    f = open_shared(path);
    ASSERT_NE(f, nullptr);
    release_file(f);
    EXPECT_FALSE(journal_exists(path));
    EXPECT_EQ(read_file(path), before);
    ASSERT_EQ(reports_.size(), c.reported ? 2u : 0u);
    if (c.reported) {
      EXPECT_NE(reports_[0].find("was torn before the change began; it was ignored"), std::string::npos)
          << reports_[0];
    }
  }
  // A sound journal is used, whatever is left past its counted records.
  Bytes hot = whole;
  hot.resize(hot.size() + 20, 0xEE);
  write_file(journal_path(path), hot);
  DatabaseFile* f = open_shared(path);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->journal.recovery.rolled_back);
  EXPECT_EQ(f->journal.recovery.records, 1u);
  release_file(f);
  Bytes expected = before;
  std::copy(block.begin(), block.end(), expected.begin() + block_at(2));
  EXPECT_EQ(read_file(path), expected);
}

// A journal left by a crash beside a file, and another sound database
// copied under the file's name (a restore, say): the journal is never
// applied to it.  A writable open is refused, saying why, and both files
// stay as they are; a read-only open reads the database.
TEST_F(JournalTest, AJournalOfAnotherDatabaseIsRefusedAndBothFilesKept) {
  const std::string path = make_file("own.qb1", 6);
  const std::string other = make_file("other.qb1", 6);
  const Bytes own_bytes = read_file(path), other_bytes = read_file(other);
  ASSERT_NE(get_le64(own_bytes.data() + 504), 0u) << "a new file has an identity";
  ASSERT_NE(get_le64(own_bytes.data() + 504), get_le64(other_bytes.data() + 504));
  JournalHeader small_blocks = header_for(own_bytes, 3);
  small_blocks.block_size = 1024;
  struct Case {
    const char* what;
    Bytes journal;
  };
  const std::vector<Case> cases = {
      {"the other file's", journal_bytes(header_for(other_bytes, 3), {{block_at(2), Bytes(kBlockSize, 0x5A)}})},
      {"an older writer's (no identity)",
       journal_bytes(old_format(kBlockSize, own_bytes.size(), 3), {{block_at(2), Bytes(kBlockSize, 0x5A)}})},
      {"another block size", journal_bytes(small_blocks, {{block_at(2), Bytes(1024, 0x5A)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_foreign(path, own_bytes, c.journal);
  }
  // The journal of the file itself is applied.
  write_file(journal_path(path), journal_bytes(header_for(own_bytes, 3), {{block_at(2), Bytes(kBlockSize, 0x5A)}}));
  DatabaseFile* f = open_shared(path);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->journal.recovery.rolled_back);
  release_file(f);
}

// A journal damaged after it was synced (cut short, a byte changed) may
// leave the file half written: no open uses the file, each says why, and
// the journal stays for whoever can put it right.
TEST_F(JournalTest, AJournalDamagedAfterItWasSyncedRefusesTheOpenAndStays) {
  const std::string path = make_file("damaged.qb1", 6);
  const Bytes before = read_file(path);
  const Bytes whole = journal_bytes(header_for(before, 3), {{0, Bytes(before.begin(), before.begin() + 512)},
                                                             {block_at(1), Bytes(kBlockSize, 0x11)},
                                                             {block_at(2), Bytes(kBlockSize, 0x22)}});
  auto changed = [&](size_t at) {
    Bytes b = whole;
    b[at] ^= 0x40;
    return b;
  };
  struct Case {
    const char* what;
    Bytes journal;
  };
  const std::vector<Case> cases = {
      {"cut short", Bytes(whole.begin(), whole.begin() + whole.size() / 2)},
      {"a byte of a record changed", changed(whole.size() - 7)},
      {"a byte of the header changed", changed(20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(journal_path(path), c.journal);
    for (bool read_only : {false, true}) {
      DatabaseFile* f = nullptr;
      const Err e = blockfile_open(&f, path.c_str(), kKindAny, kFileTypeDatabase, read_only, true);
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(std::string(e.token()), "JrnDmg");
      EXPECT_NE(std::string(e.text()).find("was damaged after it was written"), std::string::npos) << e.text();
    }
    const ToolRun check = run_tool(std::string(QB_QBTOOL) + " check " + path + " 2>&1");
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("was damaged after it was written"), std::string::npos) << check.out;
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(read_file(journal_path(path)), c.journal);
  }
}

TEST_F(JournalTest, ANewFileForgetsAJournalLeftBesideAnOlderOneOfItsName) {
  const std::string path = dir_.path("new.qb1");
  write_file(journal_path(path), journal_bytes(old_format(kBlockSize, 512 + 6 * kBlockSize, 3),
                                               {{block_at(0), Bytes(kBlockSize, 1)}}));
  create_database(path);
  EXPECT_FALSE(journal_exists(path));
  DatabaseFile* f = open_shared(path);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->journal.recovery.found);
  release_file(f);
}

TEST_F(JournalTest, AFileWhoseChangeCouldNotBeUndoneRefusesEverythingUntilItIsOpenedAgain) {
  const std::string path = make_file("stuck.qb1", 6);
  const Bytes before = read_file(path);
  FaultFs fault;
  FileSystem* old = fs_install(&fault);
  DatabaseFile* f = open_shared(path);
  ASSERT_NE(f, nullptr);
  blockfile_begin_update();
  CachedBlock* b = nullptr;
  ASSERT_FALSE(blockfile_get_for_update(f, kLeaf, &b, block_at(1)));
  fill(b, 0xC1);
  TableSlot* slot = nullptr;
  ASSERT_FALSE(blockfile_slot_for_update(f, 4, &slot));
  slot->record_count = 5;
  // The disc fills while the header is written: the journal (its header
  // and two records) and the block went, 100 bytes of the header go, and
  // nothing that would undo the block can be written.
  // (The journal's header is written twice: first, and counting the records.)
  fault.set_space_left(2 * kJournalHeaderBytes + 2 * kJournalRecordHeadBytes + 512 + kBlockSize + kBlockSize + 100);
  EXPECT_TRUE(blockfile_end_update(Err()).is_error());
  EXPECT_TRUE(f->flags & kFileNeedsRecovery);
  fault.clear_faults();
  for (uint32_t n : {1u, 2u})
    EXPECT_STREQ(blockfile_get_block(f, kLeaf, &b, block_at(n), kBlockSize).text(),
                 "the database needs recovery; open it for writing");
  EXPECT_TRUE(blockfile_flush(f, Err()).is_error());
  blockfile_release(f, Err()).ignore();
  fs_install(old);
  f = open_shared(path);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->journal.recovery.rolled_back);
  release_file(f);
  EXPECT_EQ(read_file(path), before);
}

TEST_F(JournalTest, ABracketThatAddsManyBlocksWritesThemAsItGoesAndStillCommitsWholeOrNotAtAll) {
  const std::string master = make_file("many.qb1", 6);
  const Bytes before = read_file(master);

  // Blocks past the end reach the file before the bracket ends.
  const std::string clean = dir_.path("many_clean.qb1");
  write_file(clean, before);
  FaultFs counting;
  FileSystem* old = fs_install(&counting);
  DatabaseFile* f = open_shared(clean);
  ASSERT_NE(f, nullptr);
  const int first_write = counting.calls(FsOp::kWrite);
  ASSERT_FALSE(add_many(f, Err()));
  const int writes = counting.calls(FsOp::kWrite) - first_write;
  release_file(f);
  fs_install(old);
  const Bytes after = used_part(read_file(clean));
  EXPECT_EQ(after.size(), block_at(6 + kAdded));

  // A bracket that rolls back after writing early leaves the file as it
  // was, and the blocks it added can be allocated again.
  write_file(clean, before);
  old = fs_install(&counting);
  f = open_shared(clean);
  ASSERT_NE(f, nullptr);
  const int written = counting.calls(FsOp::kWrite);
  EXPECT_TRUE(add_many(f, err_make(1, "ReadOnly")).is_error());
  EXPECT_GT(counting.calls(FsOp::kWrite), written) << "some blocks were written early";
  EXPECT_EQ(used_part(read_file(clean)), used_part(before));
  EXPECT_EQ(read_file(clean).size(), before.size()) << "and cut off again";
  ASSERT_FALSE(add_many(f, Err()));
  release_file(f);
  fs_install(old);
  EXPECT_EQ(used_part(read_file(clean)), after);

  // Cut anywhere, the file is as before or after.
  const std::string path = dir_.path("many_cut.qb1");
  for (int n = 0; n < writes; ++n) {
    for (bool machine : {false, true}) {
      SCOPED_TRACE("write " + std::to_string(n) + (machine ? " machine stops" : " process stops"));
      write_file(path, before);
      FaultFs fault;
      old = fs_install(&fault);
      f = open_shared(path);
      ASSERT_NE(f, nullptr);
      fault.stop_at_write(n, 1000);
      EXPECT_TRUE(add_many(f, Err()).is_error());
      blockfile_release(f, Err()).ignore();
      EXPECT_TRUE(fault.restart(machine));
      fs_install(old);
      f = open_shared(path);
      ASSERT_NE(f, nullptr);
      release_file(f);
      const Bytes now = used_part(read_file(path));
      EXPECT_TRUE(now == used_part(before) || now == after);
    }
  }
}

TEST_F(JournalTest, ARecoveryCutShortIsDoneAgainByTheNextOpen) {
  const std::string path = make_file("again.qb1", 6);
  const Bytes before = read_file(path);
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE("recovery write " + std::to_string(n));
    write_file(path, before);
    FaultFs fault;
    FileSystem* old = fs_install(&fault);
    DatabaseFile* f = open_shared(path);
    ASSERT_NE(f, nullptr);
    fault.stop_at_write(4);  // the journal, its count, the blocks, the free block; the header never
    EXPECT_TRUE(change(f).is_error());
    blockfile_release(f, Err()).ignore();
    ASSERT_TRUE(fault.restart(true));
    ASSERT_TRUE(journal_exists(path));
    // The recovery itself stops at its n-th write.
    fault.stop_at_write(n, 100);
    f = nullptr;
    EXPECT_TRUE(blockfile_open(&f, path.c_str(), kKindAny, kFileTypeDatabase, false, true).is_error());
    ASSERT_TRUE(fault.restart(true));
    fs_install(old);
    ASSERT_TRUE(journal_exists(path));
    f = open_shared(path);
    ASSERT_NE(f, nullptr);
    release_file(f);
    EXPECT_EQ(read_file(path), before);
  }
}

// --- Files made before identities ---------------------------------------------

// A file made by an older writer: its identity word is 0.
Bytes without_identity(Bytes file) {
  put_le64(file.data() + 504, 0);
  return file;
}

// A file without an identity is given one by its first change, in that
// change's commit: opening it, reading it and closing it writes nothing.
// From then on a journal of another database beside it is refused, and its
// own is applied.
TEST_F(JournalTest, AFileWithoutIdentityGetsOneAtItsFirstChange) {
  const std::string path = make_file("older.qb1", 6);
  const Bytes old_bytes = without_identity(read_file(path));
  write_file(path, old_bytes);

  DatabaseFile* f = open_shared(path);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->header.identity, 0u);
  CachedBlock* b = nullptr;
  ASSERT_FALSE(blockfile_get_block(f, kLeaf, &b, block_at(1), kBlockSize));
  ASSERT_FALSE(blockfile_release_block(f, b, Err(), false));
  ASSERT_FALSE(blockfile_flush(f, Err()));
  release_file(f);
  EXPECT_EQ(read_file(path), old_bytes) << "no change, nothing written";

  f = open_shared(path);
  ASSERT_NE(f, nullptr);
  ASSERT_FALSE(change(f));
  const uint64_t given = f->header.identity;
  release_file(f);
  EXPECT_NE(given, 0u);
  const Bytes now = read_file(path);
  EXPECT_EQ(get_le64(now.data() + 504), given) << "written in the header's reserved word";
  EXPECT_FALSE(journal_exists(path));

  // A second change keeps it.
  f = open_shared(path);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->header.identity, given);
  blockfile_begin_update();
  Err e = blockfile_get_for_update(f, kLeaf, &b, block_at(2));
  if (!e) fill(b, 0xC2);
  ASSERT_FALSE(blockfile_end_update(e));
  release_file(f);
  const Bytes own_bytes = read_file(path);
  EXPECT_EQ(get_le64(own_bytes.data() + 504), given);

  const std::string other = make_file("other.qb1", 6);
  const Bytes other_bytes = read_file(other);
  struct Case {
    const char* what;
    Bytes journal;
  };
  const std::vector<Case> foreign = {
      {"another database's", journal_bytes(header_for(other_bytes, 3), {{block_at(2), Bytes(kBlockSize, 0x5A)}})},
      {"another database's giving it its identity",
       journal_bytes(header_for(other_bytes, 3), {{0, without_identity(Bytes(other_bytes.begin(), other_bytes.begin() + 512))},
                                                  {block_at(2), Bytes(kBlockSize, 0x5A)}})},
      {"an older file's (no identity)",
       journal_bytes(header_for(old_bytes, 3), {{block_at(2), Bytes(kBlockSize, 0x5A)}})},
      {"an older writer's",
       journal_bytes(old_format(kBlockSize, own_bytes.size(), 3), {{block_at(2), Bytes(kBlockSize, 0x5A)}})},
  };
  for (const Case& c : foreign) {
    SCOPED_TRACE(c.what);
    expect_foreign(path, own_bytes, c.journal);
  }
  write_file(journal_path(path), journal_bytes(header_for(own_bytes, 3), {{block_at(2), Bytes(kBlockSize, 0x5A)}}));
  f = open_shared(path);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->journal.recovery.rolled_back);
  release_file(f);
}

// The commit that gives a file its identity writes a journal that already
// names it, while the header on the disc may not yet: that journal is
// still the file's.  A power cut at every sync of that first change (each
// way of losing what was not synced) leaves the file as before (no
// identity) or as after (an identity, the change made), and always opens.
TEST_F(JournalTest, APowerCutDuringTheChangeThatGivesTheIdentityLeavesTheFileAsBeforeOrAfter) {
  const std::string path = make_file("first.qb1", 6);
  const Bytes old_bytes = without_identity(read_file(path));
  struct Case {
    const char* what;
    Err (*change)(DatabaseFile*, Err);
  };
  const Case cases[] = {
      {"a small change", [](DatabaseFile* f, Err) { return change(f); }},
      {"a change that writes blocks before its commit", &JournalTest::add_many},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerCutWork work;
    work.reset = [&] {
      write_file(path, old_bytes);
      fs_posix()->remove(journal_path(path)).ignore();
    };
    work.run = [&](FaultFs* fs, bool* done) {
      FileSystem* previous = fs_install(fs);
      DatabaseFile* f = nullptr;
      Err e = blockfile_open(&f, path.c_str(), kKindAny, kFileTypeDatabase, false, true);
      if (!e) {
        e = c.change(f, Err());
        *done = !e && !fs->stopped();
        e = blockfile_release(f, e);
      }
      fs_install(previous);
      return e;
    };
    // The identity drawn differs from run to run: the state says whether
    // there is one, and holds the rest of the file.
    work.state = [&]() -> std::string {
      DatabaseFile* f = nullptr;
      const Err e = blockfile_open(&f, path.c_str(), kKindAny, kFileTypeDatabase, false, true);
      if (e) return "(unreadable) " + std::string(e.text());
      uint32_t free_blocks = 0;
      const Err checked = blockfile_check_free_chain(f, &free_blocks);
      const bool has_identity = f->header.identity != 0;
      blockfile_release(f, Err()).ignore();
      if (checked) return "(unreadable) " + std::string(checked.text());
      if (journal_exists(path)) return "(unreadable) the journal stayed";
      const Bytes now = without_identity(used_part(read_file(path)));
      return (has_identity ? "identity " : "none ") + std::string(now.begin(), now.end());
    };
    PowerCutFigures figures;
    power_cut_sweep(work, &figures);
    EXPECT_GT(figures.exact_old, 0) << figures.text();
    EXPECT_GT(figures.exact_new, 0) << figures.text();
  }
}

// A first change that fails at any of its writes (a full disc) is undone
// whole, the identity it drew with it: the file in memory and on the disc
// is as before, and the same change made again gives it one.
TEST_F(JournalTest, AFirstChangeThatFailsTakesTheIdentityBack) {
  const std::string path = make_file("refused.qb1", 6);
  const Bytes old_bytes = without_identity(read_file(path));
  write_file(path, old_bytes);
  const int writes = writes_of_change(path);
  ASSERT_GE(writes, 3);
  FileSystem* old = nullptr;
  DatabaseFile* f = nullptr;

  for (int n = 0; n < writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " fails");
    write_file(path, old_bytes);
    FaultFs fault;
    old = fs_install(&fault);
    f = open_shared(path);
    ASSERT_NE(f, nullptr);
    fault.fail_nth(FsOp::kWrite, n, ENOSPC);
    EXPECT_TRUE(change(f).is_error());
    EXPECT_EQ(f->header.identity, 0u);
    EXPECT_EQ(used_part(read_file(path)), used_part(old_bytes));
    fault.clear_faults();
    ASSERT_FALSE(change(f));
    const uint64_t given = f->header.identity;
    EXPECT_NE(given, 0u);
    release_file(f);
    fs_install(old);
    EXPECT_EQ(get_le64(read_file(path).data() + 504), given);
    EXPECT_FALSE(journal_exists(path));
    f = open_shared(path);
    ASSERT_NE(f, nullptr);
    uint32_t free_blocks = 0;
    EXPECT_FALSE(blockfile_check_free_chain(f, &free_blocks));
    release_file(f);
  }
}

}  // namespace QB_FILE_NS
