// A statement is all or nothing.  Each kind of statement (UPDATE, one that
// changes keys, DELETE, INSERT ... SELECT, CREATE, DROP) runs through the
// fault-injecting file system, which stops it at a spread of its write
// calls: the process alone, the machine with it (what was not synced is
// lost), with the last write torn, and with the write failing as a full
// disc or an I/O error does.  Reopened with the program's own recovery, the
// file must pass `qbtool check` and hold exactly the tables and records it
// held before the statement, or exactly those after it; a statement that
// reported an error must have left them as before.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bulk_fill.h"
#include "cursor_row_text.h"
#include "host/services/upcalls.h"
#include "platform/fault_fs.h"
#include "recordsets/actions/action_query.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_part.h"
#include "storage/files/block_cache.h"
#include "storage/files/journal.h"
#include "storage/files/open_files.h"
#include "storage/files/update_bracket.h"
#include "support/power_cut.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;
// Every table's records as texts, by the table's name.
using State = std::map<std::string, std::vector<std::string>>;

Bytes file_bytes(const std::string& path) {
  Bytes b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
  }
  return b;
}

void put_bytes(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
  std::fclose(f);
}

// Runs a statement on an open database.
Err run_statement(DatabaseHandle* h, const std::string& sql) {
  CatalogueItem* item = nullptr;
  CompiledView* view = nullptr;
  Err e = cat_create_temp_item(h->catalogue, nullptr, &item);
  if (!e) e = cat_query_set_sql(item, kModeUser, sql);
  if (!e) e = cat_query_open(item, &view);
  if (e) return item ? cat_query_discard(item, e) : e;
  e = action_query_run(item, view->root);
  return cat_query_release(item, e);
}

// Opens the file (rolling back what a stopped process left), lists every
// table's records, and closes it.  A file that does not open is one entry.
State state_of(const std::string& path) {
  State s;
  DatabaseHandle* h = nullptr;
  if (Err e = dbfile_open(&h, path.c_str(), kKindAny)) {
    s["(open)"] = {shop::outcome(e)};
    return s;
  }
  for (TableDesc* t = cat_next_real_table(h->catalogue, nullptr); t; t = cat_next_real_table(h->catalogue, t)) {
    std::vector<std::string>& rows = s[tabledesc_item_name(t) ? tabledesc_item_name(t) : "?"];
    RecordCursor* c = nullptr;
    Err e = cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c);
    for (int32_t request = kMoveFirst; !e; request = kMoveNext) {
      int32_t position = request;
      e = cursor_locate(c, &position, nullptr, nullptr);
      if (e || position < 0) break;
      rows.push_back(cursor_rows::record_text(c));
    }
    if (c) e = cursor_close(c, e);
    if (e) rows.push_back("(error) " + shop::outcome(e));
  }
  if (Err e = dbfile_close(h, Err())) s["(close)"] = {shop::outcome(e)};
  return s;
}

constexpr int kBig = 700;

// The database every statement starts from: a table of enough records to
// fill many blocks, an empty one to insert into, and a small one to drop.
void make_base(const std::string& path) {
  std::remove(path.c_str());
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open_ex(&h, path.c_str(), kKindDatabase, kTypeUnknown, false, true);
  ASSERT_FALSE(e) << shop::outcome(e);
  TableDesc* big = shop::make_table(h, "Big", {{"Id", kTypeInteger, true}, {"Town", kTypeText}, {"Size", kTypeInteger}}, true);
  shop::make_table(h, "Copy", {{"Code", kTypeInteger, true}, {"Town", kTypeText}}, true);
  TableDesc* small = shop::make_table(h, "Small", {{"Id", kTypeInteger, true}, {"Note", kTypeText}}, true);
  ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
  e = bulk_fill::fill(big, kBig, [](int k, std::vector<std::string>* texts) {
    *texts = {std::to_string(k + 1), "Paris, a town of a name long enough to fill blocks " + std::to_string(k), std::to_string(k % 50)};
  });
  ASSERT_FALSE(e) << shop::outcome(e);
  ASSERT_FALSE(shop::add_record(small, {"1", "one"}));
  e = h->catalogue->handle->write_catalogue_rows(h->catalogue);
  ASSERT_FALSE(e) << shop::outcome(e);
  e = dbfile_close(h, dbfile_flush(h, Err()));
  ASSERT_FALSE(e) << shop::outcome(e);
}

