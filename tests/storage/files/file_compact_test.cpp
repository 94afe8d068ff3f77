// Compacting a database file: after many deletions the fresh file is
// smaller, checks clean and lists the same records; an open file's cursors
// keep their records; a write, sync or rename failing at any point leaves
// the old file byte for byte and nothing beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "cursor_support.h"
#include "handle_support.h"
#include "platform/fault_fs.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/files/file_compact.h"
#include "storage/files/journal.h"
#include "storage/files/journal_format.h"
#include "storage/tables/key_fields.h"
#include "storage/cursors/record_cursor.h"
#include "storage/files/update_bracket.h"
#include "support/power_cut.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

using cursortest::add_record;
using cursortest::list;

class FileCompactTest : public ::testing::Test {
 protected:
  FileCompactTest() : dir_("file_compact"), path_(dir_.path("stock.qb1")) {}
  ~FileCompactTest() override { EXPECT_EQ(blockfile_list(), nullptr) << "a test left a file open"; }

  // A database with `tables` tables Items1.. (Name, a Text key, and Count),
  // each given `records` records, then every record but each third
  // deleted from the first table.
  void build(int tables, int records, bool scrambled = false) {
    DatabaseHandle* h = open_handle(path_, kKindDatabase);
    ASSERT_NE(h, nullptr);
    if (scrambled) {
      ASSERT_FALSE(blockfile_set_scrambling(h->file, true));
    }
    for (int n = 1; n <= tables; ++n) {
      int32_t number = -1;
      const std::string name = "Items" + std::to_string(n);
      ASSERT_FALSE(cat_new_table(h->catalogue, name.c_str(), &number));
      TableDesc* t = cat_find_table(h->catalogue, number);
      cursortest::MemCatalogue::add(t, kTypeText, "Name", kFieldKey | kFieldStored | kFieldEditable);
      cursortest::MemCatalogue::add(t, kTypeInteger, "Count", kFieldStored | kFieldEditable);
      ASSERT_FALSE(table_reorder_fields(t));
      ASSERT_FALSE(catalogue_write_fields(h->catalogue, t, true, true));
    }
    ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
    for (int n = 1; n <= tables; ++n) {
      TableDesc* t = table(h, n);
      cursortest::Cursor c(t);
      blockfile_begin_update();
      for (int i = 0; i < records; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Part %05d of a long name", (i * 7919) % records);
        const std::string count = std::to_string(i);
        ASSERT_FALSE(add_record(c, {name, nullptr, count.c_str()}));
      }
      ASSERT_FALSE(blockfile_end_update(Err()));
    }
    {
      cursortest::Cursor c(table(h, 1));
      blockfile_begin_update();
      for (int32_t at = records - 1; at >= 0; --at) {
        if (at % 3 == 0) continue;
        int32_t position = at, count = 0;
        ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
        ASSERT_FALSE(cursor_delete(c, 0));
      }
      ASSERT_FALSE(blockfile_end_update(Err()));
    }
    save_and_close(h);
  }

  static TableDesc* table(DatabaseHandle* h, int n) {
    const std::string name = "Items" + std::to_string(n);
    const CatalogueItem* item = cat_find_item_by_name(h->catalogue, name.c_str());
    return item ? cat_find_table(h->catalogue, item->number) : nullptr;
  }
  ToolRun qbtool(const std::string& args) { return run_tool(std::string(QB_QBTOOL) + " " + args + " 2>/dev/null"); }
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    EXPECT_FALSE(fs_posix()->list_dir(dir_.root(), &names));
    return names;
  }

  TestDir dir_;
  std::string path_;
};

