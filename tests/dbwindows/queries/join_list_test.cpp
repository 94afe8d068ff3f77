// The join list: order of joins, kinds, the "one" side of a relationship,
// and relationships stored as join constraint and cascade items.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_definition.h"
#include "catalogue/tables/relations.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/queries/join_list.h"
#include "fields/field_type.h"
#include "sql/symbols/symbol_list.h"

namespace QB_FILE_NS {

// Gives each test a catalogue with three tables and an empty query model on the "Relationships"
// item. Customers and Orders have their first field as key and Notes has no key, which decides the
// "one" side in the tests below. All fields start as Integer, so a type mismatch arises only where
// a test changes a type. An Err is true when it holds an error, so ASSERT_FALSE around a call
// means it succeeded.
class JoinList : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both sets of services are saved before anything is installed over them, so TearDown can put
    // back what was there before.
    saved_ = query_model_services();
    saved_catalogue_ = catalogue_services();
    dbwin_install_join_list();
    sort_fields_ = 0;
    // Makes an empty list on first use and ignores the field and the direction, so these tests
    // need no real sort list. The lambda captures nothing, which is why the counter is a static
    // member.
    query_model_services().sort_add_field = [](SymbolList** list, const FieldDesc*, int) {
      ++sort_fields_;
      if (!*list) *list = new SymbolList;
      return Err();
    };
    // The catalogue frees the lists with their items, whether or not a
    // test before installed the query compiler's services.
    catalogue_services().symlist_free = [](SymbolList** list, Err pending) {
      delete *list;
      *list = nullptr;
      // The error passed in goes back unchanged, so freeing a list doesn't hide an earlier
      // failure.
      return pending;
    };
    ASSERT_FALSE(cat_derive(nullptr, &cat_));
    customers_ = table("Customers", {{"Id", true}, {"Name", false}});
    orders_ = table("Orders", {{"Id", true}, {"Customer", false}});
    notes_ = table("Notes", {{"Text", false}});
    rel_ = new_item(0x30000, "Relationships");
    ASSERT_FALSE(query_model_new(cat_, rel_, &model_));
  }
  // The order matters: the model goes before the catalogue it was built on, and the services are
  // restored last because releasing the catalogue still frees lists through the replacement above.
  void TearDown() override {
    EXPECT_FALSE(query_free(&model_, Err()));
    EXPECT_FALSE(cat_release(cat_, Err()));
    query_model_services() = saved_;
    catalogue_services() = saved_catalogue_;
  }

  // Each pair is a field's name and whether it is a key. Fields are appended in the order given,
  // so their positions are the numbers passed to join_add: in Customers, Id is 0 and Name is 1.
  int32_t table(const char* name, std::initializer_list<std::pair<const char*, bool>> fields) {
    int32_t number = -1;
    EXPECT_FALSE(cat_new_table(cat_, name, &number));
    TableDesc* t = cat_find_table(cat_, number);
    for (const auto& f : fields) {
      FieldDesc* field = nullptr;
      EXPECT_FALSE(fieldlist_append_new(t, &field));
      EXPECT_FALSE(field_set_name(field, f.first));
      field->type = kTypeInteger;
      if (f.second) field->flags |= kFieldKey;
    }
    return number;
  }
  CatalogueItem* new_item(int32_t number, const char* name) {
    CatalogueItem* item = nullptr;
    EXPECT_FALSE(cat_item_new(&item));
    item->number = number;
    EXPECT_FALSE(cat_item_set_name(item, name));
    cat_item_link(cat_, item);
    return item;
  }
  // Adding the same table number twice gives two separate query tables over one catalogue table,
  // which the self relationship test relies on.
  QueryTable* add(int32_t number) {
    QueryTable* t = nullptr;
    EXPECT_FALSE(query_table_new(model_, cat_find_item_by_number(cat_, number), nullptr, -1, &t));
    return t;
  }
  int joins() const {
    int n = 0;
    for (QueryJoin* j = model_->joins; j; j = j->next) ++n;
    return n;
  }

  static int sort_fields_;
  QueryModelServices saved_;
  CatalogueServices saved_catalogue_;
  DatabaseCatalogue* cat_ = nullptr;
  int32_t customers_ = -1, orders_ = -1, notes_ = -1;
  CatalogueItem* rel_ = nullptr;
  QueryModel* model_ = nullptr;
};
int JoinList::sort_fields_ = 0;

