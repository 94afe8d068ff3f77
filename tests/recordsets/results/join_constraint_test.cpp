// A join constraint held only as its definition (two tables and their
// join, as the relationships make it) compiles as that join and checks its
// relation; so does a plain query designed by its tables alone.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/items/item_flags.h"
#include "catalogue/queries/query_definition.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/queries/query_operations.h"
#include "host/services/upcalls.h"
#include "sql/compiler/join_tree.h"
#include "sql/plan_fixture.h"
#include "sql/planner/plan_print.h"
#include "sql/compiler/query_part.h"
#include "storage/cursors/record_cursor.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

class JoinConstraint : public ::testing::Test {
 protected:
  JoinConstraint() : dir_("join_constraint") {}
  void SetUp() override {
    h_ = shop::make_shop(dir_.path("shop.qb1"));
    ASSERT_NE(h_, nullptr);
    notes_ = shop::make_table(h_, "Notes", {{"Id", kTypeInteger, true}, {"Customer", kTypeInteger}}, true);
    ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
    ASSERT_FALSE(shop::add_record(notes_, {"1", "1"}));
    ASSERT_FALSE(shop::add_record(notes_, {"2", "4"}));
  }
  void TearDown() override {
    if (item_) { EXPECT_FALSE(cat_query_release(item_, Err())); }
    Err e = dbfile_close(h_, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
  }

  // An item numbered `number` whose definition joins the primary table's
  // Id to Notes' Customer, primary side first as the relationships write it.
  void define(int32_t number, const char* primary, uint32_t flags) {
    ASSERT_FALSE(cat_item_create(&item_, h_->catalogue, nullptr, -1, -1, nullptr));
    ASSERT_FALSE(cat_item_set_name(item_, "Notes of customers"));
    item_->number = number;
    cat_item_link(h_->catalogue, item_);
    QueryModel* model = nullptr;
    ASSERT_FALSE(query_model_new(h_->catalogue, item_, &model));
    QueryTable *a = nullptr, *b = nullptr;
    ASSERT_FALSE(query_table_new(model, cat_find_item_by_name(h_->catalogue, primary), nullptr, -1, &a));
    ASSERT_FALSE(query_table_new(model, cat_find_item_by_name(h_->catalogue, "Notes"), nullptr, -1, &b));
    ASSERT_FALSE(query_join_add(model, a, 0, b, 1, flags));
    ASSERT_FALSE(query_write_definition(model, &item_->definition.data, &item_->definition.length));
    ASSERT_FALSE(query_free(&model, Err()));
  }
  std::string open_and_check() {
    Err e = cat_query_open(item_, &view_);
    if (e) return shop::outcome(e);
    RecordCursor* c = nullptr;
    e = cursor_open_on_table(view_->view, nullptr, kLockNone, kCursorKindMainView, &c);
    if (c) e = cursor_close(c, e);
    return shop::outcome(e);
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
  CatalogueItem* item_ = nullptr;
  CompiledView* view_ = nullptr;
  TableDesc* notes_ = nullptr;
};

TEST_F(JoinConstraint, ItsDefinitionIsTheJoinWrittenInSql) {
  define(0x40000, "Customers", kJoinEnforced);
  std::string text;
  std::vector<uint32_t> bits;
  ASSERT_FALSE(query_build_join_tree(item_, &text, &bits));
  EXPECT_EQ(text, "Select * From 'Customers' Inner Join 'Notes' On 'Customers.Id' = 'Notes.Customer'");
  EXPECT_EQ(bits, std::vector<uint32_t>{1});
}

TEST_F(JoinConstraint, TheRelatedSideIsCheckedWhicheverSideComesFirst) {
  define(0x40000, "Customers", kJoinEnforced);
  EXPECT_EQ(open_and_check(), "");
  ASSERT_FALSE(cat_query_release(item_, Err()));
  view_ = nullptr;
  // Writes are refused an orphan while the relation is in sight; one from
  // before it held is made with the relation hidden.
  item_->flags |= kItemHidden;
  ASSERT_FALSE(shop::add_record(notes_, {"3", "9"}));
  item_->flags &= ~kItemHidden;
  EXPECT_EQ(open_and_check(),
            "ErIntegrity1: Quillbase cannot enforce the integrity constraint for the relationship between table "
            "'Customers' and table 'Notes'. There are records in the related table 'Notes' which have no matches in "
            "the primary table 'Customers'");
}

TEST_F(JoinConstraint, AQueryOfTablesAloneReadsTheirJoin) {
  define(0x10000, "Customers", kJoinKeepA);
  std::string text;
  std::vector<uint32_t> bits;
  ASSERT_FALSE(query_build_join_tree(item_, &text, &bits));
  EXPECT_EQ(text, "Select * From 'Customers' Left Join 'Notes' On 'Customers.Id' = 'Notes.Customer'");
  ASSERT_EQ(open_and_check(), "");
  // Every customer, with its notes: 1 and 4 have one each, 2 and 3 none.
  RecordCursor* c = nullptr;
  ASSERT_FALSE(cursor_open_on_table(view_->view, nullptr, kLockNone, kCursorKindMainView, &c));
  int32_t position = 0, count = 0;
  EXPECT_FALSE(cursor_get_position(c, &position, &count, nullptr, nullptr));
  EXPECT_EQ(count, 4);
  EXPECT_FALSE(cursor_close(c, Err()));
}

}  // namespace

namespace QB_FILE_NS {

class QueryApply : public ::testing::Test {
 protected:
  QueryApply() : dir_("query_apply") {}
  void SetUp() override {
    h_ = shop::make_shop(dir_.path("shop.qb1"));
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override {
    if (item_) { EXPECT_FALSE(cat_query_release(item_, Err())); }
    Err e = dbfile_close(h_, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
  }
  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
  CatalogueItem* item_ = nullptr;
};

TEST_F(QueryApply, ACompiledThreeTableJoinGivesItsTablesAndJoins) {
  ASSERT_FALSE(cat_item_create(&item_, h_->catalogue, nullptr, -1, -1, nullptr));
  ASSERT_FALSE(cat_query_set_sql(item_, kModeUser,
                                 "Select * From Customers Left Join Orders On Customers.Id = Orders.Customer "
                                 "Inner Join Lines As L On Orders.Id = L.Ord"));
  CompiledView* view = nullptr;
  Err e = cat_query_open(item_, &view);
  ASSERT_FALSE(e) << shop::outcome(e);
  QueryModel* model = nullptr;
  ASSERT_FALSE(query_model_new(h_->catalogue, item_, &model));
  e = query_apply(model, view->root);
  ASSERT_FALSE(e) << shop::outcome(e);
  std::vector<std::string> titles;
  for (QueryTable* t = model->tables; t; t = t->next) titles.push_back(query_table_title(t));
  EXPECT_EQ(titles, (std::vector<std::string>{"Customers", "Orders", "L"}));
  std::vector<std::string> joins;
  for (QueryJoin* j = model->joins; j; j = j->next)
    joins.push_back(std::string(query_table_title(j->a.table)) + "." + field_name(query_table_field(j->a.table, j->a.field)) +
                    "=" + query_table_title(j->b.table) + "." + field_name(query_table_field(j->b.table, j->b.field)) +
                    " " + std::to_string(j->flags));
  EXPECT_EQ(joins, (std::vector<std::string>{"Customers.Id=Orders.Customer 1", "Orders.Id=L.Ord 0"}));
  // Written as a definition and read back, the model compiles as the same join.
  ASSERT_FALSE(query_write_definition(model, &item_->definition.data, &item_->definition.length));
  ASSERT_FALSE(query_free(&model, Err()));
  std::string text;
  std::vector<uint32_t> bits;
  CatalogueItem* copy = nullptr;
  ASSERT_FALSE(cat_item_create(&copy, h_->catalogue, nullptr, -1, -1, nullptr));
  ASSERT_FALSE(flex_alloc(item_->definition.length, &copy->definition.data));
  std::memcpy(copy->definition.data.bytes(), item_->definition.data.bytes(), size_t(item_->definition.length));
  copy->definition.length = item_->definition.length;
  ASSERT_FALSE(query_build_join_tree(copy, &text, &bits));
  EXPECT_EQ(text,
            "Select * From 'Customers' Left Join 'Orders' On 'Customers.Id' = 'Orders.Customer' Inner Join 'Lines' As "
            "'L' On 'Orders.Id' = 'L.Ord'");
  EXPECT_FALSE(cat_query_discard(copy, Err()));
  // The item was never linked into the catalogue: it goes with its view.
  EXPECT_FALSE(cat_query_release(item_, Err()));
  EXPECT_FALSE(cat_query_discard(item_, Err()));
  item_ = nullptr;
}

}  // namespace

namespace QB_FILE_NS {

// The model of a query held as SQL text (as the tables window builds it)
// is its compiled tables and joins; an append query's is refused.
TEST_F(QueryApply, TheModelOfAQueryHeldAsSqlTextIsItsTablesAndJoins) {
  struct Case {
    const char* sql;
    std::vector<std::string> tables;
    int joins;
    const char* token;  // the refusal, or ""
  };
  const Case cases[] = {
      {"Select * From Customers Inner Join Orders As O On Customers.Id = O.Customer", {"Customers", "O"}, 1, ""},
      {"Select Name From Customers Where Id > 1", {"Customers"}, 0, ""},
      {"Insert Into Orders (Customer, Quantity) Select Id, 1 From Customers", {}, 0, "ErApp"},
  };
  for (const Case& c : cases) {
    CatalogueItem* item = nullptr;
    ASSERT_FALSE(cat_item_create(&item, h_->catalogue, nullptr, -1, -1, nullptr));
    ASSERT_FALSE(cat_query_set_sql(item, kModeUser, c.sql)) << c.sql;
    QueryModel* model = nullptr;
    ASSERT_FALSE(query_model_new(h_->catalogue, item, &model));
    const Err e = query_model_build(h_->catalogue, item, &model);
    EXPECT_STREQ(e ? e.token() : "", c.token) << c.sql << ": " << shop::outcome(e);
    if (!e) {
      std::vector<std::string> titles;
      for (QueryTable* t = model->tables; t; t = t->next) titles.push_back(query_table_title(t));
      EXPECT_EQ(titles, c.tables) << c.sql;
      int joins = 0;
      for (QueryJoin* j = model->joins; j; j = j->next) ++joins;
      EXPECT_EQ(joins, c.joins) << c.sql;
      EXPECT_FALSE(query_is_changed(model)) << "a model as built: nothing to store";
      EXPECT_TRUE(cat_item_has_sql_text(item)) << "the text stays";
    }
    EXPECT_FALSE(query_free(&model, Err()));
    EXPECT_FALSE(cat_query_discard(item, Err()));
  }
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// While a cursor holds a query held as SQL text whose plan put a table's
// conditions into the access path that reads it, its compiled parts no
// longer say what the text does: its model is refused with the query's
// name ("ErSQL15"), and made again once the query is closed.
TEST_F(QueryApply, AQueryWhosePlanPlacedItsConditionsIsNotDrawnWhileOpen) {
  ASSERT_FALSE(cat_item_create(&item_, h_->catalogue, nullptr, -1, -1, nullptr));
  ASSERT_FALSE(cat_item_set_name(item_, "Ones"));
  ASSERT_FALSE(cat_query_set_sql(item_, kModeUser, "Select Id From Orders Where Customer = 1"));
  CompiledView* view = nullptr;
  ASSERT_FALSE(cat_query_open(item_, &view));
  RecordCursor* c = nullptr;
  ASSERT_FALSE(cursor_open_on_table(view->view, nullptr, kLockNone, kCursorKindMainView, &c));
  int32_t position = kMoveFirst;
  ASSERT_FALSE(cursor_locate(c, &position, nullptr, nullptr));
  QueryModel* model = nullptr;
  ASSERT_FALSE(query_model_new(h_->catalogue, item_, &model));
  const Err e = query_model_build(h_->catalogue, item_, &model);
  EXPECT_STREQ(e ? e.token() : "", "ErSQL15") << query_plan_text(view->root, item_->kind);
  if (e) { EXPECT_NE(std::string(e.text()).find("'Ones'"), std::string::npos) << e.text(); }
  EXPECT_FALSE(query_free(&model, Err()));
  EXPECT_FALSE(cursor_close(c, Err()));
  EXPECT_FALSE(cat_query_release(item_, Err()));
  ASSERT_FALSE(query_model_new(h_->catalogue, item_, &model));
  EXPECT_FALSE(query_model_build(h_->catalogue, item_, &model));
  EXPECT_EQ(model->tables ? std::string(query_table_title(model->tables)) : "", "Orders");
  EXPECT_FALSE(query_free(&model, Err()));
  // The item was never linked into the catalogue: it goes here.
  EXPECT_FALSE(cat_query_discard(item_, Err()));
  item_ = nullptr;
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A table that cannot be added to a query's tables (here the query
// itself) is refused; in the tables window, where the person is told
// ("BadQuer") and goes on without it, the adding succeeds without a table.
TEST_F(QueryApply, ATableThatCannotBeAddedIsReportedInTheWindowAndLeftOut) {
  ASSERT_FALSE(cat_item_create(&item_, h_->catalogue, nullptr, -1, -1, nullptr));
  ASSERT_FALSE(cat_item_set_name(item_, "Loop"));
  item_->number = cat_alloc_number(h_->catalogue, ItemClass::kStoredQuery);
  cat_item_link(h_->catalogue, item_);
  ASSERT_FALSE(cat_query_set_sql(item_, kModeUser, "Select * From Customers"));
  std::vector<std::string> boxes;
  const ErrorBoxHook before = set_error_box_hook([&](const std::string& text) { boxes.push_back(text); });
  for (const bool active : {false, true}) {
    SCOPED_TRACE(active ? "in a window" : "not shown");
    QueryModel* model = nullptr;
    ASSERT_FALSE(query_model_new(h_->catalogue, item_, &model));
    model->active = active;
    QueryTable* table = nullptr;
    const Err e = query_add_table(model, item_, false, &table);
    EXPECT_STREQ(e ? e.token() : "", active ? "" : "ErQuLp");
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(model->tables, nullptr);
    EXPECT_FALSE(query_free(&model, Err()));
  }
  set_error_box_hook(before);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Error in query 'Loop' (Query 'Loop' is not allowed to refer to itself) - removed");
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// What the tables window cannot draw is refused with the query's name, not
// left out: a join condition other than a field of one table equal to a
// field of another ("BadJoin2"), and two operands combined other than by a
// join of a known kind ("BadJoin1"; the statements give none, so the
// compiled tree is altered).  Tables side by side stay unjoined boxes.
TEST_F(QueryApply, WhatCannotBeDrawnAsTablesAndJoinsIsRefusedByName) {
  struct Case {
    const char* sql;
    int32_t join_type;  // put on the join part before applying; 0 as compiled
    const char* token;  // "" for a model
    int tables, joins;
  };
  const char* join = "Select * From Customers Inner Join Orders On ";
  const std::string on_key = std::string(join) + "Customers.Id = Orders.Customer";
  const std::string with_value = on_key + " And Orders.Quantity > 1";
  const std::string unequal = std::string(join) + "Customers.Id < Orders.Customer";
  const std::string expression = std::string(join) + "Customers.Id = Orders.Customer + 1";
  const std::string one_table = std::string(join) + "Orders.Id = Orders.Customer";
  const Case cases[] = {
      {on_key.c_str(), 0, "", 2, 1},
      {"Select * From Customers, Orders", 0, "", 2, 0},
      {with_value.c_str(), 0, "BadJoin2", 0, 0},
      {unequal.c_str(), 0, "BadJoin2", 0, 0},
      {expression.c_str(), 0, "BadJoin2", 0, 0},
      {one_table.c_str(), 0, "BadJoin2", 0, 0},
      {on_key.c_str(), 99, "BadJoin1", 0, 0},
      {on_key.c_str(), kJoinNone, "BadJoin1", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sql) + " " + std::to_string(c.join_type));
    CatalogueItem* item = nullptr;
    ASSERT_FALSE(cat_item_create(&item, h_->catalogue, nullptr, -1, -1, nullptr));
    ASSERT_FALSE(cat_item_set_name(item, "Mixed"));
    ASSERT_FALSE(cat_query_set_sql(item, kModeUser, c.sql));
    CompiledView* view = nullptr;
    Err e = cat_query_open(item, &view);
    ASSERT_FALSE(e) << shop::outcome(e);
    QueryPart* j = view->root;
    while (j && !j->right) j = j->left;
    if (c.join_type != 0 || std::string(c.token) == "BadJoin1") {
      ASSERT_NE(j, nullptr);
      j->join_type = c.join_type;
    }
    QueryModel* model = nullptr;
    ASSERT_FALSE(query_model_new(h_->catalogue, item, &model));
    e = query_apply(model, view->root);
    EXPECT_STREQ(e ? e.token() : "", c.token) << shop::outcome(e);
    if (*c.token == 0) {
      int tables = 0, joins = 0;
      for (QueryTable* t = model->tables; t; t = t->next) ++tables;
      for (QueryJoin* x = model->joins; x; x = x->next) ++joins;
      EXPECT_EQ(tables, c.tables);
      EXPECT_EQ(joins, c.joins);
    } else if (std::string(c.token) == "BadJoin2") {
      EXPECT_STREQ(e.text(), "A join of the query 'Mixed' is not a field of one table equal to a field of another");
    }
    EXPECT_FALSE(query_free(&model, Err()));
    EXPECT_FALSE(cat_query_release(item, Err()));
    EXPECT_FALSE(cat_query_discard(item, Err()));
  }
}

}  // namespace QB_FILE_NS
