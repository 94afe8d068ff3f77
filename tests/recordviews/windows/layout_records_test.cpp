// Layout records: a database opened for one of its layouts, with the
// layout's mask and its own window chain of the layout's frames; a file
// without layouts gets a "Dummy" entry for the load only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "layouts/model/layout_object.h"
#include "recordviews/windows/layout_records.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "stock_database.h"

namespace QB_FILE_NS {

// Loads layout records by file path and checks what the reference holds until it is released. One
// test runs on a stock file with a stored layout, with and without the chain option; the other
// runs on a file holding one table and no layout, kept open through a second handle so that its
// catalogue can be inspected after the release. The helper walks a window chain and counts the
// objects tied to a field by pointer or by id, which shows that the chain really carries the
// layout's frames. A failed load must leave the reference's database null.
int bound_objects(WindowRecord* chain) {
  int n = 0;
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (o->field || o->field_id) ++n;
  return n;
}

TEST(LayoutRecords, AStoredLayoutGivesItsMaskAndAChainOfItsOwn) {
  const std::string path = make_stock_database("layout_records.qb1");
  // The options decide only whether a chain is built: layout, name and mask are expected alike in
  // both passes, and the release must clear the reference either way.
  for (const uint32_t options : {0u, kRecordLoadChain}) {
    LayoutRecordRef ref;
    Err e = layout_record_load(path.c_str(), 0xC27, -1, options, &ref);
    ASSERT_FALSE(e) << e.text();
    ASSERT_NE(ref.layout, nullptr);
    EXPECT_STREQ(cat_layout_name(ref.layout), "Form");
    EXPECT_FALSE(ref.dummy);
    EXPECT_EQ(ref.mask, ref.layout->mask);
    if (options & kRecordLoadChain) {
      ASSERT_NE(ref.chain, nullptr);
      EXPECT_NE(static_cast<WindowChain*>(ref.chain), ref.layout->chain) << "not the layout's shown chain";
      EXPECT_EQ(bound_objects(ref.chain), 7);
    } else {
      EXPECT_EQ(ref.chain, nullptr);
    }
    EXPECT_FALSE(record_ref_release(&ref, Err()));
    EXPECT_EQ(ref.database, nullptr);
  }
}

TEST(LayoutRecords, AFileWithoutLayoutsGetsADummyForTheLoadOnly) {
  const std::string path = std::string(QB_TEST_TMP) + "/layout_records_none.qb1";
  // A file left by an earlier run could already hold a table or layout, so the test starts from
  // none.
  std::remove(path.c_str());
  DatabaseHandle* held = nullptr;
  ASSERT_FALSE(dbfile_open(&held, path.c_str(), kKindDatabase));
  int32_t number = -1;
  ASSERT_FALSE(cat_new_table(held->catalogue, "T", &number));
  ASSERT_FALSE(catalogue_write_all(held->catalogue));
  ASSERT_EQ(cat_find_layout(held->catalogue, 0, 0), nullptr);

  LayoutRecordRef ref;
  Err e = layout_record_load(path.c_str(), 0xC27, -1, kRecordLoadChain, &ref);
  ASSERT_FALSE(e) << e.text();
  // Sharing the catalogue is what lets the lookup after the release, made through the held handle,
  // tell whether the dummy entry was really taken out.
  EXPECT_EQ(ref.database->catalogue, held->catalogue) << "the open file is shared";
  ASSERT_NE(ref.layout, nullptr);
  EXPECT_TRUE(ref.dummy);
  EXPECT_STREQ(cat_layout_name(ref.layout), "Dummy");
  EXPECT_EQ(ref.layout->table, number);
  EXPECT_EQ(ref.mask, kLayoutAllRights);
  EXPECT_NE(ref.chain, nullptr);
  EXPECT_FALSE(record_ref_release(&ref, Err()));
  EXPECT_EQ(cat_find_layout_by_name(held->catalogue, "Dummy", 0), nullptr) << "nobody else sees it";
  // The flush is the argument, so it runs before the close, and its error is handed on to the
  // close.
  EXPECT_FALSE(dbfile_close(held, dbfile_flush(held, Err())));

  // A file that cannot be opened: the error, nothing held.
  e = layout_record_load((path + ".missing").c_str(), 0xC27, -1, kRecordLoadChain, &ref);
  EXPECT_TRUE(e.is_error());
  EXPECT_EQ(ref.database, nullptr);
}

}  // namespace QB_FILE_NS
