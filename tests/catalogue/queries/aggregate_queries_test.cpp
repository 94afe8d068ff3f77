// Aggregate columns of a served query: each group becomes a generated
// query joined to the root table, the columns read its "__AggrTop" fields,
// and the next build starts again from a model without generated tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/queries/aggregate_queries.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/items/item_flags.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_join_path.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/tables/table_list.h"
#include "catalogue/items/text_entries.h"
#include "catalogue_fixture.h"
#include "fake_database.h"

namespace QB_FILE_NS {

class ServedAggregates : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    saved_ = query_services();
    // The query compiler's text of a one-table query.
    query_services().generate_sql = [](CatalogueItem* item, int, std::string* out) {
      CatalogueItem* t = cat_find_item_by_number(item->catalogue, item->table);
      *out = std::string("Select *\nFrom '") + (t ? cat_item_name(t) : "?") + "'\n";
      return Err();
    };
    db_.server = &server_;
    cat_->handle = &db_;
    customers_ = table("Customers", {"Id", "Name"});
    orders_ = table("Orders", {"Id", "Customer", "Amount"});
  }
  void TearDown() override {
    if (outer_) { EXPECT_FALSE(cat_query_discard(outer_, Err())); }
    query_services() = saved_;
    cat_->handle = nullptr;
    CatalogueTest::TearDown();
  }
  int32_t table(const char* name, std::initializer_list<const char*> fields) {
    int32_t number = -1;
    EXPECT_FALSE(cat_new_table(cat_, name, &number));
    TableDesc* t = cat_find_table(cat_, number);
    for (const char* f : fields) {
      FieldDesc* field = nullptr;
      EXPECT_FALSE(fieldlist_append_new(t, &field));
      EXPECT_FALSE(field_set_name(field, f));
      field->type = 1;
    }
    return number;
  }
  QueryModel* outer_model() {
    EXPECT_FALSE(cat_item_create(&outer_, cat_, nullptr, -1, -1, nullptr));
    EXPECT_FALSE(cat_item_set_name(outer_, "Totals"));
    QueryModel* model = nullptr;
    EXPECT_FALSE(cat_item_query_model(outer_, &model));
    QueryTable *c = nullptr, *o = nullptr;
    EXPECT_FALSE(query_table_new(model, cat_find_item_by_number(cat_, customers_), nullptr, -1, &c));
    EXPECT_FALSE(query_table_new(model, cat_find_item_by_number(cat_, orders_), nullptr, -1, &o));
    EXPECT_FALSE(query_join_add(model, c, 0, o, 1, 0));
    return model;
  }
  static int table_count(const QueryModel* m) {
    int n = 0;
    for (const QueryTable* t = m->tables; t; t = t->next) ++n;
    return n;
  }

  FakeDatabase db_;
  int server_ = 0;
  QueryServices saved_;
  int32_t customers_ = -1, orders_ = -1;
  CatalogueItem* outer_ = nullptr;
};

Err collect(const char* text, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(text);
  return Err();
}

TEST_F(ServedAggregates, AGroupReadsItsGeneratedQuery) {
  QueryModel* model = outer_model();
  const int32_t path[] = {orders_};
  const AggregateColumn group[] = {{"Sum('Orders.Amount')", path, 1, customers_},
                                   {"Max('Orders.Amount')", path, 1, customers_}};
  // One column counted before: the group's columns are 2 and 3.
  int count = 1;
  std::vector<std::string> entries;
  ASSERT_FALSE(cat_aggregate_expand(outer_, group, 2, &count, collect, &entries));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(entries, (std::vector<std::string>{"'__Aggregate3.__AggrTop2'", "'__Aggregate3.__AggrTop3'"}));
  ASSERT_EQ(table_count(model), 3);
  QueryTable* generated = model->tables->next->next;
  EXPECT_TRUE(cat_is_aggregate_table(generated));
  std::string sql;
  ASSERT_FALSE(cat_item_text_copy(generated->item, 0, kTextEntrySql, &sql));
  EXPECT_EQ(sql, "Select Sum('Orders.Amount') As '__AggrTop2',Max('Orders.Amount') As '__AggrTop3',"
                 "'Orders.Customer' As '__GrpBy1' From 'Orders' Group By 'Orders.Customer'");
  // Root field 0 (Id) to the aggregate query's column 2 + 1.
  const QueryJoin* back = model->joins;
  while (back && back->b.table != generated) back = back->next;
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->a.table, model->tables);
  EXPECT_EQ(back->a.field, 0);
  EXPECT_EQ(back->b.field, 2);
  EXPECT_EQ(back->flags, kJoinKeepA);

  // The next build begins without the generated table.
  ASSERT_FALSE(cat_item_prepare_symbols(outer_));
  EXPECT_EQ(table_count(model), 2);
}

