// Aggregate columns of a served query: each group becomes a generated
// query joined to the root table, the columns read its "__AggrTop" fields,
// and the next build starts again from a model without generated tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/aggregate_queries.h"
#include "catalogue/catalogue_numbers.h"
#include "catalogue/item_flags.h"
#include "catalogue/query_items.h"
#include "catalogue/query_model.h"
#include "catalogue/table_list.h"
#include "catalogue/text_entries.h"
#include "catalogue_fixture.h"
#include "fake_database.h"

namespace QB_FILE_NS {

// Fixture for an outer query over Customers and Orders, joined by customer. A fake server behind
// the catalogue's handle sends the aggregates into generated queries; a test that clears the
// handle gets the local way instead.
class ServedAggregates : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    // The services are global, so a copy is kept here and TearDown puts it back; otherwise the
    // stub below would reach later tests.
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
    // The outer query goes before the base class releases the catalogue it belongs to, and the
    // handle to db_ is cleared before that release too.
    if (outer_) EXPECT_FALSE(cat_query_discard(outer_, Err()));
    query_services() = saved_;
    cat_->handle = nullptr;
    CatalogueTest::TearDown();
  }
  // Makes a table through the catalogue and appends its fields in order, so a field's position is
  // the number that joins use: Customer is field 1 of Orders.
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
    // Joins Customers.Id (field 0) to Orders.Customer (field 1); the grouping by 'Orders.Customer'
    // in the expected texts follows from this join.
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

// Receives each finished column text; context is the caller's vector, and push_back copies the
// text into a string of its own.
Err collect(const char* text, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(text);
  return Err();
}

TEST_F(ServedAggregates, AGroupReadsItsGeneratedQuery) {
  QueryModel* model = outer_model();
  const int32_t path[] = {orders_};
  // Each column gives its expression, the path of table numbers with its length 1, and the root
  // table it is grouped by.
  const AggregateColumn group[] = {{"Sum('Orders.Amount')", path, 1, customers_},
                                   {"Max('Orders.Amount')", path, 1, customers_}};
  // One column counted before: the group's columns are 2 and 3.
  int count = 1;
  std::vector<std::string> entries;
  ASSERT_FALSE(cat_aggregate_expand(outer_, group, 2, &count, collect, &entries));
  EXPECT_EQ(count, 3);
  // The generated query is numbered by the count after its last column, 1 + 2 = 3, so both texts
  // share '__Aggregate3'.
  EXPECT_EQ(entries, (std::vector<std::string>{"'__Aggregate3.__AggrTop2'", "'__Aggregate3.__AggrTop3'"}));
  ASSERT_EQ(table_count(model), 3);
  // The new table stands at the end of the list, behind Customers and Orders; the count of 3
  // asserted above keeps this chain from running into null.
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
  // Fields 0 and 1 are the two aggregates, so the grouping column that matches the root is field
  // 2.
  EXPECT_EQ(back->b.field, 2);
  EXPECT_EQ(back->flags, kJoinKeepA);

  // The next build begins without the generated table.
  ASSERT_FALSE(cat_item_prepare_symbols(outer_));
  EXPECT_EQ(table_count(model), 2);
}

TEST_F(ServedAggregates, WithoutRootOneTotalAndNoJoin) {
  QueryModel* model = outer_model();
  const int32_t path[] = {orders_};
  // Root -1 stands for none: the text gets no grouping column and no Group By, which leaves
  // nothing to join on.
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
  // Here the counter is the next column number, not the count so far: 1 gives '__AggrTop1', where
  // cat_aggregate_expand gets there from 0.
  int counter = 1;
  QueryTable* table = nullptr;
  ASSERT_FALSE(cat_aggregate_query(outer_, model, group, 1, &counter, &table));
  std::string sql;
  ASSERT_FALSE(cat_item_text_copy(table->item, 0, kTextEntrySql, &sql));
  EXPECT_EQ(sql, "Select Sum('Orders.Amount') As '__AggrTop1','Orders.Customer' As '__GrpBy1' From 'Orders' "
                 "Group By 'Orders.Customer'");
}

TEST_F(ServedAggregates, ALocalQueryComputesItsColumnsItself) {
  // Without a handle there is no server, so the columns keep their expressions and the model its
  // two tables.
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
  // The query's table holds one reference on the item, taken when it was added to the model.
  EXPECT_EQ(cat_find_item_by_number(cat_, a)->open_refs, 1);
  EXPECT_FALSE(cat_release(cat_, Err()));
  // Already released here; TearDown skips a null cat_ and so does not release it twice.
  cat_ = nullptr;
}

}  // namespace QB_FILE_NS
