// Storing queries, relations and constraints, query names and the query
// menu's entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/db_error.h"
#include "catalogue/queries/query_definition.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/queries/query_operations.h"
#include "catalogue/tables/relations.h"
#include "catalogue/tables/table_list.h"
#include "catalogue_fixture.h"
#include "fake_database.h"
#include "host/services/upcalls.h"

namespace QB_FILE_NS {

// A sort order is opaque to the catalogue: the fake marks a list as present.
SymbolList* fake_list() {
  // Only the address counts: each call returns the same non-null pointer to a static int, so
  // nothing may read through it as a real SymbolList, and nothing has to free it.
  static int dummy;
  return reinterpret_cast<SymbolList*>(&dummy);
}

// The fixture replaces two process-wide service tables' entries with fakes, so each test must
// leave them as it found them. Tests build their data with table() and query(), which return item
// numbers instead of pointers, because storing an item can replace the object that the catalogue
// holds under a number.
class StoredQueries : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    saved_ = query_model_services();
    saved_copy_ = catalogue_services().symlist_copy;
    // Copying a sort order copies only the pointer. That is enough here, since the lists in these
    // tests come from fake_list() and have no contents or owner.
    catalogue_services().symlist_copy = [](SymbolList** to, const SymbolList* from) {
      *to = const_cast<SymbolList*>(from);
      return Err();
    };
    // The field and the direction are ignored, so a test can see that an item got a sort order (a
    // non-empty select_list) but not which one.
    query_model_services().sort_add_field = [](SymbolList** list, const FieldDesc*, int) {
      *list = fake_list();
      return Err();
    };
  }
  // The base teardown runs while the fakes are still installed; the saved services go back after
  // it. The question hook is cleared because a test's lambda may hold references to locals that no
  // longer exist by now.
  void TearDown() override {
    CatalogueTest::TearDown();
    query_model_services() = saved_;
    catalogue_services().symlist_copy = saved_copy_;
    set_question_box_hook(nullptr);
  }

  // A real table with fields; the first is the key.
  int32_t table(const char* name, std::initializer_list<const char*> fields) {
    // The helpers check with EXPECT, since gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    int32_t number = -1;
    EXPECT_FALSE(cat_new_table(cat_, name, &number));
    TableDesc* t = cat_find_table(cat_, number);
    bool first = true;
    for (const char* f : fields) {
      FieldDesc* field = nullptr;
      EXPECT_FALSE(fieldlist_append_new(t, &field));
      EXPECT_FALSE(field_set_name(field, f));
      field->type = 1;
      if (first) field->flags |= kFieldKey;
      first = false;
    }
    return number;
  }

  // A new stored query over the tables, stored with its model.
  int32_t query(const char* name, std::initializer_list<int32_t> tables) {
    // The item made here is a working item: cat_store_query puts a separate stored item in the
    // catalogue, and discarding the working one also gives up the editing lock it holds on the
    // stored one.
    CatalogueItem* item = nullptr;
    EXPECT_FALSE(cat_item_create(&item, cat_, nullptr, -1, -1, nullptr));
    EXPECT_FALSE(cat_item_set_name(item, name));
    QueryModel* model = nullptr;
    EXPECT_FALSE(cat_item_query_model(item, &model));
    for (int32_t t : tables) {
      QueryTable* qt = nullptr;
      EXPECT_FALSE(query_add_table(model, cat_find_item_by_number(cat_, t), false, &qt));
    }
    EXPECT_FALSE(cat_store_query(cat_, item, 0, 1, true));
    // Read before the discard, after which the item must not be used.
    const int32_t number = item->number;
    EXPECT_FALSE(cat_query_discard(item, Err()));
    return number;
  }

  QueryModelServices saved_;
  Err (*saved_copy_)(SymbolList**, const SymbolList*) = nullptr;
};