TEST_F(ServedAggregates, WithoutRootOneTotalAndNoJoin) {
  QueryModel* model = outer_model();
  const int32_t path[] = {orders_};
  const AggregateColumn group[] = {{"Count(*)", path, 1, -1}};
  int count = 0;
  std::vector<std::string> entries;
  ASSERT_FALSE(cat_aggregate_expand(outer_, group, 1, &count, collect, &entries));
  EXPECT_EQ(entries, std::vector<std::string>{"'__Aggregate1.__AggrTop1'"});
  QueryTable* generated = model->tables->next->next;
  std::string sql;
  ASSERT_FALSE(cat_item_text_copy(generated->item, 0, kTextEntrySql, &sql));
  EXPECT_EQ(sql, "Select Count(*) As '__AggrTop1' From 'Orders'");
  for (const QueryJoin* j = model->joins; j; j = j->next) EXPECT_NE(j->b.table, generated);
}

TEST_F(ServedAggregates, OneTableIsNamedByItsOwnName) {
  // The generated text of a one-table query names the table itself, so the
  // grouping names it so too, whatever the outer query calls it.
  QueryModel* model = outer_model();
  ASSERT_FALSE(query_table_set_name(model->tables->next, "O"));
  const int32_t path[] = {orders_};
  const AggregateColumn group[] = {{"Sum('Orders.Amount')", path, 1, customers_}};
  int counter = 1;
  QueryTable* table = nullptr;
  ASSERT_FALSE(cat_aggregate_query(outer_, model, group, 1, &counter, &table));
  std::string sql;
  ASSERT_FALSE(cat_item_text_copy(table->item, 0, kTextEntrySql, &sql));
  EXPECT_EQ(sql, "Select Sum('Orders.Amount') As '__AggrTop1','Orders.Customer' As '__GrpBy1' From 'Orders' "
                 "Group By 'Orders.Customer'");
}

TEST_F(ServedAggregates, ALocalQueryComputesItsColumnsItself) {
  cat_->handle = nullptr;
  QueryModel* model = outer_model();
  const int32_t path[] = {orders_};
  const AggregateColumn group[] = {{"Sum('Orders.Amount')", path, 1, customers_}, {"Count(*)", path, 1, customers_}};
  int count = 0;
  std::vector<std::string> entries;
  ASSERT_FALSE(cat_aggregate_expand(outer_, group, 2, &count, collect, &entries));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(entries, (std::vector<std::string>{"Sum('Orders.Amount')", "Count(*)"}));
  EXPECT_EQ(table_count(model), 2);
}

