// An import into a new database, and a merge of a file's records into a
// table of an existing one, are all or nothing.  It runs through the
// fault-injecting file system, which stops it at every write call (the
// process alone, the machine with it, the last write torn) or makes that
// write fail as a full disc or an I/O error does.  After each, the target
// name holds nothing, or a database that passes `qbtool check` with every
// record of the file; an import that reported an error leaves nothing
// there and nothing beside it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/services/upcalls.h"
#include "platform/fault_fs.h"
#include "storage/files/journal.h"
#include "storage/files/update_bracket.h"
#include "support/power_cut.h"
#include "support/tool_run.h"
#include "transfer/import_database.h"
#include "transfer/merge_files.h"
#include "transfer/record_merge.h"
#include "transfer_support.h"

namespace QB_FILE_NS {

using namespace transfertest;

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The names in the folder, but the given ones.
std::vector<std::string> others_in(const std::string& dir, const std::vector<std::string>& known) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    bool is_known = false;
    for (const std::string& k : known) is_known = is_known || k == name;
    if (!is_known) names.push_back(name);
  }
  return names;
}

class ImportCrash : public ::testing::Test {
 protected:
  ImportCrash() : dir_("import_crash") { old_box_ = set_error_box_hook([](const std::string&) {}); }
  ~ImportCrash() override {
    set_error_box_hook(old_box_);
    EXPECT_EQ(blockfile_update_depth(), 0u);
    EXPECT_EQ(blockfile_list(), nullptr) << "a test left a file open";
  }

  // The records of the database at `db` as qbtool prints them, after an
  // open that rolls back what a stopped process left.
  std::string records_of(const std::string& db) {
    DatabaseHandle* h = nullptr;
    if (Err e = dbfile_open(&h, db.c_str(), kKindAny)) return std::string("(open) ") + e.text();
    dbfile_close(h, Err()).ignore();
    const ToolRun check = run_tool(std::string(QB_QBTOOL) + " check " + db + " 2>&1");
    EXPECT_EQ(check.out, "ok\n");
    return run_tool(std::string(QB_QBTOOL) + " records " + db + " towns 2>&1").out;
  }

  // Takes away what a run left in the folder but the source.
  void clear(const std::string& keep) {
    for (const std::string& name : others_in(dir_.path(""), {keep, "profile.ini"}))
      std::filesystem::remove(dir_.path(name.c_str()));
  }

  TestDir dir_;
  ErrorBoxHook old_box_;
};

TEST_F(ImportCrash, EveryCutLeavesNoDatabaseOrAWholeOne) {
  ProfileScope profile(dir_, true);
  const std::string csv = dir_.path("towns.csv");
  std::string text = "Name,Size,Note\n";
  for (int k = 0; k < 600; ++k)
    text += "Town " + std::to_string(k) + "," + std::to_string(k * 7) + ",a note long enough to fill blocks\n";
  write_file(csv, text);
  const std::string db = dir_.path("towns.qb1");

  FaultFs counting;
  FileSystem* old = fs_install(&counting);
  ImportCounts counts;
  Err e = import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), &counts);
  fs_install(old);
  ASSERT_FALSE(e) << e.text();
  ASSERT_EQ(counts.records, 600);
  const int writes = counting.calls(FsOp::kWrite);
  ASSERT_GT(writes, 2);
  const std::string whole = records_of(db);
  ASSERT_NE(whole.find("600\tTown 599\t4193"), std::string::npos) << whole.substr(0, 200);

  for (int n = 0; n < writes; ++n) {
    enum Kind { kProcess, kMachine, kTorn, kFull, kFailed };
    for (Kind kind : {kProcess, kMachine, kTorn, kFull, kFailed}) {
      static const char* const kNames[] = {"process stops", "machine stops", "torn write", "full disc", "I/O error"};
      SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + ": " + kNames[kind]);
      clear("towns.csv");
      FaultFs fault;
      if (kind == kFull) fault.fail_nth(FsOp::kWrite, n, ENOSPC);
      else if (kind == kFailed) fault.fail_nth(FsOp::kWrite, n, EIO);
      else fault.stop_at_write(n, kind == kTorn ? 300 : 0);
      old = fs_install(&fault);
      const Err ran = import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), nullptr);
      fs_install(old);
      if (kind == kFull || kind == kFailed) {
        EXPECT_TRUE(ran.is_error()) << "a failed write reported as success";
        if (ran.is_error()) {
          EXPECT_FALSE(exists(db)) << "a failed import left a database: " << ran.text();
          EXPECT_EQ(others_in(dir_.path(""), {"towns.csv", "profile.ini"}), std::vector<std::string>{});
        }
      } else {
        ASSERT_TRUE(fault.stopped());
        EXPECT_TRUE(fault.restart(kind == kMachine));
      }
      if (exists(db)) { EXPECT_EQ(records_of(db), whole); }
    }
  }
}