// An item straight from cat_item_new carries no change mark, unlike one from cat_item_create.
// Storing it succeeds, yet it gets no number and nothing is allocated.
TEST_F(StoredQueries, UnchangedUnlinkedItemNeedsNothing) {
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(cat_item_new(&item));
  item->catalogue = cat_;
  const int before = live_count();
  EXPECT_FALSE(cat_store_query(cat_, item, 0, 1, true));
  EXPECT_EQ(live_count(), before);
  EXPECT_EQ(item->number, -1);
  EXPECT_FALSE(cat_item_free(item, Err()));
}

TEST_F(StoredQueries, NumbersNamesAndLocks) {
  table("Orders", {"Id", "Amount"});
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(cat_item_create(&item, cat_, nullptr, -1, -1, nullptr));
  // Lower case on purpose: the name clashes with table "Orders", so names are compared without
  // regard to case, and across tables and queries alike.
  ASSERT_FALSE(cat_item_set_name(item, "orders"));
  // A table bears the name already.
  EXPECT_STREQ(cat_store_query(cat_, item, 0, 1, true).token(), "ErBadQueryName");
  // A refused store leaves the item without a number, so the same item can be renamed and stored,
  // as happens next.
  EXPECT_EQ(item->number, -1);
  ASSERT_FALSE(cat_item_set_name(item, "Big orders"));
  ASSERT_FALSE(cat_store_query(cat_, item, 0, 1, true));
  EXPECT_EQ(item->number, 0x10000);
  EXPECT_FALSE(cat_item_is_modified(item));
  CatalogueItem* stored = cat_find_item_by_number(cat_, 0x10000);
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored, item);
  EXPECT_EQ(stored->lock_level2, 1);  // the item in hand holds it for editing
  EXPECT_STREQ(cat_relations_query(cat_, 0x10000, 2, &stored).token(), "QuLck");
  // Stored again under its own name.
  item->flags |= kItemChanged;
  // The name check must not count the stored item's own name as a clash. The store puts a new
  // stored item in place, and the lock has to carry over to it as 1, neither lost nor counted
  // twice.
  EXPECT_FALSE(cat_store_query(cat_, item, 0, 1, true));
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x10000)->lock_level2, 1);
  EXPECT_FALSE(cat_query_discard(item, Err()));
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x10000)->lock_level2, 0);
}

// The first round stores over a copy nobody has open and the revision stays the same; the second
// sets open_refs to 1 and expects revision + 1. The expected value is therefore simply revision +
// open.
TEST_F(StoredQueries, RevisionRisesOnlyWhenTheOldCopyIsOpen) {
  const int32_t n = query("Q", {});
  for (int open : {0, 1}) {
    CatalogueItem* old = cat_find_item_by_number(cat_, n);
    const int32_t revision = old->revision;
    old->open_refs = open;
    CatalogueItem* copy = nullptr;
    ASSERT_FALSE(cat_relations_query(cat_, n, 0, &copy));
    copy->flags |= kItemChanged;
    ASSERT_FALSE(cat_store_query(cat_, copy, 0, 0, true));
    EXPECT_EQ(cat_find_item_by_number(cat_, n)->revision, revision + open) << open;
    // Only an open old copy outlives being replaced, so old is touched again in that round alone.
    // Its count was set by hand and is cleared by hand before the release.
    if (open) {
      old->open_refs = 0;
      EXPECT_FALSE(cat_query_release(old, Err()));
    }
    EXPECT_FALSE(cat_query_discard(copy, Err()));
  }
}

TEST_F(StoredQueries, AClassThatHasRunOutStoresNothing) {
  // Query numbers start at 0x10000, and 0x20000 already belongs to the primary keys (0x20000 plus
  // the table's number). With the counter there, a store has to fail instead of handing out a
  // key's number.
  cat_->next_query_number = 0x20000;
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(cat_item_create(&item, cat_, nullptr, -1, -1, nullptr));
  ASSERT_FALSE(cat_item_set_name(item, "Late"));
  const int before = live_count();
  EXPECT_STREQ(cat_store_query(cat_, item, 0, 1, true).token(), "ErClassFull");
  EXPECT_EQ(item->number, -1);
  EXPECT_EQ(live_count(), before);
  // The refused item must not have been linked into the catalogue under its missing number, -1.
  EXPECT_EQ(cat_find_item_by_number_any(cat_, -1), nullptr);
  EXPECT_FALSE(cat_item_free(item, Err()));
}