// A query whose model holds tables linked after it: releasing the
// catalogue frees the model while the tables are still there (a sanitizer
// build sees any read of a freed table).
TEST_F(CatalogueTest, ReleasingFreesQueryModelsBeforeTheirTables) {
  CatalogueItem* query = add_item(0x10001, "Early query");
  int32_t a = -1, b = -1;
  ASSERT_FALSE(cat_new_table(cat_, "Later A", &a));
  ASSERT_FALSE(cat_new_table(cat_, "Later B", &b));
  QueryModel* model = nullptr;
  ASSERT_FALSE(cat_item_query_model(query, &model));
  QueryTable* t = nullptr;
  ASSERT_FALSE(query_table_new(model, cat_find_item_by_number(cat_, a), nullptr, -1, &t));
  ASSERT_FALSE(query_table_new(model, cat_find_item_by_number(cat_, b), nullptr, -1, &t));
  EXPECT_EQ(cat_find_item_by_number(cat_, a)->open_refs, 1);
  EXPECT_FALSE(cat_release(cat_, Err()));
  cat_ = nullptr;
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// The join path of an aggregate column: from the root, through the joins of
// the outer model, to the tables the column names.  The tables between are
// what the generated query also needs; a path of more than 256 tables is
// refused with "ErQ9".
class JoinPath : public CatalogueTest {
 protected:
  void TearDown() override {
    EXPECT_FALSE(query_free(&model_, Err()));
    if (outer_) { EXPECT_FALSE(cat_query_discard(outer_, Err())); }
    CatalogueTest::TearDown();
  }
  // A model of `count` tables T0, T1, ... and the joins given as pairs of
  // their indexes; the tables' catalogue numbers go to numbers_.
  void build(int count, const std::vector<std::pair<int, int>>& joins) {
    ASSERT_FALSE(cat_item_create(&outer_, cat_, nullptr, -1, -1, nullptr));
    ASSERT_FALSE(cat_item_set_name(outer_, "Chain"));
    ASSERT_FALSE(query_model_new(cat_, outer_, &model_));
    std::vector<QueryTable*> tables;
    for (int i = 0; i < count; ++i) {
      int32_t number = -1;
      ASSERT_FALSE(cat_new_table(cat_, ("T" + std::to_string(i)).c_str(), &number));
      QueryTable* t = nullptr;
      ASSERT_FALSE(query_table_new(model_, cat_find_item_by_number(cat_, number), nullptr, -1, &t));
      tables.push_back(t);
      numbers_.push_back(number);
    }
    for (const auto& [a, b] : joins) ASSERT_FALSE(query_join_add(model_, tables[a], 0, tables[b], 0, 0));
  }
  CatalogueItem* outer_ = nullptr;
  QueryModel* model_ = nullptr;
  std::vector<int32_t> numbers_;
};

TEST_F(JoinPath, IsCollectedThroughTheTablesBetween) {
  struct Case {
    const char* what;
    int tables;
    std::vector<std::pair<int, int>> joins;
    int from;                 // the root's index (-1: the number -1)
    std::vector<int> listed;  // indexes given
    bool found;
    std::vector<int> added;   // indexes appended, in order
  };
  const Case cases[] = {
      {"joined directly", 2, {{0, 1}}, 0, {1}, true, {}},
      {"through one table", 3, {{0, 1}, {1, 2}}, 0, {2}, true, {1}},
      {"through two, either way round", 4, {{2, 1}, {3, 2}, {0, 3}}, 0, {1}, true, {2, 3}},
      {"a ring is walked once", 3, {{0, 1}, {1, 2}, {2, 0}}, 0, {2}, true, {1}},
      {"not joined", 3, {{0, 1}}, 0, {2}, false, {}},
      {"the root listed itself", 2, {}, 0, {0}, true, {}},
      {"no root", 2, {{0, 1}}, -1, {1}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    numbers_.clear();
    build(c.tables, c.joins);
    std::vector<int32_t> list;
    for (int i : c.listed) list.push_back(numbers_[size_t(i)]);
    bool found = !c.found;
    ASSERT_FALSE(query_collect_join_path(model_, &list, c.from < 0 ? -1 : numbers_[size_t(c.from)], &found));
    EXPECT_EQ(found, c.found);
    std::vector<int32_t> added(list.begin() + long(c.listed.size()), list.end());
    std::vector<int32_t> expected;
    for (int i : c.added) expected.push_back(numbers_[size_t(i)]);
    EXPECT_EQ(added, expected);
    ASSERT_FALSE(query_free(&model_, Err()));
    ASSERT_FALSE(cat_query_discard(outer_, Err()));
    outer_ = nullptr;
  }
}

TEST_F(JoinPath, LongerThanTheLimitIsRefusedWithTheQuerysName) {
  for (int length : {kJoinPathMaxDepth, kJoinPathMaxDepth + 1}) {
    SCOPED_TRACE(length);
    numbers_.clear();
    std::vector<std::pair<int, int>> chain;
    for (int i = 0; i < length; ++i) chain.push_back({i, i + 1});
    build(length + 1, chain);
    std::vector<int32_t> list{numbers_.back()};
    bool found = false;
    const Err e = query_collect_join_path(model_, &list, numbers_.front(), &found);
    if (length <= kJoinPathMaxDepth) {
      EXPECT_FALSE(e) << e.text();
      EXPECT_TRUE(found);
      EXPECT_EQ(list.size(), size_t(length));
    } else {
      EXPECT_STREQ(e.token(), "ErQ9");
      EXPECT_STREQ(e.text(), "Too many joins in an aggregate query and the query 'Chain'");
    }
    ASSERT_FALSE(query_free(&model_, Err()));
    ASSERT_FALSE(cat_query_discard(outer_, Err()));
    outer_ = nullptr;
  }
}

}  // namespace QB_FILE_NS
