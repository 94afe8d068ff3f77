// The Query menus' lists of stored queries: made by the tick-and-shade
// pass from the window's database in name order, the query shown ticked;
// "Show query" shows a select's records or runs an action query, "Queries"
// opens the query in the SQL window to be edited.  Pictures:
// shell_query_show_menu.png, shell_queries_menu.png.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "desktop/core/menus.h"
#include "host/base/bytes.h"
#include "language/compiler/compile_context.h"
#include "language/windows/script_editor.h"
#include "recordviews/queries/search_run.h"
#include "shell/menus/appmenu.h"
#include "shell/menus/command_names.h"
#include "shell/menus/menu_popup.h"
#include "shell/menus/query_menus.h"
#include "sql/plan_fixture.h"
#include "recordviews/stock_database.h"
#include "support/record_window_fixture.h"

namespace QB_FILE_NS {

class QueryMenus : public RecordWindowTest {
 public:
  void SetUp() override {
    start_desktop();
    ASSERT_FALSE(menus_load("Menus", command_names));
    open(make_stock_database("query_menus.qb1"));
  }
  void TearDown() override {
    close_windows();
    query_menus_install(nullptr).ignore();
    menus_free_all();
  }

  // A stored query of the window's database.
  int32_t store(const char* name, const char* sql) {
    return shop::stored_query(w_->view->database, name, sql, false)->number;
  }
  // The tick-and-shade pass of the record window's menus.
  void pass() {
    int32_t entry = command_name_find("DataMenu");
    Err e = appmenu_update(&entry, w_);
    ASSERT_FALSE(e) << e.text();
  }
  // The items of the list spliced into "Show query", "*" after a ticked one.
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    int spliced = 0, shaded = 0;
    const uint32_t block = menu_get_target(command_name_find("QueryView"), &spliced, &shaded);
    EXPECT_EQ(block, menu_get_target(command_name_find("QueryList"), &spliced, &shaded));
    size_t room = 0;
    const uint8_t* b = block ? menublock::at(block, &room) : nullptr;
    if (!b) return out;
    for (size_t i = 0; i < menublock::item_count(b, room); ++i) {
      const uint8_t* item = b + menublock::kHeaderSize + i * menublock::kItemSize;
      std::string text = menublock::item_text(item);
      if (get_le32(item + menublock::kItemFlags) & menublock::kTicked) text += "*";
      out.push_back(text);
    }
    return out;
  }
  // Chooses the n-th item of the menu `menu` as the pop-up's choice comes
  // back: resolved against the built menu, then the selection.
  Err choose(const char* menu, int32_t index) {
    uint32_t block = 0;
    const int32_t start = command_name_find(menu);
    QB_TRY(menu_prepare(w_, start, &block));
    int32_t path[2] = {index, -1};
    int32_t* rest = path;
    const int32_t entry = menu_select_path(start, &rest);
    return appmenu_select(entry, rest, w_, nullptr, nullptr);
  }
  std::string items() {
    std::string out;
    EXPECT_FALSE(dbwin_refresh(w_, kMoveFirst));
    for (int32_t i = 0; i < count(); ++i) {
      if (i) { EXPECT_FALSE(dbwin_refresh(w_, kMoveNext)); }
      out += (i ? " " : "") + shown("Item") + "=" + shown("Qty");
    }
    return out;
  }
};

