// Saving a design into a target database: the version it needs, full and
// partial saves, and a save that fails half-way.
#include <gtest/gtest.h>

#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/design_save.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "catalogue/tables/table_list.h"
#include "catalogue_fixture.h"
#include "fake_database.h"

namespace QB_FILE_NS {

// Holds a design in cat_ and an empty target catalogue that the fake database shares, so a test
// can save through db_ and then look straight into target_ for the result. The fake starts at
// version 26, which is enough for a design of two plain tables.
class DesignSave : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    ASSERT_FALSE(cat_derive(nullptr, &target_));
    db_.shared = target_;
    db_.version = 26;
  }
  // The target is this fixture's own and is released before the base class tears down the rest.
  void TearDown() override {
    EXPECT_FALSE(cat_release(target_, Err()));
    CatalogueTest::TearDown();
  }
  // Adds a table with the single field "Id" to the design and returns its number. The checks are
  // EXPECT and not ASSERT because ASSERT needs a function returning void.
  int32_t table(const char* name) {
    int32_t n = -1;
    EXPECT_FALSE(cat_new_table(cat_, name, &n));
    FieldDesc* f = nullptr;
    EXPECT_FALSE(fieldlist_append_new(cat_find_table(cat_, n), &f));
    EXPECT_FALSE(field_set_name(f, "Id"));
    return n;
  }
  // Stores a named query in the design through a separate working item, then discards that item.
  // The number is read before the discard because the item must not be used after it.
  int32_t query(const char* name) {
    CatalogueItem* item = nullptr;
    EXPECT_FALSE(cat_item_create(&item, cat_, nullptr, -1, -1, nullptr));
    EXPECT_FALSE(cat_item_set_name(item, name));
    EXPECT_FALSE(cat_store_query(cat_, item, 0, 0, true));
    const int32_t n = item->number;
    EXPECT_FALSE(cat_query_discard(item, Err()));
    return n;
  }

  FakeDatabase db_;
  DatabaseCatalogue* target_ = nullptr;
};

// The version follows from what the design holds at the moment of the call, so it falls again when
// a feature goes. The last argument raises the result: 21 becomes 23 with one plain table, and 26
// becomes 27 with two.
TEST_F(DesignSave, TheVersionADesignNeeds) {
  EXPECT_EQ(cat_design_file_version(cat_, false), 21u);  // nothing at all
  const int32_t t = table("Only");
  ASSERT_EQ(t, 3);
  EXPECT_EQ(cat_design_file_version(cat_, false), 21u);
  EXPECT_EQ(cat_design_file_version(cat_, true), 23u);
  cat_find_table(cat_, 3)->fields->flags |= kFieldUnique;
  EXPECT_EQ(cat_design_file_version(cat_, false), 26u);
  // With the unique flag cleared, the 26 expected next can come only from the second table.
  cat_find_table(cat_, 3)->fields->flags &= ~kFieldUnique;
  table("Second");
  EXPECT_EQ(cat_design_file_version(cat_, false), 26u);
  EXPECT_EQ(cat_design_file_version(cat_, true), 27u);
}

// File names after the last separator are ignored, and so is the case of letters in the directory.
TEST_F(DesignSave, DirectoriesCompareUpToTheLastSeparator) {
  EXPECT_FALSE(cat_directory_differs("/home/u/Data/a.qb1", "/home/U/data/b.qb1"));
  // The directories differ only behind a dot, so a dot in a directory name must not end the
  // comparison.
  EXPECT_TRUE(cat_directory_differs("/home/u/v1.old/a", "/home/u/v1.new/a"));
  EXPECT_TRUE(cat_directory_differs("/home/u/a.qb1", "/home/u/x/a.qb1"));
  // Without a separator both directories are empty and therefore equal.
  EXPECT_FALSE(cat_directory_differs("a.qb1", "b.qb1"));
}

TEST_F(DesignSave, LayoutsByOrderAndNumbersInUse) {
  LayoutEntry* e = nullptr;
  ASSERT_FALSE(cat_layout_new(cat_, 3, 256, "Main", &e));
  ASSERT_FALSE(cat_layout_new(cat_, 3, 257, "List", &e));
  ASSERT_FALSE(cat_layout_new(cat_, 3, 258, "Card", &e));
  // Marks 256 and 258 but not 257, so that counting the marked layouts has one to skip.
  for (LayoutEntry* l = cat_->layouts; l; l = l->next)
    if (l->number != 257) l->state |= 2u;
  EXPECT_EQ(cat_layout_next_by_order(cat_, -1)->number, 256);
  // The index counts marked layouts from 0: index 1 passes over 257 and gives 258, and an index
  // past the last gives -1.
  EXPECT_EQ(cat_layout_nth_marked(cat_, 0), 256);
  EXPECT_EQ(cat_layout_nth_marked(cat_, 1), 258);
  EXPECT_EQ(cat_layout_nth_marked(cat_, 2), -1);
  table("T");
  EXPECT_TRUE(cat_number_in_use(cat_, 3));
  EXPECT_FALSE(cat_number_in_use(cat_, 9));
  // Number 9 was free a line ago; an item holding it as its index slot is enough to make it taken,
  // without a table of that number.
  add_item(0x10009, "Indexed")->index_slot = 9;
  EXPECT_TRUE(cat_number_in_use(cat_, 9));
}