TEST_F(StoredQueries, UniqueItemsNeedASortOrder) {
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(cat_item_create(&item, cat_, nullptr, -1, -1, nullptr));
  item->flags |= kItemUnique;
  EXPECT_STREQ(cat_store_query(cat_, item, 0, 1, true).token(), "ErBadSortorder");
  EXPECT_FALSE(cat_item_free(item, Err()));
  // A primary key without one is deleted instead.
  const int32_t t = table("T", {"A"});
  CatalogueItem* key = nullptr;
  // Nothing has stored this item before: asking for the number makes it in the catalogue and hands
  // back a separate copy, which the test has to free itself.
  ASSERT_FALSE(cat_relations_query(cat_, 0x20000 + t, 0, &key));
  EXPECT_STREQ(cat_item_name(key), "Primary key");
  EXPECT_EQ(key->flags & 6u, 6u);
  ASSERT_NE(cat_find_item_by_number(cat_, 0x20000 + t), nullptr);
  key->flags |= kItemChanged;
  EXPECT_FALSE(cat_store_query(cat_, key, 0, 1, true));
  // The deletion also resets the number of the copy in hand, which remains the caller's to free.
  EXPECT_EQ(key->number, -1);
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x20000 + t), nullptr);
  EXPECT_FALSE(cat_item_free(key, Err()));
}

TEST_F(StoredQueries, RelationsItemsAreMadeOnDemand) {
  CatalogueItem* rel = nullptr;
  ASSERT_FALSE(cat_relations_query(cat_, 0x30000, 0, &rel));
  EXPECT_STREQ(cat_item_name(rel), "Relationships");
  EXPECT_FALSE(cat_item_free(rel, Err()));
  // Plain queries are not made on demand, so an unused number in their range is an error.
  Err missing = cat_relations_query(cat_, 0x10005, 0, &rel);
  EXPECT_EQ(missing.number(), 0x81A0Cu);
}

// The catalogue's own relationships item stored in place with commit: the
// constraints are made again from it, since it is still marked changed
// when they are synced (unmarked first, it was taken for unchanged and no
// relation was ever made), and it is unmarked once written.
TEST_F(StoredQueries, TheRelationshipsItemStoredInPlaceRemakesTheConstraints) {
  FakeDatabase db;
  cat_->handle = &db;
  const int32_t customers = table("Customers", {"Name"});
  CatalogueItem* copy = nullptr;
  // This call serves only to bring the catalogue's own relationships item into being. The copy it
  // returns is freed at once, and the test goes on with the item found by number.
  ASSERT_FALSE(cat_relations_query(cat_, 0x30000, 0, &copy));
  ASSERT_FALSE(cat_item_free(copy, Err()));
  CatalogueItem* own = cat_find_item_by_number(cat_, 0x30000);
  ASSERT_NE(own, nullptr);
  QueryModel* model = nullptr;
  ASSERT_FALSE(cat_item_query_model(own, &model));
  QueryTable* shown = nullptr;
  ASSERT_FALSE(query_add_table(model, cat_find_item_by_number(cat_, customers), false, &shown));
  ASSERT_FALSE(cat_item_store_query_model(own, model));
  // The lambda captures nothing, so its counter has to be static; it is set to 0 separately
  // because a static keeps its value if the test is run again in the same process.
  static int remade;
  remade = 0;
  query_model_services().relations_store = [](QueryModel*) {
    ++remade;
    return Err();
  };
  own->flags |= kItemChanged;
  ASSERT_FALSE(cat_store_query(cat_, own, 0, 1, true));
  EXPECT_EQ(remade, 1);
  EXPECT_FALSE(own->flags & kItemChanged) << "written, so no longer changed";
  // Stored without commit it stays marked: its row is still to be written.
  own->flags |= kItemChanged;
  ASSERT_FALSE(cat_store_query(cat_, own, 0, 0, true));
  EXPECT_TRUE(own->flags & kItemChanged);
  // Of the two stores, only the one with commit reached the database.
  EXPECT_EQ(db.catalogue_writes, 1);
  // The database is a local of this test and is gone before TearDown runs, so the catalogue must
  // not keep pointing at it.
  cat_->handle = nullptr;
}