// A file's bytes as the tests compare them: a compacted file draws an
// identity of its own each time, so the identity is told only as the old
// file's, another (the compacted file's own) or none.
std::string file_state(const HandleBytes& bytes, uint64_t old_identity) {
  if (bytes.size() < 512) return std::string(bytes.begin(), bytes.end());
  const uint64_t identity = get_le64(bytes.data() + 504);
  HandleBytes rest = bytes;
  std::fill(rest.begin() + 504, rest.begin() + 512, 0);
  const char* which = identity == old_identity ? "old identity " : identity == 0 ? "no identity " : "own identity ";
  return which + std::string(rest.begin(), rest.end());
}

TEST_F(FileCompactTest, AFileWithManyDeletionsShrinksChecksCleanAndKeepsEveryRecord) {
  struct Case {
    const char* what;
    int tables;
    int records;
    bool scrambled;
  };
  // Thirty tables need a slot-index block beyond the header's slots.
  const Case cases[] = {{"one table", 1, 3000, false}, {"scrambled", 1, 3000, true}, {"thirty tables", 30, 120, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    build(k.tables, k.records, k.scrambled);
    const std::string before_records = qbtool("records " + path_ + " Items1").out;
    const std::string before_last = qbtool("records " + path_ + " Items" + std::to_string(k.tables)).out;
    const std::string before_info = qbtool("info " + path_).out;
    ASSERT_EQ(qbtool("check " + path_).out, "ok\n");
    const size_t old_size = read_bytes(path_).size();
    const std::vector<std::string> beside = folder();

    CompactReport report;
    Err e = dbfile_compact_path(path_.c_str(), &report);
    ASSERT_FALSE(e) << e.text();
    EXPECT_TRUE(report.replaced);
    EXPECT_EQ(report.old_bytes, old_size);
    EXPECT_EQ(report.new_bytes, read_bytes(path_).size());
    EXPECT_LT(read_bytes(path_).size(), old_size);
    EXPECT_GE(report.records, static_cast<uint64_t>(k.records / 3 + (k.tables - 1) * k.records));
    EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
    EXPECT_EQ(qbtool("records " + path_ + " Items1").out, before_records);
    EXPECT_EQ(qbtool("records " + path_ + " Items" + std::to_string(k.tables)).out, before_last);
    EXPECT_EQ(folder(), beside) << "nothing left beside the file";
    // The version (and its scrambling) and the slot count stay.
    const std::string after_info = qbtool("info " + path_).out;
    EXPECT_EQ(after_info.substr(0, after_info.find('\n')), before_info.substr(0, before_info.find('\n')));

    // The database goes on: a new record takes the next surrogate number.
    DatabaseHandle* h = open_handle(path_);
    ASSERT_NE(h, nullptr);
    {
      cursortest::Cursor c(table(h, 1));
      ASSERT_FALSE(add_record(c, {"Zed", nullptr, "1"}));
      EXPECT_EQ(list(c).back(), "Zed|" + std::to_string(k.records + 1) + "|1");
    }
    save_and_close(h);
    EXPECT_EQ(qbtool("check " + path_).out, "ok\n");

    // Compacting what is compact already gains nothing: the file stays.
    const HandleBytes compact = read_bytes(path_);
    ASSERT_FALSE(dbfile_compact_path(path_.c_str(), &report));
    EXPECT_FALSE(report.replaced);
    EXPECT_EQ(read_bytes(path_), compact);
    ASSERT_EQ(std::remove(path_.c_str()), 0);
  }
}

TEST_F(FileCompactTest, AnOpenFileIsCompactedUnderItsCursors) {
  build(1, 900, false);
  DatabaseHandle* h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  // A file whose stream was let go (as an idle database's is) opens it
  // again for the compaction.
  ASSERT_FALSE(dbhandle_close_stream(h));
  {
    cursortest::Cursor c(table(h, 1));
    const std::vector<std::string> all = list(c);
    ASSERT_EQ(all.size(), 300u);
    int32_t position = 120, count = 0;
    ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
    CompactReport report;
    Err e = dbfile_compact(h->file, &report);
    ASSERT_FALSE(e) << e.text();
    EXPECT_TRUE(report.replaced);
    EXPECT_GE(report.records, 300u);
    // The cursor stands where it stood and reads on.
    position = kMoveNext;
    ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
    EXPECT_EQ(position, 121);
    EXPECT_EQ(count, 300);
    EXPECT_EQ(list(c), all);
    // And the file takes changes.
    ASSERT_FALSE(add_record(c, {"Aardvark", nullptr, "5"}));
    EXPECT_EQ(list(c).front(), "Aardvark|901|5");
  }
  save_and_close(h);
  EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
  EXPECT_EQ(qbtool("records " + path_ + " Items1").out.substr(0, 22), "Name\tID\tCount\nAardvark");
}

TEST_F(FileCompactTest, AFailureAtAnyStepLeavesTheOldFileAndNothingBeside) {
  build(1, 1500, false);
  // The first open and close through a handle may still write to a file
  // the test just made: compare with the file as it is after one.
  close_handle(open_handle(path_));
  const HandleBytes old = read_bytes(path_);
  const std::vector<std::string> beside = folder();
  const std::string records = qbtool("records " + path_ + " Items1").out;

  // How many writes a compaction makes, and how long the new file is.
  int writes = 0;
  uint64_t new_size = 0;
  {
    FaultFs counting;
    FileSystem* previous = fs_install(&counting);
    const std::string copy = dir_.path("copy.qb1");
    write_bytes(copy, old);
    CompactReport report;
    Err e = dbfile_compact_path(copy.c_str(), &report);
    writes = counting.calls(FsOp::kWrite);
    new_size = report.new_bytes;
    fs_install(previous);
    ASSERT_FALSE(e) << e.text();
    ASSERT_TRUE(report.replaced);
    ASSERT_EQ(std::remove(copy.c_str()), 0);
  }
  ASSERT_GT(writes, 1);

  struct Fault {
    std::string what;
    FsOp op;
    int skip;
    int error;
    uint64_t space;  // bytes left on the disc; 0 for no limit
  };
  std::vector<Fault> faults;
  for (int k = 0; k < writes; ++k) faults.push_back({"write " + std::to_string(k), FsOp::kWrite, k, EIO, 0});
  for (uint64_t space : {uint64_t{1}, uint64_t{511}, uint64_t{600}, new_size / 2, new_size - 1})
    faults.push_back({"space " + std::to_string(space), FsOp::kCount, 0, 0, space});
  faults.push_back({"sync", FsOp::kSync, 0, EIO, 0});
  faults.push_back({"rename", FsOp::kRename, 0, EIO, 0});
  faults.push_back({"create", FsOp::kOpen, 0, ENOSPC, 0});
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    DatabaseHandle* h = open_handle(path_);
    ASSERT_NE(h, nullptr);
    FaultFs fault;
    FileSystem* previous = fs_install(&fault);
    if (f.space) fault.set_space_left(f.space);
    else fault.fail_nth(f.op, f.skip, f.error);
    CompactReport report;
    Err e = dbfile_compact(h->file, &report);
    fs_install(previous);
    EXPECT_TRUE(e) << "the failure is reported";
    EXPECT_FALSE(report.replaced);
    if (f.space) {
      EXPECT_STREQ(e.text(), "Disc full");
    }
    // The open file still reads its records.
    {
      cursortest::Cursor c(table(h, 1));
      EXPECT_EQ(list(c).size(), 500u);
    }
    close_handle(h);
    EXPECT_EQ(read_bytes(path_), old);
    EXPECT_EQ(folder(), beside);
  }
  EXPECT_EQ(qbtool("records " + path_ + " Items1").out, records);
  EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
}

