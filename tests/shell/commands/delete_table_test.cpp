// "Delete table" of the Layout menu, run as the menus and scripts run it:
// the designed layout's table goes with its records and that layout after
// a question; what still needs the table refuses it, changing nothing.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/view_state.h"
#include "shell/menus/appmenu.h"
#include "shell/menus/menu_buffers.h"
#include "design_menus_fixture.h"

namespace QB_FILE_NS {

class DeleteTable : public DesignMenus {
 public:
  // A second table "Orders", shown by a layout of its own in the design
  // window.
  void add_orders() {
    menu_buffer_set(MenuBuffer::kNewName, "Orders");
    ASSERT_TRUE(run("NewTabW").ok());
    ASSERT_TRUE(dbwin_is_window(w_));
    design();
    ASSERT_EQ(layout(), "Orders");
    ASSERT_NE(orders(), nullptr);
    ASSERT_EQ(view_current_table(w_->view), orders()->number);
  }
  const CatalogueItem* orders() { return cat_find_item_by_name(w_->view->database, "Orders"); }
  std::string layout() { return cat_layout_name(view_current_layout(w_->view)); }
  // A stored query named `name` with the SQL text.
  void stored_query(const char* name, const char* sql) {
    DatabaseCatalogue* c = w_->view->database;
    CatalogueItem* item = nullptr;
    ASSERT_FALSE(cat_item_create(&item, c, nullptr, -1, -1, nullptr));
    ASSERT_FALSE(cat_item_set_name(item, name));
    ASSERT_FALSE(cat_query_set_sql(item, 2, sql));
    ASSERT_FALSE(cat_store_query(c, item, 0, 0, true));
    ASSERT_FALSE(cat_query_discard(item, Err()));
  }
};

TEST_F(DeleteTable, TheTableGoesWithItsLayoutAfterTheQuestion) {
  add_orders();
  const int32_t number = orders()->number;
  ASSERT_EQ(view_layout_count(w_->view), 2);
  answers_ = {0};
  const Err e = run("DelTable");
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_NE(questions_[0].find("'Orders'"), std::string::npos) << questions_[0];
  ASSERT_TRUE(dbwin_is_window(w_));
  EXPECT_EQ(orders(), nullptr);
  EXPECT_EQ(cat_find_table(w_->view->database, number), nullptr);
  EXPECT_EQ(view_layout_count(w_->view), 1);
  EXPECT_EQ(layout(), "Form") << "the window shows the layout left";
  EXPECT_EQ(w_->view_kind, 0);
}

// Stored queries that read the table, directly or through another query,
// are named in the question; one that reads only another table is not.
TEST_F(DeleteTable, TheQuestionNamesTheStoredQueriesThatReadTheTable) {
  add_orders();
  stored_query("Big orders", "SELECT * FROM 'Orders' WHERE 'Amount' > 10");
  stored_query("Of big orders", "SELECT * FROM 'Big orders'");
  stored_query("Stock only", "SELECT * FROM 'Stock'");
  stored_query("Ordersheet", "SELECT * FROM 'Stock'");
  answers_ = {1};
  EXPECT_EQ(run("DelTable").status_code(), 1);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0],
            "Delete the table 'Orders' with all its records and its layout? The stored queries 'Big orders', "
            "'Of big orders' read it and will no longer run.");
  EXPECT_NE(orders(), nullptr) << "No keeps it";
}

TEST_F(DeleteTable, AnsweringNoKeepsEverything) {
  add_orders();
  answers_ = {1};
  EXPECT_EQ(run("DelTable").status_code(), 1);
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_NE(orders(), nullptr);
  EXPECT_EQ(view_layout_count(w_->view), 2);
  EXPECT_EQ(layout(), "Orders");
}

// Refusals: each leaves the tables and layouts as they were, asking
// nothing.
TEST_F(DeleteTable, WhatStillNeedsTheTableRefusesIt) {
  design();
  // The last layout.
  Err e = run("DelTable");
  EXPECT_TRUE(e.is_error());
  EXPECT_NE(std::string(e.text()).find("last layout"), std::string::npos) << e.text();
  // Another layout showing the table.
  ASSERT_TRUE(dbwin_switch_show(w_, 1).ok());
  menu_buffer_set(MenuBuffer::kNewName, "Second");
  ASSERT_TRUE(run("NewLayoW").ok());
  design();
  ASSERT_EQ(layout(), "Second");
  e = run("DelTable");
  EXPECT_TRUE(e.is_error());
  EXPECT_NE(std::string(e.text()).find("'Form'"), std::string::npos) << e.text();
  EXPECT_NE(cat_find_item_by_name(w_->view->database, "Stock"), nullptr);
  EXPECT_EQ(view_layout_count(w_->view), 2);
  EXPECT_TRUE(questions_.empty());
}

TEST_F(DeleteTable, OutsideDesignNothingHappens) {
  EXPECT_TRUE(appmenu_has_command(E("DelTable")));
  EXPECT_TRUE(appmenu_run_by_name(nullptr, "DelTable").ok());
  EXPECT_TRUE(run("DelTable").ok()) << "a record window";
  EXPECT_NE(cat_find_item_by_name(w_->view->database, "Stock"), nullptr);
  EXPECT_TRUE(questions_.empty());
}

}  // namespace QB_FILE_NS
