// A design saved into a real database file: reopened, its tables and
// items are there; a write that fails inside the save leaves the file as it
// was.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/design_save.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "catalogue/tables/table_list.h"
#include "catalogue/items/text_entries.h"
#include "handle_support.h"
#include "platform/fault_fs.h"
#include "storage/handles/database_handle.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// Builds a design in memory, apart from any file: three tables and two stored queries. Each test
// applies it to a database file and compares by number, so the numbers of the queries are kept in
// sql_ and search_.
class DesignSaveFile : public ::testing::Test {
 protected:
  DesignSaveFile() : dir_("design_save"), path_(dir_.path("saved.qb1")) {}
  void SetUp() override {
    ASSERT_FALSE(cat_derive(nullptr, &design_));
    for (const char* name : {"Customers", "Orders", "Parts"}) {
      int32_t n = -1;
      // Numbers are given in the order of creation: Customers 3, Orders 4, Parts 5. The search
      // below and the loops in the tests depend on that order.
      ASSERT_FALSE(cat_new_table(design_, name, &n));
      TableDesc* t = cat_find_table(design_, n);
      for (const char* f : {"Code", "Name"}) {
        FieldDesc* field = nullptr;
        ASSERT_FALSE(fieldlist_append_new(t, &field));
        ASSERT_FALSE(field_set_name(field, f));
        field->type = kTypeText;
        if (std::string(f) == "Code") field->flags |= kFieldKey;
      }
    }
    sql_ = store("Big orders", [](CatalogueItem* i) {
      return cat_query_set_sql(i, 2, "SELECT * FROM 'Orders'");
    });
    search_ = store("Smiths", [](CatalogueItem* i) {
      // 3 is Customers, the table whose Name field the search text goes with.
      i->table = 3;
      return cat_stream_add_text(i, 0, 0x1000101, "Customers.Name", 1, "Smith", 5);
    });
  }
  void TearDown() override { EXPECT_FALSE(cat_release(design_, Err())); }

  template <class Fill>
  int32_t store(const char* name, Fill fill) {
    // A loose item is made, filled by the caller's function and stored into the design; the item
    // itself is only a working copy and is thrown away at the end.
    CatalogueItem* item = nullptr;
    EXPECT_FALSE(cat_item_create(&item, design_, nullptr, -1, -1, nullptr));
    EXPECT_FALSE(cat_item_set_name(item, name));
    EXPECT_FALSE(fill(item));
    EXPECT_FALSE(cat_store_query(design_, item, 0, 0, true));
    // Read before the discard, after which item may not be touched.
    const int32_t n = item->number;
    EXPECT_FALSE(cat_query_discard(item, Err()));
    return n;
  }

  TestDir dir_;
  std::string path_;
  DatabaseCatalogue* design_ = nullptr;
  int32_t sql_ = -1, search_ = -1;
};

std::string bytes_of(const ItemBytes& b) {
  return b.length > 0 ? std::string(b.data.bytes(), static_cast<size_t>(b.length)) : std::string();
}

TEST_F(DesignSaveFile, AFullSaveIntoANewFileReopensEqual) {
  DatabaseHandle* h = open_handle(path_, kKindDatabase);
  ASSERT_NE(h, nullptr);
  Err e = cat_design_apply(h->catalogue->handle, design_, true, false);
  ASSERT_FALSE(e) << e.text();
  save_and_close(h);

  h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->file->header.version, 26u);
  for (int32_t n : {3, 4, 5}) {
    ASSERT_NE(cat_find_table(h->catalogue, n), nullptr) << n;
    EXPECT_STREQ(cat_item_name(cat_find_item_by_number(h->catalogue, n)),
                 cat_item_name(cat_find_item_by_number(design_, n)));
  }
  for (int32_t n : {sql_, search_}) {
    // Looked up under the design's own numbers: a full save into an empty file has to keep them,
    // or references such as the search's table 3 would point elsewhere.
    const CatalogueItem* saved = cat_find_item_by_number(h->catalogue, n);
    const CatalogueItem* source = cat_find_item_by_number(design_, n);
    ASSERT_NE(saved, nullptr) << n;
    EXPECT_STREQ(cat_item_name(saved), cat_item_name(source));
    EXPECT_EQ(saved->kind, source->kind);
    EXPECT_EQ(saved->table, source->table);
    EXPECT_EQ(bytes_of(saved->streams[0]), bytes_of(source->streams[0]));
    EXPECT_EQ(bytes_of(saved->definition), bytes_of(source->definition));
  }
  close_handle(h);
}

TEST_F(DesignSaveFile, AWriteThatFailsMidSaveLeavesTheTargetAsItWas) {
  DatabaseHandle* h = open_handle(path_, kKindDatabase);
  ASSERT_NE(h, nullptr);
  // An empty but complete file is saved first, so that there is a former state to come back to
  // when the save fails.
  save_and_close(h);
  h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  FaultFs fault;
  FileSystem* old = fs_install(&fault);
  // From here every write fails as on a full disk, so the save cannot finish.
  fault.fail_always(FsOp::kWrite, ENOSPC);
  Err e = cat_design_apply(h->catalogue->handle, design_, true, false);
  // The real file system is put back before any check and before the handle is closed. fault is a
  // local object that must not stay installed after the test, and closing and reopening need
  // working files.
  fault.clear_faults();
  fs_install(old);
  EXPECT_TRUE(e.is_error());
  // Looks at the open catalogue first: the failed save must not leave half of the design in
  // memory. The same two checks after reopening cover the file itself.
  EXPECT_EQ(cat_find_table(h->catalogue, 3), nullptr);
  EXPECT_EQ(cat_find_item_by_number(h->catalogue, sql_), nullptr);
  close_handle(h);
  h = open_handle(path_);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(cat_find_table(h->catalogue, 3), nullptr);
  EXPECT_EQ(cat_find_item_by_number(h->catalogue, sql_), nullptr);
  close_handle(h);
}

}  // namespace