// Reorganise stopped at any write, the process alone or the machine with
// it: the file opens afterwards as the old one or the compacted one, with
// every record, and checks clean.
TEST_F(FileCompactTest, AStopAtAnyWriteLeavesTheOldFileOrTheNewOne) {
  build(1, 1500, false);
  close_handle(open_handle(path_));
  const HandleBytes old_bytes = read_bytes(path_);
  const uint64_t old_identity = get_le64(old_bytes.data() + 504);
  const std::string old = file_state(old_bytes, old_identity);
  const std::string records = qbtool("records " + path_ + " Items1").out;
  int writes = 0;
  {
    FaultFs counting;
    FileSystem* previous = fs_install(&counting);
    CompactReport report;
    Err e = dbfile_compact_path(path_.c_str(), &report);
    writes = counting.calls(FsOp::kWrite);
    fs_install(previous);
    ASSERT_FALSE(e) << e.text();
  }
  const std::string compacted = file_state(read_bytes(path_), old_identity);
  ASSERT_NE(compacted, old);
  for (int k = 0; k < writes; ++k) {
    for (bool machine : {false, true}) {
      SCOPED_TRACE("write " + std::to_string(k) + (machine ? " machine stops" : " process stops"));
      write_bytes(path_, old_bytes);
      FaultFs fault;
      FileSystem* previous = fs_install(&fault);
      fault.stop_at_write(k, 100);
      CompactReport report;
      Err e = dbfile_compact_path(path_.c_str(), &report);
      EXPECT_TRUE(e) << "the stop is reported";
      EXPECT_TRUE(fault.restart(machine));
      fs_install(previous);
      const std::string now = file_state(read_bytes(path_), old_identity);
      EXPECT_TRUE(now == old || now == compacted);
      EXPECT_EQ(qbtool("records " + path_ + " Items1").out, records);
      EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
    }
  }
}