class StatementCrash : public ::testing::TestWithParam<const char*> {
 protected:
  StatementCrash() : dir_("statement_crash"), path_(dir_.path("work.qb1")) {
    old_box_ = set_error_box_hook([](const std::string&) {});
  }
  ~StatementCrash() override {
    set_error_box_hook(old_box_);
    EXPECT_EQ(blockfile_update_depth(), 0u);
    EXPECT_EQ(blockfile_list(), nullptr) << "a test left a file open";
  }

  // Puts the base file back, with no journal beside it.
  void reset() {
    put_bytes(path_, base_);
    std::remove(journal_path(path_).c_str());
  }

  // Stops the statement at a spread of its writes and syncs (see above).
  // In the fast setting nothing is synced before the flush, so a stop of
  // the machine and a failed sync promise nothing and are left out.
  void sweep(const std::string& sql, bool fast = false);
  // A power cut at every sync boundary of the statement (and of the close
  // after it): the file holds the state before or after it, and after it
  // whenever the statement had reported success.
  void power_cuts();

  // Opens the file through `fs`, runs the statement and closes it: the
  // statement's result.
  Err run_through(FaultFs* fs, const std::string& sql) {
    FileSystem* old = fs_install(fs);
    DatabaseHandle* h = nullptr;
    Err e = dbfile_open(&h, path_.c_str(), kKindAny);
    Err ran = e ? e : run_statement(h, sql);
    if (h) dbfile_close(h, dbfile_flush(h, Err())).ignore();
    fs_install(old);
    return ran;
  }

  TestDir dir_;
  std::string path_;
  Bytes base_;
  ErrorBoxHook old_box_;
};