TEST_F(DesignSave, AFullSaveCopiesTablesAndItemsInOneBracket) {
  table("Orders");
  table("Parts");
  const int32_t q = query("Big orders");
  ASSERT_FALSE(cat_design_apply(&db_, cat_, true, false));
  // Two tables and a query share one bracket and one catalogue write, so they succeed or fail
  // together.
  EXPECT_EQ(db_.brackets, 1);
  EXPECT_EQ(db_.rollbacks, 0);
  EXPECT_EQ(db_.version, 26u);
  EXPECT_EQ(db_.catalogue_writes, 1);
  // Tables keep their design numbers in the target: Orders is 3 and Parts is 4.
  ASSERT_NE(cat_find_table(target_, 3), nullptr);
  ASSERT_NE(cat_find_table(target_, 4), nullptr);
  ASSERT_NE(cat_find_item_by_number(target_, q), nullptr);
  EXPECT_STREQ(cat_item_name(cat_find_item_by_number(target_, 3)), "Orders");
  EXPECT_EQ(cat_find_item_by_number(target_, q)->lock_level2, 0);
  bool unchanged = false;
  ASSERT_FALSE(cat_design_unchanged(cat_, &db_, false, &unchanged));
  EXPECT_TRUE(unchanged);
  // Nothing changed since: a partial save writes no catalogue row.
  ASSERT_FALSE(cat_design_apply(&db_, cat_, false, false));
  EXPECT_EQ(db_.catalogue_writes, 1);
}

TEST_F(DesignSave, APartialSaveStoresDeletionsAndChanges) {
  table("Orders");
  const int32_t a = query("A");
  const int32_t b = query("B");
  ASSERT_FALSE(cat_design_apply(&db_, cat_, true, false));
  // B deleted, a new C, A unchanged.
  cat_find_item_by_number(cat_, b)->flags |= kItemHidden | kItemChanged;
  const int32_t c = query("C");
  ASSERT_FALSE(cat_design_apply(&db_, cat_, false, false));
  // One write came from the full save and one from the partial save; the deletion of B and the
  // addition of C share the latter.
  EXPECT_EQ(db_.catalogue_writes, 2);
  EXPECT_NE(cat_find_item_by_number(target_, a), nullptr);
  EXPECT_EQ(cat_find_item_by_number(target_, b), nullptr);
  EXPECT_NE(cat_find_item_by_number(target_, c), nullptr);
  EXPECT_EQ(cat_find_item_by_number_any(cat_, b), nullptr);  // the working copy dropped it too
}

// A partial save stores the deleted (hidden) items before the others: a
// new query may take the name of one just deleted.
TEST_F(DesignSave, APartialSaveDeletesFirstSoANewQueryMayTakeAGoneName) {
  table("Orders");
  const int32_t old = query("Totals");
  ASSERT_FALSE(cat_design_apply(&db_, cat_, true, false));
  cat_find_item_by_number(cat_, old)->flags |= kItemHidden | kItemChanged;
  // The working copy already accepts the name here, since its old holder is hidden; the save has
  // to get the same order right in the target.
  const int32_t fresh = query("Totals");
  // The lookups below tell the two queries apart by number, so the numbers must differ.
  ASSERT_NE(fresh, old);
  Err e = cat_design_apply(&db_, cat_, false, false);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(cat_find_item_by_number(target_, old), nullptr);
  const CatalogueItem* saved = cat_find_item_by_number(target_, fresh);
  ASSERT_NE(saved, nullptr);
  EXPECT_STREQ(cat_item_name(saved), "Totals");
}

TEST_F(DesignSave, AFailureHalfWayLeavesTheTargetAsItWas) {
  add_item(0x10000, "Kept")->flags = 0;
  int32_t before = -1;
  // Gives the target content of its own, to show that a rollback brings back what stood there and
  // does not merely empty it.
  ASSERT_FALSE(cat_new_table(target_, "Old", &before));
  table("Orders");
  table("Parts");
  query("New query");
  // Makes the fake refuse the catalogue write, so the save fails after its bracket has been
  // opened.
  db_.fail_catalogue_write = true;
  Err e = cat_design_apply(&db_, cat_, true, false);
  EXPECT_TRUE(e.is_error());
  EXPECT_EQ(db_.rollbacks, 1);
  EXPECT_EQ(cat_find_table(target_, 4), nullptr);
  ASSERT_NE(cat_find_table(target_, before), nullptr);
  EXPECT_EQ(cat_find_item_by_name(target_, "New query"), nullptr);
}