// Reorganise with the power cut at every sync boundary: the file is the
// old one or the compacted one, byte for byte, and checks clean; the
// compacted one whenever compacting had reported success.
TEST_F(FileCompactTest, APowerCutAtEverySyncLeavesTheOldFileOrTheNewOne) {
  build(1, 1500, false);
  close_handle(open_handle(path_));
  const HandleBytes old = read_bytes(path_);
  const uint64_t old_identity = get_le64(old.data() + 504);
  PowerCutWork work;
  work.reset = [&] { write_bytes(path_, old); };
  work.state = [&] {
    const ToolRun check = qbtool("check " + path_);
    if (check.out != "ok\n") return "(unreadable) " + check.out;
    return file_state(read_bytes(path_), old_identity);
  };
  work.run = [&](FaultFs* fs, bool* done) {
    FileSystem* previous = fs_install(fs);
    CompactReport report;
    const Err e = dbfile_compact_path(path_.c_str(), &report);
    fs_install(previous);
    *done = !e && report.replaced && !fs->stopped();
    return e;
  };
  PowerCutFigures figures;
  power_cut_sweep(work, &figures);
  std::printf("power cuts of compacting: %s\n", figures.text().c_str());
  EXPECT_GT(figures.exact_new, 0);
}

// A folder sync that fails while compacting (the last one follows the
// rename) is the compaction's error, which qbtool reports by its exit.
TEST_F(FileCompactTest, AFolderSyncThatFailsIsTheCompactionsError) {
  build(1, 1500, false);
  close_handle(open_handle(path_));
  const HandleBytes old = read_bytes(path_);
  FaultFs counting;
  FileSystem* previous = fs_install(&counting);
  CompactReport report;
  ASSERT_FALSE(dbfile_compact_path(path_.c_str(), &report));
  fs_install(previous);
  ASSERT_TRUE(report.replaced);
  const int syncs = counting.calls(FsOp::kSyncDir);
  ASSERT_GT(syncs, 0);
  for (int n = 0; n < syncs; ++n) {
    SCOPED_TRACE("folder sync " + std::to_string(n) + " of " + std::to_string(syncs));
    write_bytes(path_, old);
    FaultFs fault;
    fault.fail_nth(FsOp::kSyncDir, n, EIO);
    previous = fs_install(&fault);
    const Err e = dbfile_compact_path(path_.c_str(), &report);
    fs_install(previous);
    EXPECT_TRUE(e.is_error()) << "a failed folder sync reported as success";
    EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
  }
}

