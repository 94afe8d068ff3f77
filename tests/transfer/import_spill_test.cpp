// A big import or merge does not hold every block it changes until it
// commits: under a small cache budget the blocks its bracket holds stay
// within the budget all the way (watched at every read and write the
// program makes), and the result is the one it gives with all the memory
// it wants.  Written early in that way, it is still all or nothing: each
// is stopped at a spread of its write calls (the process alone, the
// machine with it, the last write torn), made to fail there as a full disc
// or an I/O error does, and made to fail at each of its syncs; afterwards
// the file checks clean and holds the records before or after it, and an
// error leaves them as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>

#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "host/services/upcalls.h"
#include "platform/fault_fs.h"
#include "storage/system/catalogue_rows.h"
#include "storage/tables/key_fields.h"
#include "storage/files/block_cache.h"
#include "storage/files/journal.h"
#include "storage/files/update_bracket.h"
#include "support/tool_run.h"
#include "support/watch_fs.h"
#include "transfer/import_database.h"
#include "transfer/merge_files.h"
#include "transfer/record_merge.h"
#include "transfer_support.h"

namespace QB_FILE_NS {

using namespace transfertest;

// The most bytes of blocks that the bracket of any open database held at
// once, looked at before every read and write.
class HeldWatch {
 public:
  HeldWatch() : fs_([this] { look(); }), old_(fs_install(&fs_)) {}
  ~HeldWatch() { fs_install(old_); }
  uint64_t most() const { return most_; }

 private:
  void look() {
    for (DatabaseFile* f = blockfile_list(); f; f = f->next) {
      uint64_t held = 0;
      for (CachedBlock* b = f->cache.bracket_list; b; b = b->bracket_next) held += f->header.block_size;
      most_ = std::max(most_, held);
    }
  }
  WatchFs fs_;
  FileSystem* old_;
  uint64_t most_ = 0;
};

class BudgetScope {
 public:
  explicit BudgetScope(uint64_t bytes) : old_(blockfile_set_cache_budget(bytes)) {}
  ~BudgetScope() { blockfile_set_cache_budget(old_); }

 private:
  uint64_t old_;
};

constexpr uint64_t kSmallBudget = uint64_t{256} << 10;

std::string towns_csv(int first, int count, int step) {
  std::string text = "Name,Size,Note\n";
  for (int k = 0; k < count; ++k) {
    const int n = first + k * step;
    char name[32];
    std::snprintf(name, sizeof name, "Town %06d", n);
    text += std::string(name) + "," + std::to_string(n * 7) + ",a note long enough to fill a good many blocks\n";
  }
  return text;
}

class ImportSpill : public ::testing::Test {
 protected:
  ImportSpill() : dir_("import_spill") { old_box_ = set_error_box_hook([](const std::string&) {}); }
  ~ImportSpill() override {
    set_error_box_hook(old_box_);
    EXPECT_EQ(blockfile_update_depth(), 0u);
    EXPECT_EQ(blockfile_list(), nullptr) << "a test left a file open";
  }
  std::string tool(const std::string& args) {
    return run_tool(std::string(QB_QBTOOL) + " " + args + " 2>&1").out;
  }

  TestDir dir_;
  ErrorBoxHook old_box_;
};

TEST_F(ImportSpill, ABigImportIntoANewDatabaseHoldsNoMoreThanTheBudget) {
  ProfileScope profile(dir_, true);
  const std::string csv = dir_.path("towns.csv");
  write_file(csv, towns_csv(0, 20000, 1));
  const std::string db = dir_.path("towns.qb1");
  uint64_t most = 0;
  {
    BudgetScope budget(kSmallBudget);
    HeldWatch watch;
    ImportCounts counts;
    Err e = import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), &counts);
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(counts.records, 20000);
    most = watch.most();
  }
  EXPECT_GT(read_file(db).size(), 4 * kSmallBudget) << "the import is bigger than the budget";
  EXPECT_LE(most, kSmallBudget) << "the import held its blocks until its commit";
  const std::string small = tool("records " + db + " towns");
  std::remove(db.c_str());
  ASSERT_FALSE(import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), nullptr));
  EXPECT_EQ(tool("records " + db + " towns"), small);
  EXPECT_EQ(tool("check " + db), "ok\n");
}

