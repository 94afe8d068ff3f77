/*
 * Tests the catalogue's items and the tables, layouts and locks tied to them, calling the
 * catalogue's functions directly on the fixture's cat_. An item starts on the live list, can be
 * unlinked to the removed list, and is detached before it is freed by hand; several tests follow
 * that path and check that look-ups agree with it. Tests that need a file behind the catalogue put
 * a FakeDatabase in cat_->handle and clear it again before the fake is destroyed. The last group
 * also replaces global services with recording ones, to see which items are opened and released at
 * load.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/database/catalogue_services.h"
#include "catalogue/items/item_checks.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "catalogue/items/text_entries.h"
#include "catalogue_fixture.h"
#include "fake_database.h"
#include "host/services/upcalls.h"

namespace QB_FILE_NS {

class Items : public CatalogueTest {};

// Gives an empty string for a null item as well as for one without a name, so a failed look-up
// shows as a mismatch instead of building a string from a null pointer.
std::string name_of(const CatalogueItem* i) { return i && i->item_name() ? i->item_name() : ""; }


// Needs no fixture, as the item belongs to no catalogue and is freed by hand. The fields that
// would refer to something else, such as the table and index slot, start at -1 because 0 could be
// a real value.
TEST(CatalogueItemRecord, NewItemsHaveTheirDefaults) {
  CatalogueItem* i = nullptr;
  ASSERT_FALSE(cat_item_new(&i));
  EXPECT_EQ(i->number, -1);
  EXPECT_EQ(i->index_slot, -1);
  EXPECT_EQ(i->table, -1);
  EXPECT_EQ(i->origin, -1);
  EXPECT_EQ(i->revision, 0);
  EXPECT_EQ(i->options, 14u);
  EXPECT_EQ(i->sql_syntax, 2);
  EXPECT_EQ(i->flags, 0u);
  EXPECT_EQ(i->item_name(), nullptr);
  EXPECT_FALSE(cat_item_free(i, Err()));
}

// Number 5 has nothing above its low 16 bits, which makes it a table, so the stored kind 2 is
// ignored and 7 reported. For the query 0x10001 the stored kind counts: 2 is an action, 1 is not.
TEST_F(Items, KindOfATableItemIsAlwaysSeven) {
  CatalogueItem* t = add_item(5, "T");
  t->kind = 2;
  EXPECT_EQ(cat_item_kind(t), 7);
  CatalogueItem* q = add_item(0x10001, "Q");
  q->kind = 2;
  EXPECT_EQ(cat_item_kind(q), 2);
  EXPECT_TRUE(cat_item_is_action(q));
  q->kind = 1;
  EXPECT_FALSE(cat_item_is_action(q));
}

TEST_F(Items, FlagSettersMarkTheItemChangedOnlyOnAChange) {
  CatalogueItem* q = add_item(0x10001, "Q");
  // The flag is already clear, so setting it to false must not mark the item as modified.
  cat_item_set_unique(q, false);
  EXPECT_FALSE(cat_item_is_modified(q));
  cat_item_set_unique(q, true);
  EXPECT_TRUE(cat_item_is_modified(q));
  EXPECT_TRUE(cat_item_has_sort(q));
  // Clears the mark left by the previous setter, so that the next check sees the effect of
  // cat_item_set_flag1 alone.
  cat_item_set_modified(q, false);
  cat_item_set_flag1(q, true);
  EXPECT_TRUE(cat_item_is_modified(q));
  EXPECT_TRUE(cat_item_flags_1_or_2(q));
}

TEST_F(Items, LookUpByNumberNameAndClass) {
  CatalogueItem* hidden = add_item(0x10001, "Hidden", kItemHidden);
  CatalogueItem* pk = add_item(0x20003, "Primary key");
  CatalogueItem* join = add_item(0x40002, "Join");
  CatalogueItem* cascade = add_item(0x50002, "Cascade");
  add_item(0x10002, "Caf\xE9 orders");
  // A hidden item is passed over by the normal look-up and found by the _any one.
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x10001), nullptr);
  EXPECT_EQ(cat_find_item_by_number_any(cat_, 0x10001), hidden);
  // The item of table 3 is the one numbered 0x20003: the table number sits in the low 16 bits.
  // 0x10000 does not fit there and -1 is no table, so both give null.
  EXPECT_EQ(cat_table_item(cat_, 3), pk);
  EXPECT_EQ(cat_table_item(cat_, 0x10000), nullptr);
  EXPECT_EQ(cat_table_item(cat_, -1), nullptr);
  // Pairing runs one way: 0x40002 leads to 0x50002 with the same low part, but 0x50002 leads
  // nowhere.
  EXPECT_EQ(cat_paired_item(cat_, 0x40002), cascade);
  EXPECT_EQ(cat_paired_item(cat_, 0x50002), nullptr);
  (void)join;
  // Case and accents are ignored, so "CAFE ORDERS" finds the name with \xE9 in it. The whole name
  // must still match: "Cafe order" lacks the last letter and finds nothing.
  EXPECT_EQ(name_of(cat_find_item_by_name(cat_, "CAFE ORDERS")), "Caf\xE9 orders");
  EXPECT_EQ(cat_find_item_by_name(cat_, "Cafe order"), nullptr);
}

// Look-ups remember what they found; whatever happens to the item after,
// they answer as a walk of the live list would (and the sanitizers see no
// read of a freed item).
TEST_F(Items, LookUpsFollowRenamingRenumberingHidingAndRemoval) {
  CatalogueItem* a = add_item(0x10001, "Alpha");
  CatalogueItem* b = add_item(0x10002, "Beta");
  // These first look-ups are there to be remembered; without them the changes below would not meet
  // a stale answer.
  ASSERT_EQ(cat_find_item_by_number(cat_, 0x10001), a);
  ASSERT_EQ(cat_find_item_by_name(cat_, "ALPHA"), a);
  ASSERT_EQ(cat_find_item_by_name(cat_, "beta"), b);

  ASSERT_FALSE(cat_item_set_name(a, "Gamma"));
  EXPECT_EQ(cat_find_item_by_name(cat_, "Alpha"), nullptr);
  EXPECT_EQ(cat_find_item_by_name(cat_, "gamma"), a);
  // The number, and the flags further down, are written straight into the item with no call that
  // could tell the catalogue. A remembered answer must therefore be compared with the item's
  // present number and hidden flag before it is returned.
  a->number = 0x10005;
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x10001), nullptr);
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x10005), a);
  a->flags |= kItemHidden;
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x10005), nullptr);
  a->flags &= ~kItemHidden;
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x10005), a);

  // A later item of the same name or number stands first in the live list.
  CatalogueItem* c = add_item(0x10002, "BETA");
  EXPECT_EQ(cat_find_item_by_name(cat_, "Beta"), c);
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x10002), c);
  // The unlinked item still exists with its old name and number, so a remembered pointer to it
  // would look right. Being off the live list has to rule it out, and the older item b answers
  // again.
  cat_item_unlink(c);
  EXPECT_EQ(cat_find_item_by_name(cat_, "Beta"), b);
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x10002), b);
  cat_item_detach(c);
  EXPECT_FALSE(cat_item_free(c, Err()));

  // This item goes straight from the live list to being freed, without cat_item_unlink first, and
  // both look-ups must have forgotten it.
  cat_item_detach(a);
  EXPECT_FALSE(cat_item_free(a, Err()));
  EXPECT_EQ(cat_find_item_by_name(cat_, "Gamma"), nullptr);
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x10005), nullptr);
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x10002), b);
}

TEST_F(Items, UnlinkingMovesTheItemAndItsFieldListOut) {
  CatalogueItem* q = add_item(0x10001, "Q");
  ASSERT_FALSE(fieldlist_new(&q->fields));
  // Registers the query's field list under the query's own number; false marks it as not being a
  // real table.
  cat_table_insert(q->fields, cat_, 0x10001, false);
  cat_item_unlink(q);
  EXPECT_EQ(cat_->items, nullptr);
  EXPECT_EQ(cat_->removed, q);
  EXPECT_EQ(q->live, 0);
  EXPECT_EQ(cat_find_table(cat_, 0x10001), nullptr);
  // The item keeps its field list, but the list no longer counts as part of the catalogue, which
  // is why the table look-up above finds nothing.
  EXPECT_FALSE(q->fields->in_catalogue);
}

// Of the four flags set on the original, kItemUnique alone survives. The copy points at the same
// catalogue without being on its live list, so the test has to free it itself.
TEST_F(Items, CopiesAreUnlinkedAndLoseTheirLoadBits) {
  CatalogueItem* q = add_item(0x10001, "Q", kItemHidden | kItemChecked | kItemRebuildIndex | kItemUnique);
  q->index_slot = 30;
  q->kind = 5;
  set_bytes(&q->streams[1], "text");
  set_bytes(&q->definition, "def");
  CatalogueItem* copy = nullptr;
  ASSERT_FALSE(cat_item_copy(&copy, q));
  EXPECT_EQ(copy->flags, kItemUnique);
  EXPECT_EQ(copy->live, 0);
  EXPECT_EQ(copy->catalogue, cat_);
  EXPECT_EQ(copy->index_slot, 30);
  EXPECT_EQ(copy->kind, 5);
  EXPECT_EQ(name_of(copy), "Q");
  EXPECT_EQ(bytes_of(copy->streams[1]), "text");
  EXPECT_EQ(bytes_of(copy->definition), "def");
  EXPECT_FALSE(cat_item_free(copy, Err()));
}

TEST_F(Items, DiscardingKeepsAnItemInUseUntilItsLastRelease) {
  CatalogueItem* used = add_item(0x10001, "Used");
  // One open reference makes discarding hide the item and move it to the removed list instead of
  // freeing it, so the pointer can still be read below. The second item has no reference; both
  // have left the live list, hence a count of 0.
  used->open_refs = 1;
  add_item(0x10002, "Unused");
  EXPECT_FALSE(cat_query_discard(used, Err()));
  EXPECT_EQ(cat_->removed, used);
  EXPECT_TRUE(used->flags & kItemHidden);
  EXPECT_FALSE(cat_query_discard(cat_find_item_by_number(cat_, 0x10002), Err()));
  EXPECT_EQ(live_count(), 0);
}

TEST_F(Items, UpdatabilityAndTheSqlSyntax) {
  CatalogueItem* q = add_item(0x10001, "Q");
  EXPECT_TRUE(cat_item_is_updatable(q));
  // Without an SQL entry in stream 0 the answer is 0, whatever the sql_syntax field holds; a new
  // item has 2 there. Once the entry is present, the field's value, 3, is returned and the query
  // stops being updatable.
  EXPECT_EQ(cat_item_sql_syntax(q), 0);
  FlexAnchor a;
  long n = 0;
  ASSERT_FALSE(chunk_write_block(&a, &n, [](ChunkWriter& w) {
    text_entry_write(&w, kTextEntrySql, kTextValueSql, "", "SELECT 1", 8);
    return Err();
  }));
  Block sql = take_block(&a, n);
  set_bytes(&q->streams[0], std::string(sql.bytes.begin(), sql.bytes.end()));
  q->sql_syntax = 3;
  EXPECT_FALSE(cat_item_is_updatable(q));
  EXPECT_EQ(cat_item_sql_syntax(q), 3);
}

// --- Tables and their names ---------------------------------------------------------

TEST_F(Items, NewTablesAreNumberedAndNamedAfterTheTakenNames) {
  // A clash counts up digits at the end of the wanted name, or else adds a space and a number:
  // "Sales2024" becomes "Sales2025", "Orders" becomes "Orders 1", then "Orders 2". A name ending
  // in nine digits gets the added number instead. A null or empty wish starts from "Table1". Names
  // clash regardless of case, but the result keeps the case that was asked for.
  struct Case {
    std::vector<const char*> taken;
    const char* wanted;
    const char* expected;
  } cases[] = {
      {{"Table1"}, nullptr, "Table2"},
      {{"Table1", "Table2"}, "", "Table3"},
      {{"Sales2024"}, "Sales2024", "Sales2025"},
      {{"Orders"}, "Orders", "Orders 1"},
      {{"Orders", "Orders 1"}, "Orders", "Orders 2"},
      {{"X123456789"}, "X123456789", "X123456789 1"},
      {{"Stock"}, "Free", "Free"},
      {{"stock"}, "STOCK", "STOCK 1"},
  };
  for (const Case& c : cases) {
    // A fresh catalogue per case keeps taken names and table numbers from leaking into the next
    // one.
    DatabaseCatalogue* cat = nullptr;
    ASSERT_FALSE(cat_derive(nullptr, &cat));
    // Taken tables are numbered from 3 on, so after the loop n is the next free number, which
    // cat_new_table has to choose: with two taken names it is 5.
    int32_t n = 3;
    for (const char* t : c.taken) {
      TableDesc* node = nullptr;
      ASSERT_FALSE(fieldlist_new(&node));
      // Inserting comes first because it gives the node the number under which its item is then
      // created.
      cat_table_insert(node, cat, n++, true);
      ASSERT_FALSE(cat_item_create_for_table(cat, node, t));
    }
    int32_t number = -1;
    ASSERT_FALSE(cat_new_table(cat, c.wanted, &number));
    EXPECT_EQ(number, n);
    EXPECT_EQ(name_of(cat_find_item_by_number(cat, number)), c.expected);
    ASSERT_NE(cat_find_table(cat, number), nullptr);
    EXPECT_EQ(cat_find_table(cat, number)->real_table, 1u);
    EXPECT_FALSE(cat_release(cat, Err()));
  }
}

TEST_F(Items, LongTakenNamesKeepTheirFirst56Characters) {
  std::string long_name(70, 'x');
  add_item(3, long_name.c_str());
  char out[80];
  // The name has 70 characters and is taken, so it is cut to 56 before " 1" is added, 58 in all.
  ASSERT_FALSE(cat_unique_table_name(cat_, long_name.c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out), std::string(56, 'x') + " 1");
}

TEST_F(Items, ANameThatAnItemHasIsRefused) {
  TableDesc* node = nullptr;
  ASSERT_FALSE(fieldlist_new(&node));
  cat_table_insert(node, cat_, 3, true);
  add_item(0x10001, "Customers");
  // Tables and queries share one set of names, compared without regard to case: the query
  // "Customers" blocks a table called "customers". The message repeats the spelling that was asked
  // for, and no item for table 3 is left behind.
  Err e = cat_item_create_for_table(cat_, node, "customers");
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "A table or query with the name 'customers' already exists");
  EXPECT_EQ(cat_find_item_by_number(cat_, 3), nullptr);
}

TEST_F(Items, EnsuringTableItemsNamesTheFieldsAndTheTable) {
  FakeDatabase db;
  db.flags = kDbFileNew;
  // The handle must be in place before the table is inserted, since the insertion clears
  // kDbFileNew through it.
  cat_->handle = &db;
  TableDesc* node = nullptr;
  ASSERT_FALSE(fieldlist_new(&node));
  FieldDesc* f = nullptr;
  ASSERT_FALSE(fieldlist_append_new(node, &f));
  ASSERT_FALSE(fieldlist_append_new(node, &f));
  cat_table_insert(node, cat_, 7, true);
  EXPECT_FALSE(db.flags & kDbFileNew);  // the catalogue has content now
  // A query takes "Table1", so the unnamed table has to become "Table2".
  add_item(0x10001, "Table1");
  ASSERT_FALSE(cat_ensure_table_item(cat_, node));
  EXPECT_EQ(name_of(cat_find_item_by_number(cat_, 7)), "Table2");
  EXPECT_STREQ(field_name(node->fields), "FieldName_1");
  ASSERT_FALSE(cat_ensure_table_item(cat_, node));  // has one: nothing more
  EXPECT_EQ(live_count(), 2);
  // The fake is a local variable, while the fixture's catalogue is torn down after this body ends;
  // a handle left in place would point at a destroyed object.
  cat_->handle = nullptr;
}

TEST_F(Items, ATableThatALayoutShowsCannotBeDeleted) {
  TableDesc* node = nullptr;
  ASSERT_FALSE(fieldlist_new(&node));
  cat_table_insert(node, cat_, 3, true);
  LayoutEntry* e = nullptr;
  ASSERT_FALSE(cat_layout_new(cat_, 3, 256, "Invoices", &e));
  // The refusal must leave the table in the list. Once the layout has been moved to table 4, the
  // same call succeeds and the table is gone.
  Err refused = cat_table_delete(cat_, node, Err());
  ASSERT_TRUE(refused.is_error());
  EXPECT_STREQ(refused.text(), "Sorry, this table is still shown by the layout 'Invoices'");
  EXPECT_EQ(cat_find_table(cat_, 3), node);
  cat_layout_set_table(e, 4);
  EXPECT_FALSE(cat_table_delete(cat_, node, Err()));
  EXPECT_EQ(cat_find_table(cat_, 3), nullptr);
}

// A layout without a name (an import's) is named in the refusal as the
// Layouts menu lists it, by its place among the layouts: not "the layout ''".
TEST_F(Items, TheRefusalNamesALayoutWithoutANameByItsPlace) {
  TableDesc* node = nullptr;
  ASSERT_FALSE(fieldlist_new(&node));
  cat_table_insert(node, cat_, 3, true);
  LayoutEntry* first = nullptr;
  LayoutEntry* unnamed = nullptr;
  ASSERT_FALSE(cat_layout_new(cat_, 4, 256, "Invoices", &first));
  ASSERT_FALSE(cat_layout_new(cat_, 3, 257, nullptr, &unnamed));
  EXPECT_EQ(cat_layout_shown_name(first), "Invoices");
  // The 2 is the place among all the layouts: it is neither the layout's number, 257, nor its
  // place among those showing table 3, where it would come first.
  EXPECT_EQ(cat_layout_shown_name(unnamed), "Layout 2");
  Err refused = cat_table_delete(cat_, node, Err());
  ASSERT_TRUE(refused.is_error());
  EXPECT_STREQ(refused.text(), "Sorry, this table is still shown by the layout 'Layout 2'");
  EXPECT_EQ(cat_find_table(cat_, 3), node);
}

TEST_F(Items, TheTableListStaysInNumberOrder) {
  // Numbers arrive out of order and 5 comes twice, as equal numbers are kept, not merged. Table 12
  // goes in as not real: it appears in the full list but is skipped by cat_next_real_table, whose
  // walk begins with a null pointer.
  for (int32_t n : {9, 3, 5, 5, 12}) {
    TableDesc* t = nullptr;
    ASSERT_FALSE(fieldlist_new(&t));
    cat_table_insert(t, cat_, n, n != 12);
  }
  std::vector<int32_t> order;
  for (TableDesc* t = cat_->tables; t; t = t->catalogue_link) order.push_back(t->table_number);
  EXPECT_EQ(order, (std::vector<int32_t>{3, 5, 5, 9, 12}));
  std::vector<int32_t> real;
  for (TableDesc* t = cat_next_real_table(cat_, nullptr); t; t = cat_next_real_table(cat_, t))
    real.push_back(t->table_number);
  EXPECT_EQ(real, (std::vector<int32_t>{3, 5, 5, 9}));
}

// --- Query locks ----------------------------------------------------------------------

TEST_F(Items, TheSecondEditLockOfAQueryIsRefused) {
  CatalogueItem* q = add_item(0x10001, "Sales by month");
  ASSERT_FALSE(cat_query_lock_level(q, 2));
  Err e = cat_query_lock_level(q, 2);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "Sorry, the query 'Sales by month' is already being edited");
  // Level 1 locks are counted and can be shared, even while the edit lock of level 2 is held.
  // Level 2 admits one holder, and giving it back makes it available again although three level 1
  // locks remain.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(cat_query_lock_level(q, 1));
  EXPECT_EQ(q->lock_level1, 3);
  ASSERT_FALSE(cat_query_unlock_level(q, 2));
  EXPECT_FALSE(cat_query_lock_level(q, 2));

  CatalogueItem* relation = add_item(0x40001, "Join");
  EXPECT_FALSE(cat_query_lock_level(relation, 2));
  EXPECT_FALSE(cat_query_lock_level(relation, 2));  // not a query: no count
  EXPECT_EQ(relation->lock_level2, 0);
}

TEST_F(Items, ACopyUnlocksWhereItsLockWasTaken) {
  CatalogueItem* q = add_item(0x10001, "Q");
  ASSERT_FALSE(cat_query_lock_level(q, 2));
  DatabaseCatalogue* work = nullptr;
  ASSERT_FALSE(cat_derive(nullptr, &work));
  CatalogueItem* copy = nullptr;
  ASSERT_FALSE(cat_item_copy(&copy, q));
  // The copy sits in another catalogue, so lock_source tells the unlock where the lock was taken.
  // The item of the same number there, q, drops from 1 to 0, and the source is then cleared so
  // that the lock is not given back twice.
  copy->lock_source = cat_;
  cat_item_link(work, copy);
  ASSERT_FALSE(cat_query_unlock_level(copy, 2));
  EXPECT_EQ(q->lock_level2, 0);
  EXPECT_EQ(copy->lock_source, nullptr);
  EXPECT_FALSE(cat_release(work, Err()));
}

TEST_F(Items, AnUnusedTemporaryQueryGoesWithItsLastLock) {
  CatalogueItem* t = add_item(0x60001, "Temp");
  ASSERT_FALSE(cat_query_lock_level(t, 1));
  ASSERT_FALSE(cat_query_unlock_level(t, 1));
  // The _any look-up would also find a hidden item, so null here means that the query has left the
  // live list, not merely been hidden. The pointer t must not be used after the unlock.
  EXPECT_EQ(cat_find_item_by_number_any(cat_, 0x60001), nullptr);
}

TEST_F(Items, ServedQueriesAreLockedByTheServer) {
  FakeDatabase db;
  int server = 0;
  // A server link makes both edit locks succeed without raising the local count; compare the
  // refusal of the second one for a local query above.
  db.server = &server;
  cat_->handle = &db;
  CatalogueItem* q = add_item(0x10001, "Q");
  EXPECT_FALSE(cat_query_lock_level(q, 2));
  EXPECT_FALSE(cat_query_lock_level(q, 2));
  EXPECT_EQ(q->lock_level2, 0);
  cat_->handle = nullptr;
}

// --- Checks at load -----------------------------------------------------------------------


std::vector<int32_t> g_opened;
std::vector<int32_t> g_released;
std::vector<std::string> g_boxes;

// Swaps the global view services and the error box for versions that record into the g_ vectors.
// Those are globals because the hooks capture nothing, and they are cleared in SetUp because they
// outlast a single test.
class Checks : public CatalogueTest {
 protected:
  void SetUp() override {
    saved_ = catalogue_services();
    g_opened.clear();
    g_released.clear();
    g_boxes.clear();
    catalogue_services().item_open_view = [](CatalogueItem* item, Err* report) {
      g_opened.push_back(item->number);
      // Two ways to fail: 0x10009 returns an error from the call, while 0x10008 returns success
      // and leaves its error in *report. Other numbers open without trouble.
      if (item->number == 0x10009) return err_make(1, "ErQuNotFnd");
      if (item->number == 0x10008) *report = err_make(1, "ErApp");
      return Err();
    };
    catalogue_services().item_release_view = [](CatalogueItem* item, Err pending) {
      g_released.push_back(item->number);
      return pending;
    };
    saved_box_ = set_error_box_hook([](const std::string& text) { g_boxes.push_back(text); });
    // The base SetUp runs after the hooks are installed and the base TearDown before they are
    // restored, so the catalogue's whole life is spent under the recording versions.
    CatalogueTest::SetUp();
  }
  void TearDown() override {
    CatalogueTest::TearDown();
    catalogue_services() = saved_;
    set_error_box_hook(saved_box_);
  }
  CatalogueServices saved_;
  ErrorBoxHook saved_box_;
};


TEST_F(Checks, ItemsAreCheckedInThreePassesAndFailuresReported) {
  FakeDatabase db;
  cat_->handle = &db;
  CatalogueItem* no_table = add_item(0x10001, "No table", kItemUnique);
  CatalogueItem* slot_less = add_item(0x10002, "Slotless", kItemKeepsIndex);
  slot_less->table = 3;
  CatalogueItem* with_slot = add_item(0x10003, "With slot", kItemUnique);
  with_slot->table = 3;
  with_slot->index_slot = 30;
  add_item(0x10004, "Plain");
  CatalogueItem* per_table = add_item(0x20003, "Primary", kItemUnique);
  CatalogueItem* failing = add_item(0x10009, "Broken", kItemUnique);
  ASSERT_FALSE(cat_check_items(cat_));
  // The item with index slot 30 is opened first, then the two tied to table 3 without a slot
  // (0x20003 through its number), then the two without a table. 0x10004 has no flags set and is
  // not opened at all. The broken query does not stop the run or make cat_check_items fail: its
  // error goes to the error box, and 0x10001 is still opened after it.
  EXPECT_EQ(g_opened, (std::vector<int32_t>{0x10003, 0x20003, 0x10002, 0x10009, 0x10001}));
  EXPECT_TRUE(no_table->flags & kItemChecked);
  EXPECT_TRUE(per_table->flags & kItemChecked);
  EXPECT_FALSE(failing->flags & kItemChecked);
  EXPECT_EQ(g_boxes, (std::vector<std::string>{"Error in query 'Broken': Query not found"}));
  EXPECT_EQ(db.flushes, 1);

  // Checked items are not opened again; closing releases them all.
  g_opened.clear();
  ASSERT_FALSE(cat_check_items(cat_));
  // The broken query was left without kItemChecked, so it is tried again while the checked ones
  // are skipped.
  EXPECT_EQ(g_opened, (std::vector<int32_t>{0x10009}));
  ASSERT_FALSE(cat_close_checked_items(cat_, Err()));
  // Four of the five opened items had passed, and those are the ones released; the failed query is
  // not.
  EXPECT_EQ(g_released.size(), 4u);
  for (CatalogueItem* i = cat_->items; i; i = i->next) EXPECT_FALSE(i->flags & kItemChecked);
  cat_->handle = nullptr;
}

TEST_F(Checks, AnIndexThatCannotBeUsedIsDropped) {
  FakeDatabase db;
  cat_->handle = &db;
  CatalogueItem* q = add_item(0x10008, "Stale index", kItemUnique);
  q->table = 3;
  // The slot and the key list tag are set by hand to stand for an index stored earlier, which the
  // check then has to drop.
  q->index_slot = 31;
  q->key_list.stored_tag = kChunkKeyList;
  Err e = cat_item_check_view(q);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "Sorry, you cannot display the result of an append query");
  EXPECT_EQ(q->index_slot, -1);
  EXPECT_TRUE(q->key_list.empty());
  // Dropping the index is written back to the database at once, and the view that had been opened
  // is released. The reported error is still returned, so the item stays unchecked.
  EXPECT_EQ(db.catalogue_writes, 1);
  EXPECT_EQ(g_released, (std::vector<int32_t>{0x10008}));
  EXPECT_FALSE(q->flags & kItemChecked);
  cat_->handle = nullptr;
}

}  // namespace QB_FILE_NS