// Reorganise of an open file (a change of its own committed but not yet
// flushed) with every call it makes to the file system failing in turn, a
// write as a full disc too: afterwards the file is the old one or the
// reorganised one, checks clean and holds every record, nothing is left
// beside it, and an open record that kept the old file reads on.
TEST_F(FileCompactTest, AnyCallFailingLeavesTheOldFileOrTheNewOneWithEveryRecord) {
  build(1, 1200, false);
  close_handle(open_handle(path_));
  const HandleBytes base = read_bytes(path_);
  const std::vector<std::string> beside = folder();
  // Opens the file through `fs` and adds a record (committed, not flushed).
  auto open_changed = [&](FileSystem* fs) {
    FileSystem* previous = fs_install(fs);
    DatabaseHandle* h = open_handle(path_);
    if (h) {
      cursortest::Cursor c(table(h, 1));
      EXPECT_FALSE(add_record(c, {"Added", nullptr, "7"}));
    }
    fs_install(previous);
    return h;
  };

  // The calls a compaction makes, and the file before and after it.
  write_bytes(path_, base);
  FaultFs counting;
  DatabaseHandle* h = open_changed(&counting);
  ASSERT_NE(h, nullptr);
  int calls_before[static_cast<int>(FsOp::kCount)];
  for (int op = 0; op < static_cast<int>(FsOp::kCount); ++op) calls_before[op] = counting.calls(FsOp(op));
  FileSystem* previous = fs_install(&counting);
  CompactReport report;
  Err e = dbfile_compact(h->file, &report);
  fs_install(previous);
  ASSERT_FALSE(e) << e.text();
  ASSERT_TRUE(report.replaced);
  close_handle(h);
  const uint64_t old_identity = get_le64(base.data() + 504);
  const std::string compacted = file_state(read_bytes(path_), old_identity);
  const std::string records = qbtool("records " + path_ + " Items1").out;
  ASSERT_NE(records.find("Added"), std::string::npos);
  std::vector<std::string> old_list;
  {
    write_bytes(path_, base);
    DatabaseHandle* again = open_changed(fs_posix());
    ASSERT_NE(again, nullptr);
    {
      cursortest::Cursor c(table(again, 1));
      old_list = list(c);
    }
    save_and_close(again);
  }
  const std::string old = file_state(read_bytes(path_), old_identity);

  struct Fault {
    FsOp op;
    int skip;
    int error;
  };
  std::vector<Fault> faults;
  for (int op = 0; op < static_cast<int>(FsOp::kCount); ++op) {
    const int n = counting.calls(FsOp(op)) - calls_before[op];
    for (int k = 0; k < n; ++k) {
      faults.push_back({FsOp(op), k, EIO});
      if (FsOp(op) == FsOp::kWrite) faults.push_back({FsOp(op), k, ENOSPC});
    }
  }
  ASSERT_GT(faults.size(), 10u);
  for (const Fault& f : faults) {
    SCOPED_TRACE("call " + std::to_string(f.skip) + " of kind " + std::to_string(static_cast<int>(f.op)) +
                 (f.error == ENOSPC ? " full disc" : " I/O error"));
    write_bytes(path_, base);
    FaultFs fault;
    h = open_changed(&fault);
    ASSERT_NE(h, nullptr);
    fault.fail_nth(f.op, f.skip, f.error);
    previous = fs_install(&fault);
    e = dbfile_compact(h->file, &report);
    fault.clear_faults();
    if (!e) {
      EXPECT_TRUE(report.replaced);
    } else if (!report.replaced) {
      // The old file stays, and the open record reads on from it.
      cursortest::Cursor c(table(h, 1));
      EXPECT_EQ(list(c), old_list);
    }
    dbfile_close(h, Err()).ignore();
    fs_install(previous);
    const std::string now = file_state(read_bytes(path_), old_identity);
    if (report.replaced) EXPECT_TRUE(now == compacted) << "replaced by something else: " << (e ? e.text() : "");
    else EXPECT_TRUE(now == old) << "changed without being replaced: " << (e ? e.text() : "");
    EXPECT_EQ(qbtool("records " + path_ + " Items1").out, records);
    EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
    EXPECT_EQ(folder(), beside);
  }

  // Stopped at each of its writes, the process alone or the machine with
  // it, the write torn: the file opens again as the old one or the new one.
  const int writes = counting.calls(FsOp::kWrite) - calls_before[static_cast<int>(FsOp::kWrite)];
  for (int k = 0; k < writes; ++k) {
    for (bool machine : {false, true}) {
      SCOPED_TRACE("write " + std::to_string(k) + (machine ? " machine stops" : " process stops"));
      write_bytes(path_, base);
      FaultFs fault;
      h = open_changed(&fault);
      ASSERT_NE(h, nullptr);
      fault.stop_at_write(k, 100);
      previous = fs_install(&fault);
      EXPECT_TRUE(dbfile_compact(h->file, &report)) << "the stop is reported";
      EXPECT_TRUE(fault.stopped());
      EXPECT_TRUE(fault.restart(machine));
      dbfile_close(h, Err()).ignore();
      fs_install(previous);
      const std::string now = file_state(read_bytes(path_), old_identity);
      EXPECT_TRUE(now == old || now == compacted);
      EXPECT_EQ(qbtool("records " + path_ + " Items1").out, records);
      EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
    }
  }
}