// A database of one table "towns" keyed by its Name, with the records of
// `csv` merged in.
void make_keyed(const std::string& path, const std::string& csv) {
  std::remove(path.c_str());
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, path.c_str(), kKindDatabase));
  int32_t number = -1;
  ASSERT_FALSE(cat_new_table(h->catalogue, "towns", &number));
  TableDesc* t = cat_find_table(h->catalogue, number);
  for (auto [name, type, key] : {std::tuple{"Name", kTypeText, true}, std::tuple{"Size", kTypeInteger, false},
                                 std::tuple{"Note", kTypeText, false}}) {
    FieldDesc* f = nullptr;
    ASSERT_FALSE(fieldlist_append_new(t, &f));
    f->type = f->result_type = type;
    f->flags = kFieldStored | kFieldEditable | (1u << kFieldTerritoryShift) | (key ? kFieldKey : 0u);
    ASSERT_FALSE(field_set_name(f, name));
  }
  table_set_unique_key(t, false);
  ASSERT_FALSE(table_reorder_fields(t));
  ASSERT_FALSE(catalogue_write_all(h->catalogue));
  ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
  Err e = merge_files_ex(csv.c_str(), nullptr, 3, kFileCsv, path.c_str(), 0xC27, number, kMergeNoWindows);
  ASSERT_FALSE(e) << e.text();
}

// Records merged between those of a keyed table already there: the merge
// changes blocks all through the file as it was, and adds new ones.
TEST_F(ImportSpill, ABigMergeIntoAnExistingDatabaseHoldsNoMoreThanTheBudget) {
  ProfileScope profile(dir_, true);
  const std::string evens = dir_.path("evens.csv");
  const std::string odds = dir_.path("odds.csv");
  write_file(evens, towns_csv(0, 8000, 2));
  write_file(odds, towns_csv(1, 8000, 2));
  const std::string db = dir_.path("towns.qb1");
  make_keyed(db, evens);
  const std::string base = read_file(db);
  ASSERT_GT(base.size(), 2 * kSmallBudget);
  int32_t item = -1;
  {
    DatabaseHandle* h = nullptr;
    ASSERT_FALSE(dbfile_open(&h, db.c_str(), kKindAny));
    item = tabledesc_number(first_table(h));
    ASSERT_FALSE(dbfile_close(h, Err()));
  }
  uint64_t most = 0;
  {
    BudgetScope budget(kSmallBudget);
    HeldWatch watch;
    Err e = merge_files_ex(odds.c_str(), nullptr, 3, kFileCsv, db.c_str(), 0xC27, item, kMergeNoWindows);
    ASSERT_FALSE(e) << e.text();
    most = watch.most();
  }
  EXPECT_LE(most, kSmallBudget) << "the merge held its blocks until its commit";
  const std::string small = tool("records " + db + " towns");
  EXPECT_EQ(tool("check " + db), "ok\n");
  write_file(db, base);
  ASSERT_FALSE(merge_files_ex(odds.c_str(), nullptr, 3, kFileCsv, db.c_str(), 0xC27, item, kMergeNoWindows));
  EXPECT_EQ(tool("records " + db + " towns"), small);
  EXPECT_NE(small.find("Town 015999"), std::string::npos);
}

// The records of the first table of the database at `path` after an open
// that rolls back what a stopped process left; "(none)" when there is no
// file.
Rows records_after(const std::string& path) {
  if (!std::filesystem::exists(path)) return {{"(none)"}};
  DatabaseHandle* h = nullptr;
  if (Err e = dbfile_open(&h, path.c_str(), kKindAny)) return {{std::string("(open) ") + e.text()}};
  TableDesc* t = first_table(h);
  Rows rows = t ? list_records(t) : Rows{{"(no table)"}};
  if (Err e = dbfile_close(h, Err())) rows.push_back({std::string("(close) ") + e.text()});
  return rows;
}

