// A big import or merge does not hold every block it changes until it
// commits: under a small cache budget the blocks its bracket holds stay
// within the budget all the way (watched at every read and write the
// program makes), and the result is the one it gives with all the memory
// it wants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>

#include "catalogue/table_list.h"
#include "fields/field_desc.h"
#include "host/upcalls.h"
#include "storage/catalogue_rows.h"
#include "storage/key_fields.h"
#include "storage/block_cache.h"
#include "storage/journal.h"
#include "storage/update_bracket.h"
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

}  // namespace QB_FILE_NS