TEST_F(FileCompactTest, ARefusedCompactionChangesNothing) {
  build(1, 30, false);
  close_handle(open_handle(path_));
  const HandleBytes old = read_bytes(path_);
  DatabaseHandle* h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  CompactReport report;
  blockfile_begin_update();
  EXPECT_STREQ(dbfile_compact(h->file, &report).text(),
               "The file cannot be reorganised while a change to it is in progress");
  ASSERT_FALSE(blockfile_end_update(Err()));
  close_handle(h);
  DatabaseFile* f = nullptr;
  ASSERT_FALSE(blockfile_open(&f, path_.c_str(), kKindAny, 0xC27, true, true));
  EXPECT_STREQ(dbfile_compact(f, &report).text(), "Sorry, this file is read-only");
  ASSERT_FALSE(blockfile_release(f, Err()));
  EXPECT_EQ(read_bytes(path_), old);
}

// The compacted file replaces the old one with the old one's permission
// bits, and one that cannot be given them replaces nothing.
TEST_F(FileCompactTest, ACompactedFileKeepsItsPermissionBits) {
  build(1, 300, false);
  close_handle(open_handle(path_));
  const HandleBytes old = read_bytes(path_);
  const std::string copy = dir_.path("copy.qb1");
  write_bytes(copy, old);
  const auto mode = [](const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
  };

  ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
  const std::vector<std::string> beside = folder();
  FaultFs fault;
  FileSystem* previous = fs_install(&fault);
  fault.fail_always(FsOp::kSetPermissions, EPERM);
  CompactReport report;
  EXPECT_TRUE(dbfile_compact_path(path_.c_str(), &report));
  fs_install(previous);
  EXPECT_FALSE(report.replaced);
  EXPECT_EQ(read_bytes(path_), old);
  EXPECT_EQ(mode(path_), 0600u);
  EXPECT_EQ(folder(), beside);

  Err e = dbfile_compact_path(path_.c_str(), &report);
  ASSERT_FALSE(e) << e.text();
  EXPECT_TRUE(report.replaced);
  EXPECT_EQ(mode(path_), 0600u);

  ASSERT_EQ(::chmod(copy.c_str(), 0640), 0);
  EXPECT_EQ(qbtool("compact " + copy).status, 0);
  EXPECT_LT(read_bytes(copy).size(), old.size());
  EXPECT_EQ(mode(copy), 0640u);
  EXPECT_EQ(qbtool("check " + copy).out, "ok\n");
}