TEST_F(JoinList, ANewJoinGoesBeforeItsPairOtherwiseLast) {
  QueryTable* c = add(customers_);
  QueryTable* o = add(orders_);
  QueryTable* n = add(notes_);
  ASSERT_FALSE(join_add(model_, c, 0, o, 1, 0));
  ASSERT_FALSE(join_add(model_, o, 0, n, 0, 0));
  // This call and the two after it succeed without adding anything, so the count stays at 2. A
  // repeated pair of fields is recognised from either side.
  ASSERT_FALSE(join_add(model_, c, 0, o, 1, 0));  // the same pair of fields: nothing
  ASSERT_FALSE(join_add(model_, o, 1, c, 0, 0));  // the same, the other way round
  ASSERT_FALSE(join_add(model_, c, c->next ? 0 : 0, c, 1, 0));  // a table with itself
  EXPECT_EQ(joins(), 2);
  ASSERT_FALSE(join_add(model_, c, 1, o, 0, 0));  // a second pair of fields of C and O
  EXPECT_EQ(joins(), 3);
  // The new join C.1 to O.0 went in front of C.0 to O.1, the join of the same two tables, which
  // keeps them together. The list now starts with field 1, then field 0, and the join to Notes is
  // still last.
  EXPECT_EQ(model_->joins->a.field, 1);
  EXPECT_EQ(model_->joins->next->a.field, 0);
  EXPECT_EQ(model_->joins->next->next->b.table, n);
  EXPECT_TRUE(model_->changed);
}

TEST_F(JoinList, KindsReadFromEitherSide) {
  QueryTable* c = add(customers_);
  QueryTable* o = add(orders_);
  EXPECT_EQ(join_kind_between(c, o), 0u);
  ASSERT_FALSE(join_add(model_, c, 0, o, 1, kJoinKeepA));
  EXPECT_EQ(join_kind_between(c, o), kJoinKeepA);
  EXPECT_EQ(join_kind_between(o, c), kJoinKeepB);
  // Kinds are stored as seen from the join's own a and b sides. Here o is side b, so keeping the
  // first table named, o, is stored as kJoinKeepB.
  join_set_kind(o, c, kJoinKeepA);
  EXPECT_EQ(model_->joins->flags, kJoinKeepB);
}

TEST_F(JoinList, TheOneSideAndTypes) {
  QueryTable* c = add(customers_);
  QueryTable* o = add(orders_);
  QueryTable* n = add(notes_);
  ASSERT_FALSE(join_add(model_, c, 0, o, 1, 0));
  // Customers is joined by Id, its key, and so is the "one" side. Orders is joined by Customer,
  // which is no key, so the reverse is false.
  EXPECT_TRUE(join_fields_unique(c, o));
  EXPECT_FALSE(join_fields_unique(o, c));
  EXPECT_FALSE(join_fields_unique(n, c));  // no key fields: never the one side
  FieldDesc* customer = query_table_field(o, 1);
  // The search goes one way: the field on side b finds its partner on side a, while the field on
  // side a finds nothing.
  EXPECT_EQ(join_find_partner(model_, customer), query_table_field(c, 0));
  EXPECT_EQ(join_find_partner(model_, query_table_field(c, 0)), nullptr);
  FieldDesc* text = query_table_field(n, 0);
  text->type = kTypeText;
  Err e = join_check_types(customer, text);
  EXPECT_STREQ(e.token(), "ErExpr9");
  EXPECT_STREQ(e.text(), "Type mismatch between join fields 'Customer' and 'Text'");
  EXPECT_FALSE(join_check_types(customer, query_table_field(c, 0)));
}