TEST_F(StoredQueries, DeletingATableAsksAndTakesItOutOfQueries) {
  const int32_t orders = table("Orders", {"Id", "Amount"});
  const int32_t parts = table("Parts", {"Id"});
  const int32_t q = query("Both", {orders, parts});
  ASSERT_TRUE(query_definition_has_several_tables(cat_find_item_by_number(cat_, q)->definition.data.bytes(),
                                                  cat_find_item_by_number(cat_, q)->definition.length));
  std::string asked;
  int answer = 1;  // "No"
  // The hook returns the index of the chosen button. It holds answer by reference, so changing the
  // variable below changes the next reply without installing the hook again.
  set_question_box_hook([&](const std::string& message, const std::vector<std::string>&) {
    asked = message;
    return answer;
  });
  CatalogueItem* t = nullptr;
  ASSERT_FALSE(cat_relations_query(cat_, orders, 0, &t));
  // The third argument, 1, asks for deletion. Declining comes back as an Err with status code 1,
  // and both the table and the copy t stay usable for the second attempt.
  Err declined = cat_store_query(cat_, t, 1, 1, true);
  EXPECT_EQ(declined.status_code(), 1);
  EXPECT_EQ(asked, "Deleting table 'Orders' will affect some queries in the database - do you want to continue?");
  EXPECT_NE(cat_find_item_by_number(cat_, orders), nullptr);
  answer = 0;
  EXPECT_FALSE(cat_store_query(cat_, t, 1, 1, true));
  EXPECT_EQ(cat_find_item_by_number(cat_, orders), nullptr);
  const CatalogueItem* both = cat_find_item_by_number(cat_, q);
  ASSERT_NE(both, nullptr);
  // The query itself survives the deletion; its definition is rewritten and goes from two tables
  // to one, still well formed enough to pass the check.
  QueryDefinitionSummary summary;
  ASSERT_FALSE(query_definition_check(both->definition.data.bytes(), both->definition.length, "", &summary));
  EXPECT_EQ(summary.tables, 1);
  EXPECT_FALSE(cat_item_free(t, Err()));
}

TEST_F(StoredQueries, ConstraintClassesAreNumberedAndNamed) {
  struct Case {
    int32_t cls, join, number;
    const char* name;
    uint32_t flags;
  };
  // The order of the rows matters. Each item is freed before the next is made, yet the second row
  // asks for 0x30001 again and gets 0x30002 and "Unique_Con1": numbers are used up at creation and
  // do not return when an item is freed.
  const Case cases[] = {
      {0x30001, -1, 0x30001, "Unique_Con0", 6},
      {0x30001, -1, 0x30002, "Unique_Con1", 6},
      {0x40000, -1, 0x40000, "Join_Con0", 2},
      {0x50000, 0x40000, 0x50000, "Cascade0", 2},
      {0x10000000, -1, 0x10000000, nullptr, 0},
  };
  for (const Case& c : cases) {
    CatalogueItem* item = nullptr;
    ASSERT_FALSE(cat_item_create(&item, cat_, nullptr, c.cls, c.join, nullptr));
    EXPECT_EQ(item->number, c.number);
    if (c.name) { EXPECT_STREQ(cat_item_name(item), c.name); }
    EXPECT_EQ(item->flags & 6u, c.flags);
    EXPECT_TRUE(cat_item_is_modified(item));
    EXPECT_FALSE(cat_item_free(item, Err()));
  }
}