// A compacted file is a file of its own: it gets an identity that neither
// the old file nor a file without one (an older writer's, 0) had, so that
// a journal made for the old file's blocks, left beside the compacted one,
// is refused as another database's instead of being written over it.
TEST_F(FileCompactTest, ACompactedFileHasAnIdentityOfItsOwn) {
  const auto identity = [](const HandleBytes& b) { return get_le64(b.data() + 504); };
  for (const bool older_writer : {false, true}) {
    SCOPED_TRACE(older_writer ? "a file without an identity" : "a file with one");
    build(1, 900, false);
    close_handle(open_handle(path_));
    HandleBytes old = read_bytes(path_);
    if (older_writer) {
      std::fill(old.begin() + 504, old.begin() + 512, 0);
      write_bytes(path_, old);
    } else {
      ASSERT_NE(identity(old), 0u);
    }
    const std::string records = qbtool("records " + path_ + " Items1").out;

    CompactReport report;
    ASSERT_FALSE(dbfile_compact_path(path_.c_str(), &report));
    ASSERT_TRUE(report.replaced);
    const HandleBytes compacted = read_bytes(path_);
    EXPECT_NE(identity(compacted), 0u);
    EXPECT_NE(identity(compacted), identity(old));

    // What a crash in a change of the old file would have left: a journal
    // naming the old file, with the old bytes of its first blocks.
    if (!older_writer) {
      JournalHeader h{2048, old.size(), 7};
      h.identity = identity(old);
      HandleBytes journal(kJournalHeaderBytes);
      uint64_t chain = journal_records_sum_start(h.salt);
      const uint32_t offsets[] = {0, 512, 512 + 2048};
      for (uint32_t index = 0; index < 3; ++index) {
        const uint32_t at = offsets[index], length = index == 0 ? 512 : 2048;
        uint8_t head[kJournalRecordHeadBytes];
        chain = journal_records_sum_step(
            chain, journal_record_head_encode(h, index, at, old.data() + at, length, head));
        journal.insert(journal.end(), head, head + sizeof head);
        journal.insert(journal.end(), old.begin() + at, old.begin() + at + length);
      }
      h.records = 3;
      h.records_sum = chain;
      journal_header_encode(h, journal.data());
      write_bytes(journal_path(path_), journal);
      DatabaseFile* f = nullptr;
      const Err e = blockfile_open(&f, path_.c_str(), kKindAny, kFileTypeDatabase, false, true);
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(std::string(e.token()), "JrnForgn") << e.text();
      EXPECT_EQ(read_bytes(path_), compacted) << "the journal was not applied";
      ASSERT_EQ(std::remove(journal_path(path_).c_str()), 0);
    }
    EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
    EXPECT_EQ(qbtool("records " + path_ + " Items1").out, records);
    ASSERT_EQ(std::remove(path_.c_str()), 0);
  }
}

TEST_F(FileCompactTest, TheToolCompactsAndSaysWhatItDid) {
  build(1, 600, false);
  const std::string records = qbtool("records " + path_ + " Items1").out;
  const size_t old_size = read_bytes(path_).size();
  ToolRun r = qbtool("compact " + path_);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "compacted " + std::to_string(old_size) + " -> " + std::to_string(read_bytes(path_).size()) +
                       " bytes\n");
  EXPECT_EQ(qbtool("check " + path_).out, "ok\n");
  EXPECT_EQ(qbtool("records " + path_ + " Items1").out, records);
  r = qbtool("compact " + path_);
  EXPECT_EQ(r.out, "nothing to gain (" + std::to_string(read_bytes(path_).size()) + " bytes)\n");
  r = qbtool("compact " + dir_.path("missing.qb1"));
  EXPECT_EQ(r.status, 1);
}

}  // namespace QB_FILE_NS