void StatementCrash::sweep(const std::string& sql, bool fast) {
  make_base(path_);
  base_ = file_bytes(path_);
  const State before = state_of(path_);
  ASSERT_EQ(before.at("Big").size(), static_cast<size_t>(kBig));

  // A clean run: the state after, and the write calls it makes.
  reset();
  FaultFs counting;
  Err e = run_through(&counting, sql);
  ASSERT_FALSE(e) << shop::outcome(e);
  const int writes = counting.calls(FsOp::kWrite);
  const State after = state_of(path_);
  ASSERT_NE(before, after);
  ASSERT_GT(writes, 2);

  // A spread of at least 100 of the write calls (all of them when fewer),
  // always the first and the last.
  std::vector<int> cuts;
  const int step = writes > 100 ? writes / 100 : 1;
  for (int n = 0; n < writes; n += step) cuts.push_back(n);
  if (cuts.back() != writes - 1) cuts.push_back(writes - 1);

  // (Every write call is before the statement's commit point, the
  // journal's removal: a stop at any of them leaves the state before.)
  int saw_before = 0;
  for (size_t i = 0; i < cuts.size(); ++i) {
    const int n = cuts[i];
    enum Kind { kProcess, kMachine, kTorn, kFull, kFailed };
    for (Kind kind : {kProcess, kMachine, kTorn, kFull, kFailed}) {
      if (fast && kind == kMachine) continue;
      static const char* const kNames[] = {"process stops", "machine stops", "torn write", "full disc", "I/O error"};
      SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + ": " + kNames[kind]);
      reset();
      FaultFs fault;
      if (kind == kFull) fault.fail_nth(FsOp::kWrite, n, ENOSPC);
      else if (kind == kFailed) fault.fail_nth(FsOp::kWrite, n, EIO);
      else fault.stop_at_write(n, kind == kTorn ? 300 : 0);
      const Err ran = run_through(&fault, sql);
      if (kind == kProcess || kind == kMachine || kind == kTorn) {
        ASSERT_TRUE(fault.stopped());
        EXPECT_TRUE(fault.restart(kind == kMachine));
      }
      const State now = state_of(path_);
      if (kind == kFull || kind == kFailed) {
        // The failing write is the statement's own: it reports the error
        // and leaves the state before it.
        EXPECT_TRUE(ran.is_error()) << "a failed write reported as success";
        if (ran.is_error()) {
          EXPECT_TRUE(now == before) << "an error left the statement half done: " << shop::outcome(ran);
        } else {
          EXPECT_TRUE(now == after);
        }
      } else {
        EXPECT_TRUE(now == before || now == after) << "half a statement after the cut";
      }
      saw_before += now == before;
      if (kind == kTorn || i % 8 == 0) {
        const ToolRun check = run_tool(std::string(QB_QBTOOL) + " check " + path_ + " 2>&1");
        EXPECT_EQ(check.out, "ok\n");
      }
    }
  }
  EXPECT_GT(saw_before, 0);
  if (fast) return;

  // A sync that fails (an I/O error as the data goes to the disc) is
  // reported, and what the statement did is taken back.
  const int syncs = counting.calls(FsOp::kSync);
  ASSERT_GT(syncs, 0);
  for (int n = 0; n < syncs; ++n) {
    SCOPED_TRACE("sync " + std::to_string(n) + " of " + std::to_string(syncs) + " fails");
    reset();
    FaultFs fault;
    fault.fail_nth(FsOp::kSync, n, EIO);
    const Err ran = run_through(&fault, sql);
    const State now = state_of(path_);
    if (ran.is_error()) EXPECT_TRUE(now == before) << "an error left the statement done: " << shop::outcome(ran);
    else EXPECT_TRUE(now == after) << "a failed sync reported as success";
  }
}

TEST_P(StatementCrash, EveryCutLeavesACheckedFileAsBeforeOrAfterTheStatement) { sweep(GetParam()); }

// The state of the file as the next start reads it, as one text; a file
// that does not open or check clean is unreadable.
std::string state_text(const std::string& path) {
  const State s = state_of(path);
  if (s.count("(open)") || s.count("(close)")) return "(unreadable) " + s.begin()->second.front();
  const ToolRun check = run_tool(std::string(QB_QBTOOL) + " check " + path + " 2>&1");
  if (check.out != "ok\n") return "(unreadable) check: " + check.out;
  std::string text;
  for (const auto& [table, rows] : s) {
    text += table + ":\n";
    for (const std::string& row : rows) text += row + "\n";
  }
  return text;
}

void StatementCrash::power_cuts() {
  make_base(path_);
  base_ = file_bytes(path_);
  PowerCutWork work;
  work.reset = [&] { reset(); };
  work.state = [&] { return state_text(path_); };
  work.run = [&](FaultFs* fs, bool* done) {
    FileSystem* old = fs_install(fs);
    DatabaseHandle* h = nullptr;
    Err e = dbfile_open(&h, path_.c_str(), kKindAny);
    Err ran = e ? e : run_statement(h, GetParam());
    *done = !ran && !fs->stopped();
    if (h) dbfile_close(h, dbfile_flush(h, Err())).ignore();
    fs_install(old);
    return ran;
  };
  PowerCutFigures figures;
  power_cut_sweep(work, &figures);
  std::printf("power cuts of \"%s\": %s\n", GetParam(), figures.text().c_str());
  EXPECT_GT(figures.exact_old, 0);
  EXPECT_GT(figures.exact_new, 0);
}

