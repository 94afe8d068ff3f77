// Merging one file's records into another's table: the rights of both
// sides are checked before the merge starts, and both files are released
// whatever happens.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/layouts/layout_entry.h"
#include "transfer/import_database.h"
#include "transfer/import_table.h"
#include "transfer/merge_files.h"
#include "transfer/record_merge.h"
#include "transfer_support.h"

namespace QB_FILE_NS {

using namespace transfertest;

class MergeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(csv_, "Name,Age\r\nAnn,41\r\n");
    ASSERT_FALSE(import_into_new_database(csv_.c_str(), kFileCsv, db_.c_str(), nullptr));
  }
  // Holds a file open with a layout whose mask lacks `bit`, so that the
  // merge's own open of the file shares it.
  DatabaseHandle* hold_without(const std::string& path, int32_t type, uint32_t bit) {
    DatabaseHandle* h = nullptr;
    EXPECT_FALSE(dbfile_open_ex(&h, path.c_str(), -1, type, type != 0xC27, false));
    LayoutEntry* layout = nullptr;
    EXPECT_FALSE(cat_layout_new(h->catalogue, tabledesc_number(first_table(h)), 256, "Form", &layout));
    layout->mask = kLayoutAllRights & ~bit;
    layout->state &= ~kLayoutChanged;
    return h;
  }
  Err merge(uint32_t flags) {
    DatabaseHandle* h = nullptr;
    EXPECT_FALSE(dbfile_open_ex(&h, db_.c_str(), -1, 0xC27, false, false));
    const int32_t item = tabledesc_number(first_table(h));
    Err e = merge_files_ex(csv_.c_str(), nullptr, kImportTableNumber, kFileCsv, db_.c_str(), 0xC27, item, flags);
    EXPECT_FALSE(dbfile_close(h, Err()));
    return e;
  }

  TestDir dir_{"merge_files"};
  std::string csv_ = dir_.path("people.csv"), db_ = dir_.path("people.qb1");
};

TEST_F(MergeFilesTest, RightsOfBothSidesAreChecked) {
  // With every right the merge itself runs.
  Err e = merge(0);
  EXPECT_FALSE(e) << e.text();
  EXPECT_EQ(read_as(db_, 0xC27), (Rows{{"Ann", "41"}, {"Ann", "41"}})) << "the file's record was added again";
  {
    DatabaseHandle* held = hold_without(db_, 0xC27, 4);
    EXPECT_STREQ(merge(0).text(), "Sorry, you are not allowed to add records to this database");
    e = merge(kMergeKeepIds);
    EXPECT_FALSE(e) << "flag bit 0 skips the destination's check: " << e.text();
    EXPECT_FALSE(dbfile_close(held, Err()));
  }
  {
    DatabaseHandle* held = hold_without(csv_, kFileCsv, 0x100);
    EXPECT_STREQ(merge(kMergeKeepIds).text(), "Sorry, you are not allowed to save records from this database");
    EXPECT_FALSE(dbfile_close(held, Err()));
  }
  EXPECT_STREQ(merge_files_ex(dir_.path("gone.csv").c_str(), nullptr, 3, kFileCsv, db_.c_str(), 0xC27, 3, 0)
                   .token(),
               "ErrOpen");
}

}  // namespace