// A text file's records merged into a table of an existing database (what
// an import into an open database window does), stopped at a spread of its
// write calls: the database reopened holds its records as before the merge
// or as after it, and a merge that reported an error leaves them as before.
TEST_F(ImportCrash, AMergeIntoAnExistingDatabaseIsAllOrNothing) {
  ProfileScope profile(dir_, true);
  const std::string csv = dir_.path("towns.csv");
  std::string text = "Name,Size,Note\n";
  for (int k = 0; k < 500; ++k)
    text += "Town " + std::to_string(k) + "," + std::to_string(k * 7) + ",a note long enough to fill blocks\n";
  write_file(csv, text);
  const std::string db = dir_.path("towns.qb1");
  ASSERT_FALSE(import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), nullptr));
  const std::string base = read_file(db);
  const std::string before = records_of(db);
  int32_t item = -1;
  {
    DatabaseHandle* h = nullptr;
    ASSERT_FALSE(dbfile_open(&h, db.c_str(), kKindAny));
    item = tabledesc_number(first_table(h));
    ASSERT_FALSE(dbfile_close(h, Err()));
  }
  auto merge = [&](FaultFs* fs) {
    FileSystem* old = fs_install(fs);
    Err e = merge_files_ex(csv.c_str(), nullptr, 3, kFileCsv, db.c_str(), 0xC27, item, kMergeNoWindows);
    fs_install(old);
    return e;
  };
  auto reset = [&] {
    clear("towns.csv");
    write_file(db, base);
  };

  reset();
  FaultFs counting;
  Err e = merge(&counting);
  ASSERT_FALSE(e) << e.text();
  const std::string after = records_of(db);
  ASSERT_NE(after, before);
  const int writes = counting.calls(FsOp::kWrite);
  ASSERT_GT(writes, 2);
  const int step = writes > 100 ? writes / 100 : 1;
  for (int n = 0; n < writes; n += step) {
    enum Kind { kProcess, kMachine, kTorn, kFull, kFailed };
    for (Kind kind : {kProcess, kMachine, kTorn, kFull, kFailed}) {
      static const char* const kNames[] = {"process stops", "machine stops", "torn write", "full disc", "I/O error"};
      SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + ": " + kNames[kind]);
      reset();
      FaultFs fault;
      if (kind == kFull) fault.fail_nth(FsOp::kWrite, n, ENOSPC);
      else if (kind == kFailed) fault.fail_nth(FsOp::kWrite, n, EIO);
      else fault.stop_at_write(n, kind == kTorn ? 300 : 0);
      const Err ran = merge(&fault);
      if (kind == kFull || kind == kFailed) {
        EXPECT_TRUE(ran.is_error()) << "a failed write reported as success";
        EXPECT_EQ(records_of(db), ran.is_error() ? before : after) << ran.text();
      } else {
        ASSERT_TRUE(fault.stopped());
        EXPECT_TRUE(fault.restart(kind == kMachine));
        const std::string now = records_of(db);
        EXPECT_TRUE(now == before || now == after) << "half a merge after the cut";
      }
    }
  }
}

// What the next start of the program finds under a database's name: no
// database, or its records; unreadable when it does not open or check.
std::string database_state(const std::string& db) {
  if (!exists(db)) return "(no database)";
  DatabaseHandle* h = nullptr;
  if (Err e = dbfile_open(&h, db.c_str(), kKindAny)) return std::string("(unreadable) ") + e.text();
  dbfile_close(h, Err()).ignore();
  const ToolRun check = run_tool(std::string(QB_QBTOOL) + " check " + db + " 2>&1");
  if (check.out != "ok\n") return "(unreadable) check: " + check.out;
  return run_tool(std::string(QB_QBTOOL) + " records " + db + " towns 2>&1").out;
}