// Runs `work` through a fault at a spread of at least 100 of its write
// calls and at each of its syncs (see above).  `reset` puts the files back
// as before; `work` gives its result.
void sweep(const std::string& db, const std::function<void()>& reset, const std::function<Err()>& work,
           const std::function<std::string()>& qbtool_check) {
  reset();
  const Rows before = records_after(db);
  reset();
  FaultFs counting;
  FileSystem* old = fs_install(&counting);
  Err e = work();
  fs_install(old);
  ASSERT_FALSE(e) << e.text();
  const Rows after = records_after(db);
  ASSERT_NE(before, after);
  const int writes = counting.calls(FsOp::kWrite);
  const int syncs = counting.calls(FsOp::kSync);
  ASSERT_GT(writes, 10) << "the work wrote early";
  std::vector<int> cuts;
  const int step = writes > 100 ? writes / 100 : 1;
  for (int n = 0; n < writes; n += step) cuts.push_back(n);
  if (cuts.back() != writes - 1) cuts.push_back(writes - 1);
  for (size_t i = 0; i < cuts.size(); ++i) {
    const int n = cuts[i];
    enum Kind { kProcess, kMachine, kTorn, kFull, kFailed };
    for (Kind kind : {kProcess, kMachine, kTorn, kFull, kFailed}) {
      static const char* const kNames[] = {"process stops", "machine stops", "torn write", "full disc", "I/O error"};
      SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + ": " + kNames[kind]);
      reset();
      FaultFs fault;
      if (kind == kFull) fault.fail_nth(FsOp::kWrite, n, ENOSPC);
      else if (kind == kFailed) fault.fail_nth(FsOp::kWrite, n, EIO);
      else fault.stop_at_write(n, kind == kTorn ? 300 : 0);
      old = fs_install(&fault);
      const Err ran = work();
      fs_install(old);
      if (kind == kFull || kind == kFailed) {
        EXPECT_TRUE(ran.is_error()) << "a failed write reported as success";
      } else {
        ASSERT_TRUE(fault.stopped());
        EXPECT_TRUE(fault.restart(kind == kMachine));
      }
      const Rows now = records_after(db);
      if (ran.is_error() && !fault.stopped())
        EXPECT_TRUE(now == before) << "an error left the work half done: " << ran.text();
      else
        EXPECT_TRUE(now == before || now == after) << "half the work after the cut";
      if ((kind == kTorn || i % 8 == 0) && std::filesystem::exists(db)) { EXPECT_EQ(qbtool_check(), "ok\n"); }
    }
  }
  ASSERT_GT(syncs, 0);
  for (int n = 0; n < syncs; ++n) {
    SCOPED_TRACE("sync " + std::to_string(n) + " of " + std::to_string(syncs) + " fails");
    reset();
    FaultFs fault;
    fault.fail_nth(FsOp::kSync, n, EIO);
    old = fs_install(&fault);
    const Err ran = work();
    fs_install(old);
    const Rows now = records_after(db);
    if (ran.is_error()) EXPECT_TRUE(now == before) << "an error left the work done: " << ran.text();
    else EXPECT_TRUE(now == after) << "a failed sync reported as success";
  }
}

constexpr uint64_t kSpillingBudget = uint64_t{kMinSpillBlocks} * 2 * 2048;

TEST_F(ImportSpill, AnImportIntoANewDatabaseWrittenEarlyIsAllOrNothing) {
  ProfileScope profile(dir_, true);
  const std::string csv = dir_.path("towns.csv");
  write_file(csv, towns_csv(0, 3000, 1));
  const std::string db = dir_.path("towns.qb1");
  BudgetScope budget(kSpillingBudget);
  auto reset = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.root()))
      if (entry.path().filename() != "towns.csv" && entry.path().filename() != "profile.ini")
        std::filesystem::remove(entry.path());
  };
  sweep(
      db, reset, [&] { return import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), nullptr); },
      [&] { return tool("check " + db); });
}

TEST_F(ImportSpill, AMergeThatSpillsIsAllOrNothing) {
  ProfileScope profile(dir_, true);
  const std::string evens = dir_.path("evens.csv");
  const std::string odds = dir_.path("odds.csv");
  write_file(evens, towns_csv(0, 400, 2));
  write_file(odds, towns_csv(1, 400, 2));
  const std::string db = dir_.path("towns.qb1");
  make_keyed(db, evens);
  const std::string base = read_file(db);
  int32_t item = -1;
  {
    DatabaseHandle* h = nullptr;
    ASSERT_FALSE(dbfile_open(&h, db.c_str(), kKindAny));
    item = tabledesc_number(first_table(h));
    ASSERT_FALSE(dbfile_close(h, Err()));
  }
  BudgetScope budget(kSpillingBudget);
  auto reset = [&] {
    write_file(db, base);
    std::remove(journal_path(db).c_str());
  };
  // The merge spills under this budget.
  reset();
  {
    DatabaseHandle* h = nullptr;
    ASSERT_FALSE(dbfile_open(&h, db.c_str(), kKindAny));
    Err e = merge_files_ex(odds.c_str(), nullptr, 3, kFileCsv, db.c_str(), 0xC27, item, kMergeNoWindows);
    EXPECT_FALSE(e) << e.text();
    EXPECT_GT(h->file->cache.spills, 0u) << "the merge held every block it changed";
    ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
  }
  sweep(
      db, reset,
      [&] { return merge_files_ex(odds.c_str(), nullptr, 3, kFileCsv, db.c_str(), 0xC27, item, kMergeNoWindows); },
      [&] { return tool("check " + db); });
}

}  // namespace QB_FILE_NS
