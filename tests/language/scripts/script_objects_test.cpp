// The objects behind script values: QueryDef objects over catalogue items
// (read, edited, stored and released in order) and the references that
// Database and QueryDef values hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../storage/cursor_support.h"
#include "../storage/handle_support.h"
#include "catalogue/items/catalogue_item.h"
#include "catalogue/queries/query_operations.h"
#include "sql/compiler/query_compile.h"
#include "language/scripts/language_services.h"
#include "language/scripts/querydef_object.h"
#include "language/scripts/script_value.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// Exercises the lifetime rules of the objects that script values point to. SetUp installs the
// language services before it fetches the People table, and the fixture's tests wrap catalogue
// items in a QueryDefObject. Reading a live item leaves it where it is, while reading an edited
// copy first stores the copy and then gives the catalogue's own item. The last test opens a real
// database file instead and follows its use count as a value takes and gives up references.
class ScriptObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    language_install_services();
    table_ = db_.table("People");
  }
  // Looks the item up by number on each call, so a check sees the catalogue's present item and not
  // a pointer kept from earlier.
  CatalogueItem* item_of(const TableDesc* t) { return cat_find_item_by_number(db_.catalogue, t->table_number); }

  cursortest::MemCatalogue db_;
  TableDesc* table_ = nullptr;
};


TEST_F(ScriptObjects, ATableCanBeReadAndOpenedButNotEdited) {
  QueryDefObject* q = nullptr;
  ASSERT_FALSE(querydef_new(item_of(table_), &q));
  EXPECT_EQ(q->editing, 0) << "a live item is not held";
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(querydef_for_reading(q, &item));
  EXPECT_EQ(item, item_of(table_));
  EXPECT_STREQ(querydef_for_editing(q, &item).text(),
               "You cannot edit the definition of the table People in a script");
  TableDesc* view = nullptr;
  ASSERT_FALSE(querydef_open_view(q, &view));
  EXPECT_EQ(view, table_);
  RecordBuffer* buffer = nullptr;
  ASSERT_FALSE(querydef_open_buffer(q, &buffer));
  EXPECT_NE(buffer, nullptr);
  EXPECT_EQ(item_of(table_)->open_refs, 1) << "the view is held open";
  // querydef_new gave the first reference and this adds a second. The first release must therefore
  // leave open_refs at 1, and only the second brings it to 0.
  ASSERT_FALSE(querydef_add_ref(q));
  ASSERT_FALSE(querydef_release(q, Err()));
  EXPECT_EQ(item_of(table_)->open_refs, 1);
  ASSERT_FALSE(querydef_release(q, Err()));
  EXPECT_EQ(item_of(table_)->open_refs, 0) << "the last reference lets the view go";
}

TEST_F(ScriptObjects, AnEditedCopyIsStoredWhenItIsNextReadOrReleased) {
  CatalogueItem* copy = nullptr;
  ASSERT_FALSE(cat_item_copy(&copy, item_of(table_)));
  // The copy gets a number and a name of its own, so that the lookups by 0x10005 below cannot meet
  // People instead.
  copy->number = 0x10005;
  ASSERT_FALSE(cat_item_set_name(copy, "People copy"));
  copy->flags |= kItemChanged;
  QueryDefObject* q = nullptr;
  ASSERT_FALSE(querydef_new(copy, &q));
  EXPECT_EQ(q->editing, 1) << "a copy is held for editing";
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(querydef_for_reading(q, &item));
  EXPECT_EQ(q->editing, 0);
  ASSERT_NE(item, nullptr) << "the stored copy is the catalogue's item now";
  EXPECT_EQ(item->number, 0x10005);
  EXPECT_NE(item, copy);
  EXPECT_STREQ(cat_item_name(item), "People copy");
  EXPECT_FALSE(querydef_item_missing(q));
  // The value over it counts as null once nothing can be reached.
  ASSERT_FALSE(cat_query_discard(item, Err()));
  EXPECT_TRUE(cat_find_item_by_number(db_.catalogue, 0x10005) == nullptr);
  // The pointer is cleared by hand, so the null checks see an object without an item and not one
  // that still points at the discarded item.
  q->item = nullptr;
  EXPECT_TRUE(querydef_item_missing(q));
  ScriptValue v;
  v.type = kTypeQueryDef;
  v.value.object = q;
  EXPECT_TRUE(vm_value_is_null(v));
  q->item = copy;
  ASSERT_FALSE(vm_value_reference(&v, false));
}

TEST(ScriptDatabaseValues, EachReferenceIsAUseOfTheFile) {
  TestDir dir("script_objects");
  DatabaseHandle* h = open_handle(dir.path("x.qb1"), kKindDatabase);
  ASSERT_NE(h, nullptr);
  // The count is compared with this starting value because the open handle may already account for
  // uses of its own.
  const int32_t uses = h->file->use_count;
  ScriptValue v;
  v.type = kTypeDatabase;
  v.value.object = h;
  ASSERT_FALSE(vm_value_reference(&v, true));
  EXPECT_EQ(h->file->use_count, uses + 1);
  ASSERT_FALSE(vm_value_reference(&v, false));
  EXPECT_EQ(h->file->use_count, uses);
  // A null object holds nothing.
  v.value.object = nullptr;
  ASSERT_FALSE(vm_value_reference(&v, true));
  save_and_close(h);
}

}  // namespace QB_FILE_NS