TEST_F(StoredQueries, UniqueFieldsGetConstraints) {
  const int32_t t = table("T", {"Id", "Code"});
  // The second field, "Code". The first is the key, and it takes no constraint of this kind, as
  // "Code" gets the first number, 0x30001.
  FieldDesc* code = cat_find_table(cat_, t)->fields->next;
  code->flags |= kFieldUnique;
  ASSERT_FALSE(cat_sync_constraints(cat_));
  EXPECT_EQ(code->constraint, 0x30001u);
  CatalogueItem* con = cat_find_item_by_number(cat_, 0x30001);
  ASSERT_NE(con, nullptr);
  EXPECT_STREQ(cat_item_name(con), "Unique_Con0");
  EXPECT_EQ(con->table, t);
  EXPECT_FALSE(con->select_list.empty());
  // Clearing the attribute hides the constraint; setting it again makes a new one.
  code->flags &= ~kFieldUnique;
  ASSERT_FALSE(cat_sync_constraints(cat_));
  EXPECT_EQ(code->constraint, 0u);
  // The old constraint is kept, hidden and marked changed, so con can still be read here. Its
  // number stays taken, which is why the next constraint is 0x30002.
  EXPECT_EQ(con->flags & (kItemHidden | kItemChanged), kItemHidden | kItemChanged);
  code->flags |= kFieldUnique;
  ASSERT_FALSE(cat_sync_constraints(cat_));
  EXPECT_EQ(code->constraint, 0x30002u);
}

// The first name carries no number and counting starts at 2. The function only returns a name and
// reserves nothing, so the answer moves on only once an item bearing that name has been added.
TEST_F(StoredQueries, JoinQueryNamesCountOn) {
  EXPECT_EQ(cat_join_query_name(cat_, "Orders"), "Join for Orders");
  add_item(0x10000, "Join for Orders");
  EXPECT_EQ(cat_join_query_name(cat_, "Orders"), "Join for Orders 2");
  add_item(0x10001, "Join for Orders 2");
  EXPECT_EQ(cat_join_query_name(cat_, "Orders"), "Join for Orders 3");
}

// Here the function sets the name on the item itself, and numbering starts at 1. The second call
// passes over "Query1", given just before, and "Query2", added by hand.
TEST_F(StoredQueries, UniqueNames) {
  CatalogueItem* item = add_item(0x10000, nullptr);
  ASSERT_FALSE(cat_query_unique_name(item, "Query"));
  EXPECT_STREQ(cat_item_name(item), "Query1");
  add_item(0x10001, "Query2");
  CatalogueItem* other = add_item(0x10002, nullptr);
  ASSERT_FALSE(cat_query_unique_name(other, "Query"));
  EXPECT_STREQ(cat_item_name(other), "Query3");
}

TEST_F(StoredQueries, AliasesSortNextToTheirQueryAndTheMenuMarksChanges) {
  add_item(0x10000, "Beta");
  add_item(0x10001, "Alpha");
  CatalogueItem* gamma = add_item(0x10002, "Gamma");
  CatalogueItem* alias = add_item(0x10000000, "Zed");
  alias->origin = 0x10001;  // shows Alpha
  gamma->flags |= kItemChanged;
  // An alias is listed as its origin's name, "As" and its own name, and sorts by that text; sorted
  // as "Zed" it would come last. The item passed in, gamma, is the one to be ticked.
  std::vector<QueryMenuEntry> entries = cat_query_menu_entries(cat_, gamma, 0x8 | 0x200 | 0x80, -1);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].text, "Alpha");
  EXPECT_EQ(entries[1].text, "Alpha As Zed");
  EXPECT_EQ(entries[2].text, "Beta");
  EXPECT_EQ(entries[3].text, "Gamma  *");
  EXPECT_TRUE(entries[3].ticked);
  EXPECT_FALSE(entries[0].ticked);
  // Without filter 0x200 no alias; the n-th item by number.
  EXPECT_EQ(cat_nth_item_number(cat_, 0x8, -1, 1), 0x10000);
  EXPECT_EQ(cat_nth_item_number(cat_, 0x8, -1, 3), -1);
}

TEST_F(StoredQueries, ATableThatIsTheQueryItselfIsRefused) {
  CatalogueItem* item = add_item(0x10000, "Self");
  QueryModel* model = nullptr;
  ASSERT_FALSE(query_model_new(cat_, item, &model));
  QueryTable* t = nullptr;
  EXPECT_STREQ(query_table_new(model, item, nullptr, -1, &t).token(), "ErQuLp");
  // The refusal must not leave a reference behind, or the item would count as open from then on.
  EXPECT_EQ(item->open_refs, 0);
  EXPECT_FALSE(query_free(&model, Err()));
}