TEST_P(StatementCrash, APowerCutAtEverySyncLeavesTheOldStateOrTheNewOne) { power_cuts(); }

// The same with a cache budget so small that a statement lets go of the
// blocks it changed as it goes (written to the file, their old bytes in
// the journal) rather than holding them all until its commit.
class StatementCrashSpilling : public StatementCrash {
 protected:
  StatementCrashSpilling() : old_budget_(blockfile_set_cache_budget(uint64_t{kMinSpillBlocks} * 2 * 2048)) {}
  ~StatementCrashSpilling() override { blockfile_set_cache_budget(old_budget_); }
  uint64_t old_budget_;
};

TEST_P(StatementCrashSpilling, EveryCutLeavesACheckedFileAsBeforeOrAfterTheStatement) {
  make_base(path_);
  base_ = file_bytes(path_);
  // The statement spills, and gives what it gives without spilling.
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, path_.c_str(), kKindAny));
  ASSERT_EQ(h->file->header.block_size, 2048u);
  Err e = run_statement(h, GetParam());
  EXPECT_FALSE(e) << shop::outcome(e);
  EXPECT_GT(h->file->cache.spills, 0u) << "the statement held every block it changed";
  ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
  const State spilled = state_of(path_);
  const uint64_t budget = blockfile_set_cache_budget(old_budget_);
  reset();
  h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, path_.c_str(), kKindAny));
  EXPECT_FALSE(run_statement(h, GetParam()));
  EXPECT_EQ(h->file->cache.spills, 0u);
  ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
  EXPECT_TRUE(state_of(path_) == spilled);
  blockfile_set_cache_budget(budget);
  sweep(GetParam());
}

// With the statement's blocks written before its commit (the journal
// synced several times on the way).
TEST_P(StatementCrashSpilling, APowerCutAtEverySyncLeavesTheOldStateOrTheNewOne) { power_cuts(); }

// The same in the fast setting: the statement's journal goes to the
// journal file once it spills (unsynced), so that a stop of the program
// anywhere in it, a torn write, a full disc or an I/O error still leaves the
// file as before or after it.
class StatementCrashSpillingFast : public StatementCrashSpilling {
 protected:
  StatementCrashSpillingFast() { blockfile_set_default_sync_setting(SyncSetting::kFast); }
  ~StatementCrashSpillingFast() override { blockfile_set_default_sync_setting(SyncSetting::kSafe); }
};

TEST_P(StatementCrashSpillingFast, EveryStopOfTheProgramLeavesACheckedFileAsBeforeOrAfterTheStatement) {
  make_base(path_);
  base_ = file_bytes(path_);
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, path_.c_str(), kKindAny));
  ASSERT_EQ(h->file->journal.setting, SyncSetting::kFast);
  Err e = run_statement(h, GetParam());
  EXPECT_FALSE(e) << shop::outcome(e);
  EXPECT_GT(h->file->cache.spills, 0u) << "the statement held every block it changed";
  ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
  sweep(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StatementCrashSpillingFast,
                         ::testing::Values("Update Big Set Town = 'Lisbon' Where Size < 40",
                                           "Delete From Big Where Size > 5"));

INSTANTIATE_TEST_SUITE_P(Kinds, StatementCrashSpilling,
                         ::testing::Values("Update Big Set Town = 'Lisbon' Where Size < 40",
                                           "Update Big Set Id = Id + 5000", "Delete From Big Where Size > 5"));

INSTANTIATE_TEST_SUITE_P(
    Kinds, StatementCrash,
    ::testing::Values("Update Big Set Town = 'Lisbon' Where Size < 40",
                      "Update Big Set Id = Id + 5000",
                      "Delete From Big Where Size > 5",
                      "Insert Into Copy (Code, Town) Select Id, Town From Big",
                      "Create Table Fresh (Code Integer Not Null, Name Text, Primary Key (Code))",
                      "Drop Table Small"));

}  // namespace QB_FILE_NS
