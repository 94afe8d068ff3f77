// Generated aggregate queries: the query made for a group of aggregate
// columns ("the orders' amounts for each customer") has the expected SQL
// text, joins the root table in the outer model keeping every customer,
// and returns the same grouped rows as the query written by hand.  A
// stored query carrying such columns keeps them through a save and a
// reopen, and generates the same query again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/queries/aggregate_queries.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/items/item_flags.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/queries/query_operations.h"
#include "sql/compiler/aggregate_paths.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_part.h"
#include "sql/symbols/symbol_fields.h"
#include "sql/symbols/symbol_list.h"
#include "storage/system/catalogue_loading.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

using Row = std::vector<std::string>;

// Turns one field of the record in the buffer into text, so that rows compare as plain strings. A
// null gives "-", and any type other than real or integer is read as text from its offset and
// length.
std::string cell(FieldDesc* f, RecordBuffer* b) {
  const FieldType type = field_value_type(f);
  TypedValue v;
  EXPECT_FALSE(field_get_value(f, b, &v));
  if (value_is_null(type, v)) return "-";
  char text[64];
  // Six significant digits without trailing zeros: a total of 10.50 gives "10.5", and 12.25 stays
  // "12.25". Expected cells must be written in that form.
  if (type == kTypeReal) std::snprintf(text, sizeof text, "%.6g", v.real);
  else if (type == kTypeInteger) std::snprintf(text, sizeof text, "%d", v.word);
  else return std::string(v.text.anchor_ref()->bytes() + v.text.offset, static_cast<size_t>(v.text.length));
  return text;
}

// The rows of an item's query, sorted (grouping gives no order of its own).
std::vector<Row> rows_of(CatalogueItem* item) {
  CompiledView* view = nullptr;
  Err e = cat_query_open(item, &view);
  EXPECT_FALSE(e) << shop::outcome(e);
  // A query that did not open is not released either, so the return comes before the cursor and
  // the release below.
  if (e) return {};
  RecordCursor* c = nullptr;
  e = cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c);
  EXPECT_FALSE(e) << shop::outcome(e);
  std::vector<Row> rows;
  // The first pass asks for the first record, the later ones for the next. A cursor that failed to
  // open is null and skips the loop, leaving no rows.
  for (int32_t request = kMoveFirst; c; request = kMoveNext) {
    // The variable carries the request into the call and the outcome out of it; a negative outcome
    // means that there are no more records.
    int32_t position = request;
    e = cursor_locate(c, &position, nullptr, nullptr);
    EXPECT_FALSE(e) << shop::outcome(e);
    if (e || position < 0) break;
    Row row;
    // Cells follow the table's field list, so a row has its columns in the order of the query's
    // select list.
    for (FieldDesc* f = cursor_table(c)->fields; f; f = f->next) row.push_back(cell(f, cursor_record_buffer(c)));
    rows.push_back(row);
  }
  // The cursor reads through the query's view, so it is closed before the query is released.
  if (c) { EXPECT_FALSE(cursor_close(c, Err())); }
  EXPECT_FALSE(cat_query_release(item, Err()));
  // The order is that of text, not of numbers: "10.5" comes before "12.25", but "9" would come
  // after both. Expected rows have to be listed in this order.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Gives each test its own shop database in a test directory, held open in h_. The tests build