TEST_F(JoinList, OneToManyMakesAJoinConstraintAndACascade) {
  QueryTable* c = add(customers_);
  QueryTable* o = add(orders_);
  QueryTable* n = add(notes_);
  ASSERT_FALSE(join_add(model_, c, 0, o, 1, kJoinEnforced | kJoinCascadeDelete));
  // Neither Customer nor Text is a key. The join is passed over without an error, and so no
  // 0x40001 appears at the end.
  ASSERT_FALSE(join_add(model_, o, 1, n, 0, kJoinEnforced));  // no unique side: nothing
  ASSERT_FALSE(relations_store(model_));
  CatalogueItem* relation = cat_find_item_by_number(cat_, 0x40000);
  ASSERT_NE(relation, nullptr);
  EXPECT_STREQ(cat_item_name(relation), "Join_Con0");
  EXPECT_TRUE(cat_item_is_modified(relation));
  QueryDefinitionSummary s;
  ASSERT_FALSE(query_definition_check(relation->definition.data.bytes(), relation->definition.length, "", &s));
  // The model holds three tables and two joins, but the constraint's definition has just the two
  // tables and one join of its own relationship.
  EXPECT_EQ(s.tables, 2);
  EXPECT_EQ(s.joins, 1);
  CatalogueItem* cascade = cat_find_item_by_number(cat_, 0x50000);
  ASSERT_NE(cascade, nullptr);
  EXPECT_STREQ(cat_item_name(cascade), "Cascade0");
  // The cascade belongs to Orders, the "many" side, whose records depend on a customer.
  EXPECT_EQ(cascade->table, orders_);
  EXPECT_FALSE(cascade->select_list.empty());
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x40001), nullptr);
}

// A relationship whose field changed type after the join was drawn (an
// Integer now a Real) would link no records: storing refuses it and keeps
// no relation.
TEST_F(JoinList, ARelationshipOfFieldsOfDifferentTypesIsNotStored) {
  QueryTable* c = add(customers_);
  QueryTable* o = add(orders_);
  ASSERT_FALSE(join_add(model_, c, 0, o, 1, kJoinEnforced | kJoinCascadeDelete));
  query_table_field(o, 1)->type = kTypeReal;
  // The types are compared again when relationships are stored, with the same error token that
  // join_check_types gives.
  Err e = relations_store(model_);
  EXPECT_STREQ(e.token(), "ErExpr9");
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x40000), nullptr);
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x50000), nullptr);
}

TEST_F(JoinList, OneToOneMakesNoCascadeAndATableWithItselfIsRefused) {
  QueryTable* c = add(customers_);
  QueryTable* o = add(orders_);
  // Both sides are joined by their key, so neither is a "many" side: the constraint is made, but
  // no cascade.
  ASSERT_FALSE(join_add(model_, c, 0, o, 0, kJoinEnforced));
  ASSERT_FALSE(relations_store(model_));
  EXPECT_NE(cat_find_item_by_number(cat_, 0x40000), nullptr);
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x50000), nullptr);
  // A second query table over Customers. join_add takes this join, unlike one from a query table
  // to itself, and the refusal comes when the relationships are stored.
  QueryTable* c2 = add(customers_);
  ASSERT_FALSE(join_add(model_, c, 0, c2, 0, kJoinEnforced));
  Err e = relations_store(model_);
  EXPECT_STREQ(e.token(), "ErRelSelf");
}

TEST_F(JoinList, ChangedRelationshipsRebuildTheConstraintsBeforeAStore) {
  QueryTable* c = add(customers_);
  QueryTable* o = add(orders_);
  ASSERT_FALSE(join_add(model_, c, 0, o, 1, kJoinEnforced));
  // The constraints are rebuilt from the definition held in the item, not from the open model, so
  // the model is written there first and the item then marked as changed.
  ASSERT_FALSE(query_write_definition(model_, &rel_->definition.data, &rel_->definition.length));
  CatalogueItem* stale = new_item(0x40007, "Join_Con7");
  rel_->flags |= kItemChanged;
  ASSERT_FALSE(cat_sync_constraints(cat_));
  // A constraint with no relationship behind it is hidden and marked as changed, not taken out of
  // the catalogue at once, so the pointer can still be read here.
  EXPECT_EQ(stale->flags & (kItemHidden | kItemChanged), kItemHidden | kItemChanged);
  EXPECT_NE(cat_find_item_by_number(cat_, 0x40000), nullptr);
  // The join was added without kJoinCascadeDelete, yet a cascade item is made: a one to many
  // relationship is enough for that.
  EXPECT_NE(cat_find_item_by_number(cat_, 0x50000), nullptr);
}

}  // namespace