TEST_F(QueryMenus, TheListHoldsTheStoredQueriesInNameOrderAndTicksTheOneShown) {
  pass();
  EXPECT_EQ(query_menus_count(), 0);
  int spliced = 0, shaded = 0;
  EXPECT_EQ(menu_get_target(command_name_find("QueryView"), &spliced, &shaded), 0u) << "no queries: it vanishes";
  const int32_t desks = store("Desks", "Select * From Stock Where Item = 'Desk'");
  store("Add one", "Update Stock Set Qty = Qty + 1");
  pass();
  EXPECT_EQ(listed(), (std::vector<std::string>{"Add one", "Desks"}));
  EXPECT_EQ(query_menus_number(1), desks);
  // "Show query": "All records", then the list.
  Err e = choose("QueryV", 2);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(w_->view_kind, 1);
  EXPECT_EQ(items(), "Desk=1");
  pass();
  EXPECT_EQ(listed(), (std::vector<std::string>{"Add one", "Desks*"}));
  uint32_t block = 0;
  ASSERT_FALSE(menu_prepare(w_, command_name_find("QueryV"), &block));
  EXPECT_TRUE(menu_popup_image(block, (std::string(QB_TEST_TMP) + "/shell_query_show_menu.png").c_str()));
  ASSERT_FALSE(menu_prepare(w_, command_name_find("Queries"), &block));
  EXPECT_TRUE(menu_popup_image(block, (std::string(QB_TEST_TMP) + "/shell_queries_menu.png").c_str()));
  // "All records": the view lets go of its query, the stored one stays.
  ASSERT_FALSE(choose("QueryV", 0));
  EXPECT_EQ(view_active_query(w_->view), nullptr);
  EXPECT_EQ(items(), "Lamp=3 Desk=1");
  const CatalogueItem* kept = cat_find_item_by_number(w_->view->database, desks);
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(cat_item_name(kept), "Desks");
  pass();
  EXPECT_EQ(listed(), (std::vector<std::string>{"Add one", "Desks"}));
}

TEST_F(QueryMenus, AnActionQueryRunsAndEveryRecordIsReadAgain) {
  store("Add one", "Update Stock Set Qty = Qty + 1");
  pass();
  Err e = choose("QueryV", 1);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(view_active_query(w_->view), nullptr) << "an action shows the table";
  EXPECT_EQ(items(), "Lamp=4 Desk=2");
  ASSERT_FALSE(choose("QueryV", 1));
  EXPECT_EQ(items(), "Lamp=5 Desk=3");
  EXPECT_EQ(query_menus_count(), 1) << "the query stays stored";
}

TEST_F(QueryMenus, WhatCannotRunIsRefusedAndTheWindowStaysAsItWas) {
  store("Add one", "Update Stock Set Qty = Qty + 1");
  store("Bigger", "Parameters Least Integer Select * From Stock Where Qty > Least");
  pass();
  ASSERT_EQ(listed(), (std::vector<std::string>{"Add one", "Bigger"}));
  Err e = choose("QueryV", 2);
  EXPECT_STREQ(e.token(), "ErQuParams");
  EXPECT_NE(std::string(e.text()).find("'Bigger'"), std::string::npos) << e.text();
  w_->view->read_only = 1;
  e = choose("QueryV", 1);
  EXPECT_STREQ(e.token(), "ErNonUpdatable");
  w_->view->read_only = 0;
  EXPECT_EQ(items(), "Lamp=3 Desk=1");
  // A choice outside the list, or for another database, does nothing.
  const int32_t outside[2] = {5, -1};
  EXPECT_FALSE(query_menus_choose(w_, outside, false));
  const int32_t first[2] = {0, -1};
  EXPECT_FALSE(query_menus_choose(nullptr, first, false));
  EXPECT_EQ(items(), "Lamp=3 Desk=1");
}

TEST_F(QueryMenus, QueriesOpensTheChosenQueryInTheSqlWindow) {
  store("Desks", "Select * From Stock Where Item = 'Desk'");
  pass();
  // "Queries" in a record window: "This query" and "Last query" before
  // the list (the key and index entries belong to layout design).
  Err e = choose("Queries", 2);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(w_->view_kind, 7);
  ASSERT_NE(w_->editor, nullptr);
  const std::string text = texteditor_text(static_cast<TextEditor*>(w_->editor));
  EXPECT_NE(text.find("Desk"), std::string::npos) << text;
  EXPECT_NE(text.find("Stock"), std::string::npos) << text;
}

}  // namespace QB_FILE_NS