// An import into a new database and a merge into an existing one, the
// power cut at every sync boundary: nothing or the old records, or every
// record of the file; every record whenever it had reported success.
TEST_F(ImportCrash, APowerCutAtEverySyncLeavesTheOldStateOrTheNewOne) {
  ProfileScope profile(dir_, true);
  const std::string csv = dir_.path("towns.csv");
  std::string text = "Name,Size,Note\n";
  for (int k = 0; k < 300; ++k)
    text += "Town " + std::to_string(k) + "," + std::to_string(k * 7) + ",a note long enough to fill blocks\n";
  write_file(csv, text);
  const std::string db = dir_.path("towns.qb1");
  PowerCutFigures all;

  PowerCutWork import;
  import.reset = [&] { clear("towns.csv"); };
  import.state = [&] { return database_state(db); };
  import.run = [&](FaultFs* fs, bool* done) {
    FileSystem* old = fs_install(fs);
    const Err e = import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), nullptr);
    fs_install(old);
    *done = !e && !fs->stopped();
    return e;
  };
  PowerCutFigures figures;
  power_cut_sweep(import, &figures);
  std::printf("power cuts of an import into a new database: %s\n", figures.text().c_str());
  all += figures;

  clear("towns.csv");
  ASSERT_FALSE(import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), nullptr));
  const std::string base = read_file(db);
  int32_t item = -1;
  {
    DatabaseHandle* h = nullptr;
    ASSERT_FALSE(dbfile_open(&h, db.c_str(), kKindAny));
    item = tabledesc_number(first_table(h));
    ASSERT_FALSE(dbfile_close(h, Err()));
  }
  PowerCutWork merge;
  merge.reset = [&] {
    clear("towns.csv");
    write_file(db, base);
  };
  merge.state = import.state;
  merge.run = [&](FaultFs* fs, bool* done) {
    FileSystem* old = fs_install(fs);
    const Err e = merge_files_ex(csv.c_str(), nullptr, 3, kFileCsv, db.c_str(), 0xC27, item, kMergeNoWindows);
    fs_install(old);
    *done = !e && !fs->stopped();
    return e;
  };
  figures = PowerCutFigures();
  power_cut_sweep(merge, &figures);
  std::printf("power cuts of a merge into an existing database: %s\n", figures.text().c_str());
  all += figures;
  EXPECT_EQ(all.mixed + all.unreadable + all.reported_but_lost, 0);
}

// Every sync of the folder an import makes (the journal's, and the one
// after the new database took its name) is part of it: when one fails, the
// import fails.
TEST_F(ImportCrash, AFolderSyncThatFailsIsTheImportsError) {
  ProfileScope profile(dir_, true);
  const std::string csv = dir_.path("towns.csv");
  write_file(csv, "Name,Size\nBath,4\nYork,7\n");
  const std::string db = dir_.path("towns.qb1");
  FaultFs counting;
  FileSystem* old = fs_install(&counting);
  ASSERT_FALSE(import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), nullptr));
  fs_install(old);
  const int syncs = counting.calls(FsOp::kSyncDir);
  ASSERT_GT(syncs, 0);
  for (int n = 0; n < syncs; ++n) {
    SCOPED_TRACE("folder sync " + std::to_string(n) + " of " + std::to_string(syncs));
    clear("towns.csv");
    FaultFs fault;
    fault.fail_nth(FsOp::kSyncDir, n, EIO);
    old = fs_install(&fault);
    const Err e = import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), nullptr);
    fs_install(old);
    EXPECT_TRUE(e.is_error()) << "a failed folder sync reported as success";
    if (n == syncs - 1) { EXPECT_NE(std::string(e.text()).find("its folder could not be saved to the disc"), std::string::npos) << e.text(); }
  }
  clear("towns.csv");
}

}  // namespace QB_FILE_NS
