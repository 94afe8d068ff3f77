/*
 * Exercises the database catalogue against a fake database: item numbers and serials, derived
 * working copies, loading and writing, login, and the conversion of old summary tables. Fixture
 * tests start from a catalogue without a database and attach a fake through its handle where they
 * need one; the load tests let cat_create build the catalogue from rows and tables that the fake
 * supplies. The fake records slots, headers, rows, flushes and rollbacks, and the expectations
 * compare those records. Services and hooks are global, so a test that replaces them puts the old
 * ones back. A catalogue must be released, or its handle cleared, before a local fake goes out of
 * scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "catalogue_fixture.h"
#include "fake_database.h"
#include "host/services/upcalls.h"

namespace QB_FILE_NS {

// Builds a table with one field per given id. The fields are appended while the list is still
// outside any catalogue, where new fields get no serial, so the ids stay exactly as given and the
// catalogue's counter does not move. With real false the table is one that serial counting and
// derived copies pass over.
TableDesc* add_table(DatabaseCatalogue* c, int32_t number, std::initializer_list<uint32_t> ids = {},
                     bool real = true) {
  TableDesc* t = nullptr;
  EXPECT_FALSE(fieldlist_new(&t));
  for (uint32_t id : ids) {
    FieldDesc* f = nullptr;
    EXPECT_FALSE(fieldlist_append_new(t, &f));
    f->id = id;
  }
  cat_table_insert(t, c, number, real);
  return t;
}

// Adds nothing to its base; gtest takes the suite name from the fixture class.
class Catalogue : public CatalogueTest {};


// --- Numbers ------------------------------------------------------------------------

TEST(CatalogueNumbers, ClassesByRange) {
  // The pairs sit on the edges of the ranges: 0xFFFF is the last table and 0x10000 the first
  // stored query, 0x0FFFFFFF the last temporary and 0x10000000 the first alias. 0x30000 is a class
  // of its own below the unique numbers, and -1 alone means unnumbered, while -5 falls under
  // other.
  struct Case {
    int32_t number;
    ItemClass cls;
  } cases[] = {
      {-1, ItemClass::kUnnumbered},       {0, ItemClass::kTable},
      {0xFFFF, ItemClass::kTable},        {0x10000, ItemClass::kStoredQuery},
      {0x1FFFF, ItemClass::kStoredQuery}, {0x20003, ItemClass::kPrimaryKey},
      {0x30000, ItemClass::kRelationships}, {0x30001, ItemClass::kUnique},
      {0x40000, ItemClass::kJoin},        {0x50000, ItemClass::kCascade},
      {0x60000, ItemClass::kTemporary},   {0x0FFFFFFF, ItemClass::kTemporary},
      {0x10000000, ItemClass::kAlias},    {0x1000FFFF, ItemClass::kAlias},
      {0x10010000, ItemClass::kOther},    {-5, ItemClass::kOther},
  };
  for (const Case& c : cases) EXPECT_EQ(cat_number_class(c.number), c.cls) << std::hex << c.number;
}

// Each counter starts at the first number of its class. Unique numbers start at 0x30001 because
// 0x30000 belongs to the relationships item. Tables have no counter here and give -1; their
// numbers come from cat_next_table_number.
TEST_F(Catalogue, CountersHandOutNumbersOfTheirClass) {
  EXPECT_EQ(cat_alloc_number(cat_, ItemClass::kStoredQuery), 0x10000);
  EXPECT_EQ(cat_alloc_number(cat_, ItemClass::kStoredQuery), 0x10001);
  EXPECT_EQ(cat_alloc_number(cat_, ItemClass::kUnique), 0x30001);
  EXPECT_EQ(cat_alloc_number(cat_, ItemClass::kJoin), 0x40000);
  EXPECT_EQ(cat_alloc_number(cat_, ItemClass::kTemporary), 0x60000);
  EXPECT_EQ(cat_alloc_number(cat_, ItemClass::kAlias), 0x10000000);
  EXPECT_EQ(cat_alloc_number(cat_, ItemClass::kTable), -1);
  // 0x1FFFF is the last stored query; handing out 0x20000 would give a number of another class.
  cat_->next_query_number = 0x20000;  // the class is used up
  EXPECT_EQ(cat_alloc_number(cat_, ItemClass::kStoredQuery), -1);
}

// A raised counter stands one past the live item of its class, such as 0x10007 to 0x10008, so the
// next number handed out cannot collide with it.
TEST_F(Catalogue, RaisingCountersFollowsTheLiveItems) {
  add_item(0x10007, "Q");
  add_item(0x3000A, "U");
  add_item(0x40001, "J");
  add_item(0x60009, "T");
  add_item(0x10000002, "A");
  cat_raise_counters(cat_);
  EXPECT_EQ(cat_->next_query_number, 0x10008);
  EXPECT_EQ(cat_->next_unique_number, 0x3000B);
  EXPECT_EQ(cat_->next_join_number, 0x40002);
  EXPECT_EQ(cat_->next_temp_number, 0x60000);  // never raised
  EXPECT_EQ(cat_->next_alias_number, 0x10000003);
}

// Serials run from 0x1000000 to 0x8FFFFFF and then start again at the first.
TEST_F(Catalogue, SerialNumbersWrap) {
  cat_set_next_serial(cat_, 0x8FFFFFF);
  EXPECT_EQ(cat_next_serial(cat_), 0x8FFFFFFu);
  EXPECT_EQ(cat_next_serial(cat_), 0x1000000u);
  EXPECT_EQ(cat_next_serial(cat_), 0x1000001u);
  cat_set_next_serial(cat_, 0);  // never set: starts at the first serial
  EXPECT_EQ(cat_next_serial(cat_), 0x1000000u);
}

// The start is random within 0x8000 values, so the bounds are tried over twenty draws rather than
// one.
TEST(CatalogueSerials, AFreshCatalogueStartsLow) {
  for (int i = 0; i < 20; ++i) {
    uint32_t s = cat_random_serial();
    EXPECT_GE(s, 0x1000000u);
    EXPECT_LE(s, 0x1007FFFu);
  }
}

TEST_F(Catalogue, RecomputedSerialFollowsTheNewestAcrossAWrap) {
  cat_recompute_serial(cat_);
  EXPECT_EQ(cat_->next_serial, 0x1000000u);  // no serial in use

  // Id 5 is below the serial range and does not count; the newest of the other two is 0x1000010,
  // which makes the next one 0x1000011.
  TableDesc* t = add_table(cat_, 3, {5, 0x1000010, 0x1000004});
  // Its serial is higher than those of table 3, so counting it would show at once in the result.
  add_table(cat_, 4, {0x2000000}, false);  // not a real table: not counted
  cat_recompute_serial(cat_);
  EXPECT_EQ(cat_->next_serial, 0x1000011u);

  // A chained table of a real table counts.
  TableDesc* chained = nullptr;
  ASSERT_FALSE(fieldlist_new(&chained));
  FieldDesc* f = nullptr;
  ASSERT_FALSE(fieldlist_append_new(chained, &f));
  f->id = 0x1000020;
  t->next = chained;
  chained->head = t;
  cat_recompute_serial(cat_);
  EXPECT_EQ(cat_->next_serial, 0x1000021u);

  // Across the wrap, whatever the order met.
  EXPECT_EQ(serial_candidate_step(serial_candidate_step(0, 0x8FFFFF0), 0x1000003), 0x1000004u);
  // The step takes the candidate so far and one id. Counting up from 0x8FFFFF0 and wrapping,
  // 0x1000003 is only 19 steps on, so it is the newer of the two although it is the smaller
  // number, and the candidate becomes 0x1000004 in either order.
  EXPECT_EQ(serial_candidate_step(serial_candidate_step(0, 0x1000003), 0x8FFFFF0), 0x1000004u);
  EXPECT_EQ(serial_candidate_step(0, 0x8FFFFFF), 0x1000000u);
  EXPECT_EQ(serial_candidate_step(0x1000005, 0x9000000), 0x1000005u);  // not a serial
}

TEST_F(Catalogue, NextTableNumber) {
  // The result is the lowest free number from 3 up, with index slots taking numbers as well:
  // tables 3, 4 and 6 leave 5, and tables 3 to 5 with index slot 6 leave 7. The long cases fill
  // the numbers up to 21, so the search has to go on past that point, to 22 or, behind two index
  // slots, to 24.
  struct Case {
    std::vector<int32_t> tables;
    std::vector<int32_t> index_slots;
    int32_t expected;
  } cases[] = {
      {{}, {}, 3},
      {{3, 4, 6}, {}, 5},
      {{3, 4, 5}, {6}, 7},
      {{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, {}, 22},
      {{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, {22, 23}, 24},
      {{3}, {0x7FFFFFF}, 4},  // a slot no file can have is ignored
  };
  for (const Case& c : cases) {
    // Each case gets a catalogue of its own, since removed items keep their slots taken.
    DatabaseCatalogue* cat = nullptr;
    ASSERT_FALSE(cat_derive(nullptr, &cat));
    for (int32_t t : c.tables) add_table(cat, t);
    for (int32_t s : c.index_slots) {
      CatalogueItem* i = nullptr;
      ASSERT_FALSE(cat_item_new(&i));
      i->index_slot = s;
      cat_item_link(cat, i);
      cat_item_unlink(i);  // removed items' slots count too
    }
    int32_t n = -1;
    ASSERT_FALSE(cat_next_table_number(cat, &n));
    EXPECT_EQ(n, c.expected);
    EXPECT_FALSE(cat_release(cat, Err()));
  }
}

TEST_F(Catalogue, ReservingSlotsCoversTablesAndIndexSlots) {
  FakeDatabase db;
  // The highest slot in use is 30, so the space must be 31; slot 25 comes from an index, not from
  // a table.
  add_table(cat_, 3);
  add_table(cat_, 30);
  add_item(0x10001, "Q")->index_slot = 25;
  ASSERT_FALSE(cat_reserve_table_slots(&db, cat_));
  EXPECT_EQ(db.slots, (std::set<int32_t>{3, 25, 30}));
  EXPECT_EQ(db.slot_space, 31);
  DatabaseCatalogue* small = nullptr;
  ASSERT_FALSE(cat_derive(nullptr, &small));
  ASSERT_FALSE(cat_reserve_table_slots(&db, small));
  // An empty catalogue still asks for 22 slots, numbers 0 to 21.
  EXPECT_EQ(db.slot_space, 22);
  EXPECT_FALSE(cat_release(small, Err()));
}

// --- Derived catalogues ---------------------------------------------------------------

TEST_F(Catalogue, DerivedCataloguesAreNamedByTheirIdentifier) {
  DatabaseCatalogue* found = nullptr;
  std::string name = cat_display_name(cat_);
  ASSERT_EQ(name[0], '#');
  // Opening by name gives the same object with one more reference, which the caller has to
  // release.
  ASSERT_FALSE(cat_open_by_name(name.c_str(), &found, nullptr));
  EXPECT_EQ(found, cat_);
  EXPECT_EQ(cat_ref_count(cat_), 2);
  EXPECT_FALSE(cat_release(found, Err()));

  // Identifiers count up; "#1a" is identifier 0x1A.
  DatabaseCatalogue* next = nullptr;
  ASSERT_FALSE(cat_derive(nullptr, &next));
  EXPECT_EQ(next->id, cat_->id + 1);
  uint32_t given = next->id;
  // The identifier is forced to 0x1A so that the text is known, and put back afterwards.
  next->id = 0x1A;
  ASSERT_FALSE(cat_open_by_name("#1a", &found, nullptr));
  EXPECT_EQ(found, next);
  EXPECT_STREQ(cat_display_name(found), "#1a");
  EXPECT_FALSE(cat_release(found, Err()));
  next->id = given;
  std::vector<DatabaseCatalogue*> made{next};
  // Refused are a non-hex digit at the start or after a good one, a missing number, and nine
  // digits, which do not fit in 32 bits.
  for (const char* bad : {"#zz", "#", "#1g", "#123456789"}) {
    // Set to a real catalogue first, so the null below shows that a failed lookup clears the
    // result. An unknown name is no error; the null is the sole sign.
    found = cat_;
    EXPECT_FALSE(cat_open_by_name(bad, &found, nullptr));
    EXPECT_EQ(found, nullptr) << bad;
  }
  for (DatabaseCatalogue* c : made) EXPECT_FALSE(cat_release(c, Err()));
}

// Walks a working copy through its life: what is copied and what stays behind, a second derive
// that shares the copy, and a parent that goes away before it.
TEST_F(Catalogue, ADerivedCatalogueCopiesTablesItemsAndLayouts) {
  FakeDatabase db;
  cat_->handle = &db;
  add_table(cat_, 3, {0x1000005});
  add_table(cat_, 9, {}, false);
  add_item(3, "Customers", kItemNotStored);
  add_item(0x10001, "By name");
  add_item(0x60001, "Temporary");
  LayoutEntry* layout = nullptr;
  ASSERT_FALSE(cat_layout_new(cat_, 3, 256, "Main", &layout));

  DatabaseCatalogue* copy = nullptr;
  ASSERT_FALSE(cat_derive(cat_, &copy));
  EXPECT_EQ(copy->parent, cat_);
  EXPECT_EQ(copy->handle, nullptr);
  EXPECT_EQ(db.layout_locks, 1);
  EXPECT_NE(cat_find_table(copy, 3), nullptr);
  EXPECT_EQ(cat_find_table(copy, 9), nullptr);  // only real tables
  ASSERT_NE(cat_find_item_by_number(copy, 3), nullptr);
  EXPECT_FALSE(cat_find_item_by_number(copy, 3)->flags & kItemNotStored);
  EXPECT_NE(cat_find_item_by_number(copy, 0x10001), nullptr);
  EXPECT_EQ(cat_find_item_by_number(copy, 0x60001), nullptr);
  EXPECT_EQ(copy->next_serial, 0x1000006u);
  LayoutEntry* copied = cat_find_layout(copy, 256, 0);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->source, layout);
  // The copy has no handle of its own and still shows the file's name, unlike a catalogue derived
  // from nothing, which shows its identifier.
  EXPECT_STREQ(cat_display_name(copy), "Orders.qb1");

  // Deriving again gives the same working copy.
  DatabaseCatalogue* again = nullptr;
  ASSERT_FALSE(cat_derive(cat_, &again));
  EXPECT_EQ(again, copy);
  EXPECT_EQ(cat_ref_count(copy), 2);
  EXPECT_FALSE(cat_release(again, Err()));

  // Releasing the parent detaches the child first.
  cat_->refs = 1;
  // With the count set to 1 this release is the final one, although a copy still points at the
  // parent. It must clear the copy's links to the parent and its layout and give back the layout
  // lock.
  EXPECT_FALSE(cat_release(cat_, Err()));
  cat_ = nullptr;
  EXPECT_EQ(copy->parent, nullptr);
  EXPECT_EQ(copied->source, nullptr);
  EXPECT_EQ(db.layout_locks, 0);
  EXPECT_FALSE(cat_release(copy, Err()));
}

TEST_F(Catalogue, RelatedAndRemoteCatalogues) {
  FakeDatabase a, b;
  int server = 0;
  DatabaseCatalogue* other = nullptr;
  ASSERT_FALSE(cat_derive(nullptr, &other));
  EXPECT_TRUE(cat_related(cat_, cat_));
  EXPECT_FALSE(cat_related(cat_, other));
  EXPECT_FALSE(cat_related(cat_, nullptr));
  cat_->handle = &a;
  other->handle = &b;
  EXPECT_FALSE(cat_is_remote(cat_));
  // Both fakes point at the same server variable; sharing that address is what makes the two
  // catalogues belong to the same server.
  a.server = b.server = &server;
  EXPECT_TRUE(cat_is_remote(cat_));
  EXPECT_TRUE(cat_same_server(cat_, other));
  a.flags = kDbFileReadOnly;
  EXPECT_TRUE(cat_file_read_only(cat_));
  // The fakes are locals, so the handles are cleared before either catalogue is released.
  cat_->handle = nullptr;
  other->handle = nullptr;
  EXPECT_FALSE(cat_release(other, Err()));
}

TEST_F(Catalogue, OpeningADatabaseByNameDerivesFromItsCatalogue) {
  // Static, so that the lambdas below can use them without capturing anything.
  static FakeDatabase db;
  static DatabaseCatalogue* file_catalogue = nullptr;
  static int closed;
  closed = 0;  // each run of the test counts afresh
  ASSERT_FALSE(cat_derive(nullptr, &file_catalogue));
  // The database hands out this catalogue as its shared one, which is why the catalogue opened by
  // name has it as parent.
  db.shared = file_catalogue;
  CatalogueServices saved = catalogue_services();
  catalogue_services().open_database = [](const char* name, DatabaseLink** h) {
    *h = &db;
    return Err();
  };
  catalogue_services().close_database = [](DatabaseLink*, Err pending) {
    ++closed;
    return pending;
  };
  DatabaseCatalogue* c = nullptr;
  DatabaseLink* handle = nullptr;
  ASSERT_FALSE(cat_open_by_name("Orders.qb1", &c, &handle));
  EXPECT_EQ(handle, &db);
  EXPECT_EQ(c->parent, file_catalogue);
  EXPECT_FALSE(cat_release_and_close(c, handle, Err()));
  EXPECT_EQ(closed, 1);
  catalogue_services() = saved;
  EXPECT_FALSE(cat_release(file_catalogue, Err()));
}

TEST_F(Catalogue, LinkedCataloguesAreReleasedWithTheirHolder) {
  DatabaseCatalogue* other = nullptr;
  ASSERT_FALSE(cat_derive(nullptr, &other));
  // cat_set_linked takes over the caller's reference instead of adding one. The count goes from 1
  // to 2 here, stays 2 when linked, and drops to 1 when the link is replaced by null; the second
  // link then takes over the last reference.
  cat_add_ref(other);
  EXPECT_FALSE(cat_set_linked(cat_, other, Err()));
  EXPECT_FALSE(cat_set_linked(cat_, nullptr, Err()));
  EXPECT_EQ(cat_ref_count(other), 1);
  EXPECT_FALSE(cat_set_linked(cat_, other, Err()));  // released with cat_
}

// --- Loading --------------------------------------------------------------------------

TEST(CatalogueLoad, ItemsTablesAndSlotsFromTheDatabase) {
  // The stored block: a nameless query, a table item with bits that do not
  // survive a load, and an item with an index slot but no key list.
  DatabaseCatalogue* writer = nullptr;
  ASSERT_FALSE(cat_derive(nullptr, &writer));
  CatalogueItem* i = nullptr;
  ASSERT_FALSE(cat_item_new(&i));
  i->number = 0x10001;
  cat_item_link(writer, i);
  ASSERT_FALSE(cat_item_new(&i));
  i->number = 4;
  i->flags = kItemHidden | kItemChanged | kItemRebuildIndex | kItemUnique;  // bit 11 would not be written
  ASSERT_FALSE(cat_item_set_name(i, "Stock"));
  cat_item_link(writer, i);
  ASSERT_FALSE(cat_item_new(&i));
  i->number = 0x10002;
  i->index_slot = 24;
  ASSERT_FALSE(cat_item_set_name(i, "Indexed"));
  cat_item_link(writer, i);
  FlexAnchor anchor;
  long length = 0;
  // The stored block comes from the catalogue's own writer, so the load below reads back the same
  // format.
  ASSERT_FALSE(cat_write_all_chunks(writer, &anchor, &length, false, kWriteFileRow));
  Block block = take_block(&anchor, length);
  ASSERT_FALSE(cat_release(writer, Err()));

  FakeDatabase db;
  db.rows[kRowCatalogue] = block.bytes;
  db.driver_tables = {3, 4, 5};
  // Slots 0 to 25 exist. After the load tables 3 to 5 are in use and item 0x10002 has lost slot
  // 24, so 6 to 25 are free and each of them is reset.
  db.slot_space = 26;
  DatabaseCatalogue* c = nullptr;
  ASSERT_FALSE(cat_create(&db, &c));
  CatalogueItem* blank = cat_find_item_by_number(c, 0x10001);
  ASSERT_NE(blank, nullptr);
  EXPECT_STREQ(blank->item_name(), "Blank");
  CatalogueItem* stock = cat_find_item_by_number(c, 4);
  ASSERT_NE(stock, nullptr);
  // The hidden, changed and rebuild marks are gone after the load; the unique mark is the one that
  // is kept.
  EXPECT_EQ(stock->flags, kItemUnique);
  EXPECT_EQ(cat_find_item_by_number(c, 0x10002)->index_slot, -1);
  // Tables from the driver get their table items: 4 has one already.
  EXPECT_STREQ(cat_find_item_by_number(c, 3)->item_name(), "Table1");
  // The number in the made-up name counts the names given, not the tables: table 5 becomes
  // "Table2" because table 4 already had an item.
  EXPECT_STREQ(cat_find_item_by_number(c, 5)->item_name(), "Table2");
  EXPECT_EQ(db.reset_slots, (std::vector<int32_t>{6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                                  23, 24, 25}));
  EXPECT_EQ(c->next_query_number, 0x10003);
  EXPECT_EQ(db.flushes, 1);  // after the item checks
  EXPECT_FALSE(db.flags & kDbFileNew);
  EXPECT_FALSE(cat_release(c, Err()));
}

TEST(CatalogueLoad, ANewFileLoadsNothingAndAServedOneIsFetched) {
  FakeDatabase fresh;
  fresh.flags = kDbFileNew;
  // A new file has no stored tables to ask for, so the driver's table 3 must not show up.
  fresh.driver_tables = {3};
  DatabaseCatalogue* c = nullptr;
  ASSERT_FALSE(cat_create(&fresh, &c));
  EXPECT_EQ(c->tables, nullptr);
  EXPECT_EQ(c->refs, 1);
  EXPECT_FALSE(cat_release(c, Err()));

  FakeDatabase served;
  int server = 0;
  served.server = &server;
  ASSERT_FALSE(cat_create(&served, &c));
  EXPECT_EQ(served.fetches, (std::vector<uint32_t>{7}));
  EXPECT_FALSE(cat_release(c, Err()));
}

TEST(CatalogueLoad, ADamagedRowFailsTheOpen) {
  FakeDatabase db;
  db.rows[kRowCatalogue] = {8, 16, 0, 0, 0, 0, 0, 0};
  DatabaseCatalogue* c = nullptr;
  Err e = cat_create(&db, &c);
  // is_error tells a real failure from a quiet status such as a declined conversion. No catalogue
  // is handed out, so there is nothing to release.
  EXPECT_TRUE(e.is_error());
  EXPECT_EQ(c, nullptr);
}

// Writing the whole catalogue first brings index slots and key lists into line, then builds the
// block. The block itself is thrown away here; what counts are the slots on the items and the
// calls the fake recorded.
TEST_F(Catalogue, WritingTheWholeCatalogueReconcilesIndexSlots) {
  FakeDatabase db;
  cat_->handle = &db;
  // Slot 23 of an item that lost its key list; slot 24 dirty but keyed; an
  // item with a key list but no slot.
  add_item(0x10001, "Lost")->index_slot = 23;
  CatalogueItem* keyed = add_item(0x10002, "Keyed");
  keyed->index_slot = 24;
  keyed->key_list.stored_tag = kChunkKeyList;
  db.dirty_slots = {24};
  CatalogueItem* fresh = add_item(0x10003, "Fresh");
  // A key list's stored tag is enough to make the item count as keyed; no list contents are
  // needed.
  fresh->key_list.stored_tag = kChunkKeyList;
  add_table(cat_, 3);

  FlexAnchor anchor;
  long length = 0;
  ASSERT_FALSE(cat_write_all_chunks(cat_, &anchor, &length, false, kWriteFileRow));
  flex_free(&anchor).ignore();
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x10001)->index_slot, -1);
  EXPECT_EQ(keyed->index_slot, 24);
  // Table 3 is taken and 4 is the lowest number free, so the new index goes there.
  EXPECT_EQ(fresh->index_slot, 4);
  // Header 24 is written because its slot was dirty, header 23 because its item gave the slot up.
  // The order is part of the expectation.
  EXPECT_EQ(db.headers_written, (std::vector<int32_t>{24, 23}));
  // Only slots whose use changed are reported: 23 was given up and 4 newly taken, while 24 stays
  // with its item.
  EXPECT_EQ(db.changed_slots, (std::vector<int32_t>{23, 4}));
  EXPECT_TRUE(db.slots.count(4));
  cat_->handle = nullptr;
}

// --- Login and changes ------------------------------------------------------------------

TEST_F(Catalogue, ALoginWithoutTheRightToOpenAppliesNothing) {
  FakeDatabase db;
  cat_->handle = &db;
  TableDesc* t = add_table(cat_, 3);
  FieldDesc* secret = nullptr;
  ASSERT_FALSE(fieldlist_append_new(t, &secret));
  ASSERT_FALSE(field_set_name(secret, "Secret pay"));
  // 0x400007FF less the value 2; the second login below has that bit and is let in.
  db.login_result.rights = 0x400007FD;  // all but bit 1
  // The name ends at the tab, so "guest" is kept, and it is set even though this login is refused.
  db.login_result.user_name = "guest\ttail";
  Err e = cat_login(cat_, nullptr, "", 0);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "Sorry, you are not allowed to access this database");
  // After the refused login both bits of the field are on; the accepted one further down leaves
  // only 0x1000000.
  EXPECT_EQ(secret->flags & 0x3000000u, 0x3000000u);
  EXPECT_STREQ(cat_user_name(cat_), "guest");

  db.login_result.rights = 0x400007FF;
  db.login_result.user = 7;
  ASSERT_FALSE(cat_login(cat_, nullptr, "", 0));
  EXPECT_EQ(cat_user(cat_), 7);
  EXPECT_EQ(secret->flags & 0x3000000u, 0x1000000u);
  EXPECT_TRUE(cat_->state & kCatRightsApplied);
  cat_->handle = nullptr;
}

TEST_F(Catalogue, StoringClearsTheChangeMarks) {
  LayoutEntry* e = nullptr;
  ASSERT_FALSE(cat_layout_new(cat_, 3, 256, "Main", &e));
  e->state = kLayoutChanged;
  cat_mark_changed(cat_);
  cat_->store_pending = 1;
  // A second reference makes the catalogue shared. While it is, storing must leave the change
  // marks of the catalogue and its layouts alone; once the count is back to 1, the same call
  // clears them.
  cat_add_ref(cat_);
  cat_stored(cat_);  // shared: only the pending mark goes
  EXPECT_EQ(cat_->store_pending, 0);
  EXPECT_EQ(cat_->changed, 1);
  EXPECT_FALSE(cat_release(cat_, Err()));
  cat_stored(cat_);
  EXPECT_EQ(cat_->changed, 0);
  EXPECT_EQ(e->state, 0u);
}

TEST_F(Catalogue, NewFieldsTakeTheCataloguesSerials) {
  cat_set_next_serial(cat_, 0x1000100);
  TableDesc* t = add_table(cat_, 3);
  FieldDesc* f = nullptr;
  // The table is already in the catalogue, so the append draws the serial set above, unlike the
  // fields that add_table appends beforehand.
  ASSERT_FALSE(fieldlist_append_new(t, &f));
  EXPECT_EQ(f->id, 0x1000100u);
  // A list outside every catalogue gets none.
  EXPECT_EQ(field_services().next_serial(nullptr), 0u);
  TableDesc* loose = nullptr;
  ASSERT_FALSE(fieldlist_new(&loose));
  ASSERT_FALSE(fieldlist_append_new(loose, &f));
  EXPECT_EQ(f->id, 0u);
  // No catalogue owns this list, so the test has to free it.
  EXPECT_FALSE(fieldlist_free(loose, Err()));
}

TEST(SummaryConversion, AskedWhileTheFileMayBeConverted) {
  struct Case {
    uint32_t flags;
    int answer;  // 0 yes, 1 no
    uint32_t version;
    int status;
    uint32_t version_after;
    bool chained_after;
  };
  // Answer 0 converts the file: version 22 becomes 27 and 21 becomes 26, and the chained table
  // goes. Declining leaves version and chain alone and ends with status 1. In the last row nobody
  // asks, so its answer has no effect.
  const Case cases[] = {
      {kDbFileConverting, 1, 22, 1, 22, true},   // declined: the open ends quietly
      {kDbFileConverting, 0, 22, 0, 27, false},  // 22 and 23 become 27
      {kDbFileConverting, 0, 23, 0, 27, false},
      {kDbFileConverting, 0, 21, 0, 26, false},  // others 26
      {0, 1, 21, 0, 21, true},                   // not asked without flag bit 12
  };
  for (const Case& c : cases) {
    FakeDatabase db;
    db.driver_tables = {3};
    // Makes the fake supply table 3 with an old summary table chained behind it, which the
    // conversion looks for.
    db.old_summaries = true;
    db.flags = c.flags;
    db.version = c.version;
    int asked = 0;
    QuestionBoxHook old = set_question_box_hook([&](const std::string& text, const std::vector<std::string>&) {
      ++asked;
      EXPECT_EQ(text.rfind("This file contains summary fields", 0), 0u);
      return c.answer;
    });
    DatabaseCatalogue* cat = nullptr;
    Err e = cat_create(&db, &cat);
    // Put back before the expectations, because the hook holds references to locals of this loop.
    set_question_box_hook(old);
    EXPECT_EQ(e.status_code(), c.status);
    EXPECT_FALSE(e.is_error());
    EXPECT_EQ(asked, c.flags ? 1 : 0);
    EXPECT_EQ(db.version, c.version_after);
    // A declined open may give no catalogue, so the chain is looked at only when there is one.
    if (cat) {
      EXPECT_EQ(cat_find_table(cat, 3)->next != nullptr, c.chained_after);
      if (!c.chained_after) {
        // A conversion writes the catalogue once and the layout directory as its one row, and
        // header 1 is the last header written.
        EXPECT_EQ(db.catalogue_writes, 1);
        EXPECT_EQ(db.rows_written, std::vector<uint32_t>{kRowLayoutDirectory});
        EXPECT_EQ(db.headers_written.back(), 1);
      }
      EXPECT_FALSE(cat_release(cat, Err()));
    }
  }
}

// The layouts of a converted file are each opened in a chain of their own
// over table 3 (its old chain still there), rebound, and stored only when a
// frame changed; the chain and the definition read for it go again.
struct ConversionHooks {
  // Copied before the constructor body replaces the entries; the destructor puts the whole set
  // back.
  CatalogueServices saved = catalogue_services();
  // Static, because the hooks capture nothing and have to reach these lists; the constructor
  // empties them so that each case starts afresh.
  static inline std::vector<std::string> calls;
  static inline std::vector<int32_t> changing;  // layouts whose frames change
  static inline bool had_old_chain = false;
  ConversionHooks() {
    calls.clear();
    changing.clear();
    CatalogueServices& s = catalogue_services();
    s.build_chain = [](LayoutEntry* entry, TableDesc* fields, DatabaseCatalogue* catalogue,
                       WindowChain** out) -> Err {
      calls.push_back("build " + std::to_string(entry->number));
      EXPECT_EQ(fields, cat_find_table(catalogue, 3));
      // Keeps what the latest build saw: the old summary table must still be linked at that point,
      // since a layout may refer to its fields.
      had_old_chain = fields && fields->next;
      // As the real one: a definition not held is read and dropped again.
      *out = reinterpret_cast<WindowChain*>(new int32_t(entry->number));
      // The chain handed out is just a heap integer with the layout's number in it. The other
      // hooks cast it back to learn which layout they serve, and chain_delete frees it, so a chain
      // that is not deleted is a leak.
      return Err();
    };
    s.frames_rebind = [](WindowChain* chain, TableDesc* fields, bool* changed) -> Err {
      const int32_t n = *reinterpret_cast<int32_t*>(chain);
      // Unlike the build, the rebind gets fields without a chained table, so frames can only end
      // up on fields that stay.
      EXPECT_EQ(fields->next, nullptr);  // the fields table 3 keeps
      calls.push_back("rebind " + std::to_string(n));
      *changed = std::find(changing.begin(), changing.end(), n) != changing.end();
      return Err();
    };
    s.chain_write_definition = [](WindowChain* chain, LayoutEntry* entry) -> Err {
      calls.push_back("write " + std::to_string(*reinterpret_cast<int32_t*>(chain)));
      // The entry has to be marked changed before its definition is written.
      EXPECT_TRUE(entry->state & kLayoutChanged);
      EXPECT_FALSE(flex_strdup("rebound", &entry->definition));
      // The length leaves out the closing zero: "rebound" has 7 characters.
      entry->definition_length = 7;
      return Err();
    };
    s.chain_delete = [](WindowChain** chain, Err pending) -> Err {
      calls.push_back("delete " + std::to_string(*reinterpret_cast<int32_t*>(*chain)));
      delete reinterpret_cast<int32_t*>(*chain);
      *chain = nullptr;
      // Hands the pending error on, so deleting a chain cannot hide the failure that came before
      // it.
      return pending;
    };
  }
  ~ConversionHooks() { catalogue_services() = saved; }
};

TEST(SummaryConversion, LayoutsAreReboundToTable3AndStoredWhenChanged) {
  struct Case {
    bool fail_store;
    std::vector<std::string> calls;
    std::vector<int32_t> stored;
  };
  // Layout 257 is handled before 256. Only 256 is listed as changing, so 257 goes from rebind
  // straight to delete without a write. The calls are the same in both cases, since the failure
  // comes after the write, when the layout is stored, and the delete still follows.
  const Case cases[] = {
      {false,
       {"build 257", "rebind 257", "delete 257", "build 256", "rebind 256", "write 256", "delete 256"},
       {256}},
      // A store that fails stops the conversion: the chain goes all the
      // same, the bracket rolls back and the file is flushed.
      {true, {"build 257", "rebind 257", "delete 257", "build 256", "rebind 256", "write 256", "delete 256"}, {}},
  };
  for (const Case& c : cases) {
    ConversionHooks hooks;
    ConversionHooks::changing = {256};
    FakeDatabase db;
    db.driver_tables = {3};
    db.old_summaries = true;
    db.flags = kDbFileConverting;
    db.file_layouts = {256, 257};
    db.fail_store_layout = c.fail_store;
    QuestionBoxHook old = set_question_box_hook([](const std::string&, const std::vector<std::string>&) { return 0; });
    DatabaseCatalogue* cat = nullptr;
    Err e = cat_create(&db, &cat);
    set_question_box_hook(old);
    EXPECT_EQ(ConversionHooks::calls, c.calls);
    EXPECT_TRUE(ConversionHooks::had_old_chain);
    EXPECT_EQ(db.stored_layouts, c.stored);
    EXPECT_EQ(db.layout_loads, 1);
    EXPECT_EQ(db.brackets, 1);
    if (c.fail_store) {
      EXPECT_TRUE(e.is_error());
      // The failed store undoes the one bracket: no layout directory row is written and the open
      // gives no catalogue.
      EXPECT_EQ(db.rollbacks, 1);
      EXPECT_GE(db.flushes, 1);
      EXPECT_TRUE(db.rows_written.empty());
      EXPECT_EQ(cat, nullptr);
    } else {
      ASSERT_FALSE(e) << e.text();
      EXPECT_EQ(db.rollbacks, 0);
      EXPECT_EQ(db.rows_written, std::vector<uint32_t>{kRowLayoutDirectory});
      // Both layouts stay in the directory; the definitions read for the
      // conversion are not kept.
      ASSERT_NE(cat, nullptr);
      EXPECT_EQ(cat_layout_count(cat), 2);
      for (LayoutEntry* l = cat_first_layout(cat); l; l = cat_next_layout(l)) {
        // The write hook had set the length of 256 to 7; -1 shows that the definition was dropped
        // again after being stored.
        EXPECT_EQ(l->definition_length, -1);
        EXPECT_EQ(l->state & kLayoutChanged, 0u);
      }
      EXPECT_EQ(cat_find_table(cat, 3)->next, nullptr);
      EXPECT_FALSE(cat_release(cat, Err()));
    }
  }
}

}  // namespace QB_FILE_NS