// their outer query in outer_; a test that discards the query or closes the database itself must
// null the pointer, since the teardown acts on whatever is still set.
class AggregateQuery : public ::testing::Test {
 protected:
  AggregateQuery() : dir_("aggregate_query"), path_(dir_.path("shop.qb1")) {}
  void SetUp() override {
    h_ = shop::make_shop(path_);
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override {
    // The outer query was created in this database's catalogue, so it is discarded before the
    // handle is closed.
    if (outer_) { EXPECT_FALSE(cat_query_discard(outer_, Err())); }
    if (h_) {
      Err e = dbfile_close(h_, Err());
      EXPECT_FALSE(e) << shop::outcome(e);
    }
  }
  // Looks an item number up by name, so the tests depend on no fixed numbers; an unknown name
  // gives -1.
  int32_t number(const char* name) {
    CatalogueItem* item = cat_find_item_by_name(h_->catalogue, name);
    return item ? item->number : -1;
  }
  // The outer query in hand: Customers and Orders joined Id = Customer.
  QueryModel* outer_model() {
    EXPECT_FALSE(cat_item_create(&outer_, h_->catalogue, nullptr, -1, -1, nullptr));
    EXPECT_FALSE(cat_item_set_name(outer_, "Customer totals"));
    QueryModel* model = nullptr;
    EXPECT_FALSE(cat_item_query_model(outer_, &model));
    QueryTable *customers = nullptr, *orders = nullptr;
    EXPECT_FALSE(query_table_new(model, cat_find_item_by_number(h_->catalogue, number("Customers")), nullptr, -1,
                                 &customers));
    EXPECT_FALSE(
        query_table_new(model, cat_find_item_by_number(h_->catalogue, number("Orders")), nullptr, -1, &orders));
    // Customers is side a of the join and Orders side b. Customers is also the first table added,
    // and a test below reads the two from the model's list in that order.
    EXPECT_FALSE(query_join_add(model, customers, query_table_find_field(customers, "Id", 0), orders,
                                query_table_find_field(orders, "Customer", 0), 0));
    return model;
  }

  // Declared before path_ because members are initialised in declaration order and path_ is
  // computed from it.
  TestDir dir_;
  std::string path_;
  DatabaseHandle* h_ = nullptr;
  CatalogueItem* outer_ = nullptr;
};

TEST_F(AggregateQuery, GroupsLikeTheQueryWrittenByHand) {
  QueryModel* model = outer_model();
  const int32_t path[] = {number("Orders")};
  // Each column gives its expression, the path of table numbers, the length of that path and the
  // number of the root table. Both columns share path and root, so one generated query serves
  // them.
  const AggregateColumn group[] = {{"Sum('Orders.Amount')", path, 1, number("Customers")},
                                   {"Count(*)", path, 1, number("Customers")}};
  // Goes in as 1 and comes out as 3, while the one generated table is titled with 2.
  int counter = 1;
  QueryTable* table = nullptr;
  Err e = cat_aggregate_query(outer_, model, group, 2, &counter, &table);
  ASSERT_FALSE(e) << shop::outcome(e);
  EXPECT_EQ(counter, 3);
  EXPECT_STREQ(query_table_title(table), "__Aggregate2");
  EXPECT_TRUE(cat_is_aggregate_table(table));
  CatalogueItem* q = table->item;
  EXPECT_TRUE(cat_is_temporary_number(q->number));
  EXPECT_TRUE(q->flags & kItemGeneratedAggregate);
  std::string sql;
  ASSERT_FALSE(cat_query_get_sql(q, 2, &sql));
  // The aggregates come first, in the order of the group, then the field that joins Orders to the
  // root. Customers is not in the From list: Orders.Customer already tells the groups apart.
  EXPECT_EQ(sql,
            "Select Sum('Orders.Amount') As '__AggrTop1',Count(*) As '__AggrTop2','Orders.Customer' As '__GrpBy1' "
            "From 'Orders' Group By 'Orders.Customer'");
  // The root joins the third column, keeping every customer.
  const QueryJoin* join = nullptr;
  // The model also holds the join of Customers and Orders, so the new one is picked by the table
  // on its b side.
  for (const QueryJoin* j = model->joins; j; j = j->next)
    if (j->b.table == table) join = j;
  ASSERT_NE(join, nullptr);
  EXPECT_EQ(query_join_side_item(join, 0), number("Customers"));
  // Field positions count from 0: the two aggregates are 0 and 1, so the grouping column is 2.
  EXPECT_EQ(join->b.field, 2);
  EXPECT_EQ(join->flags, kJoinKeepA);
  CompiledView* view = nullptr;
  ASSERT_FALSE(cat_query_open(q, &view));
  const FieldDesc* grouped = view->view->fields;
  // Two steps along the list reach the third field. If the list is shorter, the pointer ends null
  // and the comparison below fails on an empty name instead of reading through it.
  for (int k = 0; grouped && k < join->b.field; ++k) grouped = grouped->next;
  EXPECT_STREQ(grouped ? field_name(grouped) : "", "__GrpBy1");
  EXPECT_FALSE(cat_query_release(q, Err()));

  // Selects the same three values in the same order as the generated query, so one expected list
  // serves both.
  CatalogueItem* by_hand = shop::stored_query(h_->catalogue, "By hand",
                                              "Select Sum(Amount), Count(*), Customer From Orders Group By Customer",
                                              false);
  // Customer 1 has two orders adding up to 10.5, customer 2 has one of 12.25. A customer without
  // orders has no row here, since both queries read Orders alone; keeping such customers is the
  // work of the outer join.
  const std::vector<Row> expected = {{"10.5", "2", "1"}, {"12.25", "1", "2"}};
  EXPECT_EQ(rows_of(by_hand), expected);
  EXPECT_EQ(rows_of(q), expected);

  // Removing the generated tables lets the temporary query go.
  const int32_t generated = q->number;
  // The number was copied beforehand because q must not be used after this call: the look-up by
  // that number then finds nothing.
  EXPECT_FALSE(cat_aggregate_tables_remove(model, Err()));
  EXPECT_EQ(cat_find_item_by_number(h_->catalogue, generated), nullptr);
  for (const QueryTable* t = model->tables; t; t = t->next) EXPECT_FALSE(cat_is_aggregate_table(t));
}

// A Sum (or an Average) of what holds no number (texts, dates) is a type
// mismatch when the query is compiled, never texts joined into one; a Sum
// of numbers written as literals adds them.
TEST_F(AggregateQuery, ASumOfTextsOrDatesIsATypeMismatch) {
  // A null in the second member means that the query must compile. Max and Count are there to show
  // that texts are refused for adding, not for aggregates in general.
  const struct {
    const char* sql;
    const char* refused;
  } cases[] = {
      {"Select Sum(Name), Region From Customers Group By Region", "ErExpr7"},
      {"Select Average(Name) From Customers", "ErExpr7"},
      {"Select Sum(Placed) From Orders", "ErExpr7"},
      {"Select Sum(Region + Name) From Customers", "ErExpr7"},
      {"Select Max(Name) From Customers", nullptr},
      {"Select Count(Name) From Customers", nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case is stored under a name of its own, "Summed 1" to "Summed 6", as all of them share
    // one catalogue.
    const std::string name = "Summed " + std::to_string(++n);
    CatalogueItem* item = shop::stored_query(h_->catalogue, name.c_str(), c.sql, false);
    CompiledView* view = nullptr;
    Err e = cat_query_open(item, &view);
    // The error is expected from opening the query, not from storing it.
    if (c.refused) EXPECT_STREQ(e.token(), c.refused) << c.sql << ": " << shop::outcome(e);
    else EXPECT_FALSE(e) << c.sql << ": " << shop::outcome(e);
    // Only a query that handed out a view is released; the refused ones have nothing open.
    if (view) { EXPECT_FALSE(cat_query_release(item, Err())); }
  }
}

TEST_F(AggregateQuery, RefusesWhatItCannotGenerate) {
  QueryModel* model = outer_model();
  const int32_t lines[] = {number("Lines")};
  const AggregateColumn missing[] = {{"Sum('Lines.Price')", lines, 1, number("Customers")}};
  int counter = 4;
  QueryTable* table = nullptr;
  // The outer query lacks the path's table: nothing is added, the counter stays.
  EXPECT_STREQ(cat_aggregate_query(outer_, model, missing, 1, &counter, &table).token(), "ErQ10");
  EXPECT_EQ(counter, 4);
  EXPECT_EQ(table, nullptr);
  int tables = 0;
  for (const QueryTable* t = model->tables; t; t = t->next) ++tables;
  EXPECT_EQ(tables, 2);
  // More than 256 fields joining the root.
  QueryTable* customers = model->tables;
  // Relies on the refused call above having left the list as outer_model built it, Customers and
  // then Orders.
  QueryTable* orders = customers->next;
  // With the join already there this makes 261 between the two tables. As k % 5 only gives the
  // fields 0 to 4 of Orders, the limit is passed by the number of joins, repeated fields included.
  for (int k = 0; k < 260; ++k) {
    QueryJoin* j = new QueryJoin;
    j->a = {customers, 0};
    j->b = {orders, k % 5};
    j->next = model->joins;
    model->joins = j;
  }
  const int32_t path[] = {number("Orders")};
  const AggregateColumn group[] = {{"Sum('Orders.Amount')", path, 1, number("Customers")}};
  Err e = cat_aggregate_query(outer_, model, group, 1, &counter, &table);
  EXPECT_STREQ(e.token(), "ErAgg2");
  // The message has to name the outer query, whose name was set in outer_model.
  EXPECT_NE(std::string(e.text()).find("Customer totals"), std::string::npos);
  EXPECT_EQ(counter, 4);
}

TEST_F(AggregateQuery, StoredColumnsSurviveASaveAndGenerateAgain) {
  QueryModel* model = outer_model();
  // In the stored column the path is kept as unsigned words, with the root's number as the
  // reference word beside it.
  const uint32_t words[] = {static_cast<uint32_t>(number("Orders"))};
  SymbolList** fields = cat_item_symlist(outer_);
  if (!*fields) *fields = new SymbolList;
  // The plain column is added first, so after the reopen the aggregate is looked for as the second
  // node.
  ASSERT_FALSE(symlist_add(*fields, nullptr, "Customers.Name", nullptr, 0, 0, nullptr, nullptr, -1, 0));
  ASSERT_FALSE(symlist_add(*fields, nullptr, nullptr, "Sum('Orders.Amount')", 0, 0, nullptr, words,
                           number("Customers"), 1));
  ASSERT_FALSE(cat_item_store_query_model(outer_, model));
  outer_->flags |= kItemChanged;
  Err e = cat_store_query(h_->catalogue, outer_, 0, 1, true);
  ASSERT_FALSE(e) << shop::outcome(e);
  const int32_t stored = outer_->number;
  EXPECT_FALSE(cat_query_discard(outer_, Err()));
  // Keeps the teardown from discarding the query a second time.
  outer_ = nullptr;
  // The flush runs first and its result is passed on to the close. The handle is nulled before the
  // assertion, because a failed assertion leaves the test and the teardown would close it again.
  e = dbfile_close(h_, dbfile_flush(h_, Err()));
  h_ = nullptr;
  ASSERT_FALSE(e) << shop::outcome(e);

  e = dbfile_open(&h_, path_.c_str(), kKindAny);
  if (!e) e = dbfile_ensure_loaded(h_, false);
  ASSERT_FALSE(e) << shop::outcome(e);
  CatalogueItem* item = cat_find_item_by_number(h_->catalogue, stored);
  ASSERT_NE(item, nullptr);
  SymbolList* list = *cat_item_symlist(item);
  ASSERT_NE(list, nullptr);
  const SymbolNode* aggregate = list->head ? list->head->next : nullptr;
  ASSERT_NE(aggregate, nullptr);
  EXPECT_STREQ(symbol_text(aggregate->extra), "Sum('Orders.Amount')");
  // Asserted, not just expected, because the first word is read right after it.
  ASSERT_EQ(aggregate->word_count, 1u);
  EXPECT_EQ(static_cast<int32_t>(aggregate->words.as<uint32_t>()[0]), number("Orders"));
  EXPECT_EQ(aggregate->reference_word, number("Customers"));

  // The reopened query's model generates the same query.
  QueryModel* reopened = nullptr;
  ASSERT_FALSE(cat_item_query_model(item, &reopened));
  // Path, expression and root are all taken from the reloaded column, so the generated query
  // depends on what the save kept.
  const int32_t path[] = {static_cast<int32_t>(aggregate->words.as<uint32_t>()[0])};
  const AggregateColumn group[] = {{symbol_text(aggregate->extra), path, 1, aggregate->reference_word}};
  int counter = 1;
  QueryTable* table = nullptr;
  e = cat_aggregate_query(item, reopened, group, 1, &counter, &table);
  ASSERT_FALSE(e) << shop::outcome(e);
  std::string sql;
  ASSERT_FALSE(cat_query_get_sql(table->item, 2, &sql));
  EXPECT_EQ(sql, "Select Sum('Orders.Amount') As '__AggrTop1','Orders.Customer' As '__GrpBy1' From 'Orders' "
                 "Group By 'Orders.Customer'");
  // With one aggregate the grouping column is the second, so each row holds the total and then the
  // customer.
  EXPECT_EQ(rows_of(table->item), (std::vector<Row>{{"10.5", "1"}, {"12.25", "2"}}));
  EXPECT_FALSE(cat_aggregate_tables_remove(reopened, Err()));

  // A local query computes its aggregate columns itself: one field each,
  // with the column's own expression.
  int count = 0;
  std::vector<std::string> entries;
  // The callback receives one expression per call. It captures nothing, so the vector reaches it
  // through the context pointer.
  EXPECT_FALSE(cat_aggregate_expand(item, group, 1, &count,
                                    [](const char* text, void* context) {
                                      static_cast<std::vector<std::string>*>(context)->push_back(text);
                                      return Err();
                                    },
                                    &entries));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(entries, std::vector<std::string>{"Sum('Orders.Amount')"});
}

TEST_F(AggregateQuery, PathsFollowWhatTheExpressionsName) {
  // Called for what it leaves in outer_; the returned model is not needed here.
  outer_model();
  // A deliberately wrong path: the Sum column below names fields of Orders and Customers, none of
  // Lines.
  const uint32_t stale[] = {static_cast<uint32_t>(number("Lines"))};
  const uint32_t orders[] = {static_cast<uint32_t>(number("Orders"))};
  SymbolList** fields = cat_item_symlist(outer_);
  if (!*fields) *fields = new SymbolList;
  ASSERT_FALSE(symlist_add(*fields, nullptr, "Customers.Name", nullptr, 0, 0, nullptr, nullptr, -1, 0));
  ASSERT_FALSE(symlist_add(*fields, nullptr, nullptr, "Sum('Orders.Amount') + Max('Customers.Id')", 0, 0, nullptr,
                           stale, number("Customers"), 1));
  // Names no field: kept as it is.
  ASSERT_FALSE(symlist_add(*fields, nullptr, nullptr, "Count(*)", 0, 0, nullptr, orders, number("Customers"), 1));

  // A temporary query over both tables, so that its compiled view has the fields which the
  // expressions name.
  CatalogueItem* joined = nullptr;
  ASSERT_FALSE(cat_create_temp_item(h_->catalogue, nullptr, &joined));
  ASSERT_FALSE(cat_query_set_sql(joined, kModeUser,
                                 "Select * From Customers Inner Join Orders On Customers.Id = Orders.Customer"));
  CompiledView* view = nullptr;
  Err e = cat_query_open(joined, &view);
  ASSERT_FALSE(e) << shop::outcome(e);

  bool changed = false;
  e = cat_aggregate_paths_refresh(outer_, view->view, &changed);
  ASSERT_FALSE(e) << shop::outcome(e);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(outer_->flags & kItemChanged);
  // The list holds Customers.Name, the sum and the count, in the order they were added.
  const SymbolNode* sum = (*fields)->head->next;
  // The expression names two tables but the path gets one word: Customers is the root, already
  // held as the reference word, so only Orders remains.
  ASSERT_EQ(sum->word_count, 1u);
  EXPECT_EQ(static_cast<int32_t>(sum->words.as<uint32_t>()[0]), number("Orders"));
  EXPECT_EQ(sum->reference_word, number("Customers"));
  // The refresh rewrites the path and leaves the expression's text alone.
  EXPECT_STREQ(symbol_text(sum->extra), "Sum('Orders.Amount') + Max('Customers.Id')");
  const SymbolNode* count = sum->next;
  EXPECT_EQ(static_cast<int32_t>(count->words.as<uint32_t>()[0]), number("Orders"));
  // Once right, nothing changes.
  ASSERT_FALSE(cat_aggregate_paths_refresh(outer_, view->view, &changed));
  // The flag was still true from the first call, so the second call must have written false
  // itself.
  EXPECT_FALSE(changed);
  EXPECT_FALSE(cat_query_release(joined, Err()));
}

}  // namespace QB_FILE_NS