// Added in a window (the model active), a table that cannot be added is
// reported in the system's words and left out; elsewhere it is refused.
TEST_F(StoredQueries, ATableThatCannotBeAddedInAWindowIsReportedAndLeftOut) {
  CatalogueItem* item = add_item(0x10000, "Self");
  for (const bool active : {true, false}) {
    SCOPED_TRACE(active ? "in a window" : "no window");
    std::vector<std::string> boxes;
    const ErrorBoxHook saved = set_error_box_hook([&](const std::string& text) { boxes.push_back(text); });
    QueryModel* model = nullptr;
    ASSERT_FALSE(query_model_new(cat_, item, &model));
    model->active = active ? 1 : 0;
    QueryTable* t = nullptr;
    const Err e = query_add_table(model, item, false, &t);
    // Put back before the checks, since the hook refers to boxes, which lives only for this round.
    set_error_box_hook(saved);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(model->tables, nullptr);
    if (active) {
      EXPECT_FALSE(e) << e.text();
      EXPECT_EQ(boxes, (std::vector<std::string>{"Error in query 'Self' (Query 'Self' is not allowed to refer to itself) - removed"}));
    } else {
      EXPECT_STREQ(e.token(), "ErQuLp");
      EXPECT_TRUE(boxes.empty());
    }
    // There was no real window, so the mark set by hand comes off before the model is freed.
    model->active = 0;
    EXPECT_FALSE(query_free(&model, Err()));
  }
}

}  // namespace

namespace QB_FILE_NS {

TEST_F(StoredQueries, AliasesSortByFieldAndFlaggedConstraints) {
  const int32_t t = table("Orders", {"Id", "Amount"});
  CatalogueItem* alias = nullptr;
  ASSERT_FALSE(cat_make_table_alias(cat_, t, "Sales", &alias));
  EXPECT_EQ(alias->number, 0x10000000);
  EXPECT_EQ(alias->origin, t);
  EXPECT_STREQ(cat_item_name(alias), "Sales");
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x10000000), alias);
  // An alias needs an existing origin, and no item has the number 0x10077. The alias pointer is
  // passed in again here and is not used afterwards.
  EXPECT_EQ(cat_make_table_alias(cat_, 0x10077, "X", &alias).number(), 0x81A0Cu);

  // Sorting a stored query by one field stores it again with that order.
  const int32_t q = query("Q", {t});
  const int32_t revision = cat_find_item_by_number(cat_, q)->revision;
  ASSERT_FALSE(cat_query_sort_by_field(cat_find_item_by_number(cat_, q),
                                       cat_find_table(cat_, t)->fields->next, true, nullptr));
  // Looked up again because the store replaces the catalogue's item, so the earlier pointer may be
  // stale. The revision stays the same as nobody had the old one open, and no lock is left over.
  CatalogueItem* sorted = cat_find_item_by_number(cat_, q);
  EXPECT_FALSE(sorted->select_list.empty());
  EXPECT_EQ(sorted->revision, revision);
  EXPECT_EQ(sorted->lock_level2, 0);

  // A constraint flagged for a rebuild is replaced by a fresh copy.
  CatalogueItem* con = add_item(0x30001, "Unique_Con0", kItemKeepsIndex | kItemUnique | kItemRebuildIndex);
  // Values that a fresh copy must not simply carry over: the slot goes from 7 to -1 and the
  // revision from 4 to 5.
  con->index_slot = 7;
  con->revision = 4;
  EXPECT_FALSE(cat_restore_flagged_constraints(cat_, Err()));
  CatalogueItem* fresh = cat_find_item_by_number(cat_, 0x30001);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, con);
  EXPECT_EQ(fresh->revision, 5);
  EXPECT_EQ(fresh->index_slot, -1);
  EXPECT_EQ(fresh->flags & kItemRebuildIndex, 0u);
  // The replaced item stays in memory, only hidden, while the lookup by their shared number finds
  // the fresh one.
  EXPECT_TRUE(con->flags & kItemHidden);
}

}  // namespace