TEST_F(DesignSave, AFullSaveBringsTheRecordsInItsBracket) {
  // Reports 5 records for every table, so the parent catalogue counts as having records to bring
  // along.
  struct Counting : FakeDatabase {
    int32_t record_count(int32_t) const override { return 5; }
  } with_records;
  DatabaseCatalogue* parent = nullptr;
  ASSERT_FALSE(cat_derive(nullptr, &parent));
  parent->handle = &with_records;
  int32_t n = -1;
  ASSERT_FALSE(cat_new_table(parent, "T", &n));
  cat_->parent = parent;
  // Without the record merge the records cannot come: refused.
  const auto saved_hook = catalogue_services().copy_records;
  // The hook is shared by the whole program, which is why its old value is kept and put back at
  // the end.
  catalogue_services().copy_records = nullptr;
  EXPECT_STREQ(cat_design_apply(&db_, cat_, true, false).token(), "NoHook");
  // With it, the records of the database the design came from are copied
  // into the target, inside the bracket: their failure rolls all back.
  static struct Call {
    DatabaseCatalogue* source = nullptr;
    DatabaseCatalogue* target = nullptr;
    int brackets = 0;
    bool fail = false;
    FakeDatabase* db = nullptr;
  } call;
  call = Call{};
  // The hook reads the bracket count through this pointer, so it must be set again after each
  // reset of call.
  call.db = &db_;
  // The lambda captures nothing; it can still reach call because call is static. It notes its
  // arguments and the bracket count at the moment it runs, and fails on demand.
  catalogue_services().copy_records = [](DatabaseCatalogue* source, DatabaseCatalogue* target) {
    call.source = source;
    call.target = target;
    call.brackets = call.db->brackets;
    return call.fail ? err_make(1, "ErAtRec", "Disc full", 2) : Err();
  };
  table("Orders");
  // Counts are compared with their values just before each save, so the earlier refused save does
  // not matter.
  const int before = db_.brackets;
  ASSERT_FALSE(cat_design_apply(&db_, cat_, true, false));
  EXPECT_EQ(call.source, parent);
  EXPECT_EQ(call.target, target_);
  EXPECT_EQ(call.brackets, before + 1) << "inside the save's own bracket";
  call.fail = true;
  const int rollbacks = db_.rollbacks;
  EXPECT_STREQ(cat_design_apply(&db_, cat_, true, false).token(), "ErAtRec");
  EXPECT_EQ(db_.rollbacks, rollbacks + 1);
  // A partial save brings no records.
  call = Call{};
  call.db = &db_;
  ASSERT_FALSE(cat_design_apply(&db_, cat_, false, false));
  // The hook would have set source to the parent, so a null source after the reset shows it was
  // not called.
  EXPECT_EQ(call.source, nullptr);
  catalogue_services().copy_records = saved_hook;
  // The design must not point at a released parent, and the parent's handle refers to a local
  // object, so both links are cut before the release.
  cat_->parent = nullptr;
  parent->handle = nullptr;
  EXPECT_FALSE(cat_release(parent, Err()));
}

}  // namespace

namespace QB_FILE_NS {

TEST_F(DesignSave, LayoutsAreStoredAndDeletedLayoutsLeaveTheTarget) {
  table("Orders");
  LayoutEntry* e = nullptr;
  ASSERT_FALSE(cat_layout_new(cat_, 3, 256, "Main", &e));
  ASSERT_FALSE(cat_layout_new(cat_, 3, 257, "List", &e));
  ASSERT_FALSE(cat_design_save(&db_, cat_, true, false));
  EXPECT_EQ(db_.stored_layouts.size(), 2u);
  ASSERT_NE(cat_find_layout(target_, 256, 0), nullptr);
  ASSERT_NE(cat_find_layout(target_, 257, 0), nullptr);
  EXPECT_STREQ(cat_layout_name(cat_find_layout(target_, 257, 0)), "List");
  // A whole save writes the database's own scripts too, then the directory.
  EXPECT_EQ(db_.rows_written, (std::vector<uint32_t>{kRowDatabaseAction, kRowLayoutDirectory}));
  // Unchanged layouts are not stored again by a partial save; a deleted one goes.
  for (LayoutEntry** link = &cat_->layouts; *link; link = &(*link)->next)
    if ((*link)->number == 257) {
      // The loop walks the links and not the entries, because cat_layout_free takes the pointer
      // that leads to the entry. The break leaves at once, before the loop would step on through a
      // changed link.
      ASSERT_FALSE(cat_layout_free(link, Err()));
      break;
    }
  ASSERT_FALSE(cat_design_save(&db_, cat_, false, false));
  // The count still stands at the two layouts of the first save: 256 was not stored again, and
  // dropping 257 stores nothing.
  EXPECT_EQ(db_.stored_layouts.size(), 2u);
  EXPECT_NE(cat_find_layout(target_, 256, 0), nullptr);
  EXPECT_EQ(cat_find_layout(target_, 257, 0), nullptr);
}

}  // namespace
