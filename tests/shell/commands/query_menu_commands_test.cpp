// The Query menus' commands that set up a window's next query, run as the
// menus and scripts run them: the search options reach the search run, the
// query type moves the window to the view that makes such a query, and the
// key entries open the sort view marked with the key they edit.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/items/catalogue_item.h"
#include "dbwindows/views/document_window.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/queries/search_run.h"
#include "shell/menus/appmenu.h"
#include "shell/menus/menu_pass.h"
#include "shell/commands/query_menu_commands.h"
#include "design_menus_fixture.h"

namespace QB_FILE_NS {

constexpr int kTab = 0x18A;  // the code the Tab key posts

class QueryCommands : public DesignMenus {
 public:
  void SetUp() override {
    saved_options_ = cat_item_default_options();
    cat_item_default_options() = kItemDefaultOptions;
    DesignMenus::SetUp();
  }
  void TearDown() override {
    DesignMenus::TearDown();
    cat_item_default_options() = saved_options_;
  }
  // Types the pattern into the field's frame and moves on with Tab.
  void pattern(const char* field, const char* text) {
    ASSERT_TRUE(texted_set_caret(w_, frame_of(field)->frame, 0).ok());
    for (const char* p = text; *p; ++p) EXPECT_TRUE(key(static_cast<unsigned char>(*p)).ok());
    EXPECT_TRUE(key(kTab).ok());
  }
  void ok(const char* command) {
    const Err e = run(command);
    ASSERT_TRUE(e.ok()) << command << ": " << e.text();
    ASSERT_TRUE(dbwin_is_window(w_));
  }

 private:
  uint32_t saved_options_ = 0;
};

TEST_F(QueryCommands, SearchOptionsAreTickedAndTakenByTheNextSearch) {
  ok("EdQuery");
  ASSERT_EQ(w_->view_kind, 5);
  pass("SrchMenu");
  EXPECT_EQ(state("Substr"), "t") << "the user's choices to start with";
  EXPECT_EQ(state("Exprs"), "t");
  ok("Substr");
  pass("SrchMenu");
  EXPECT_EQ(state("Substr"), "-");
  EXPECT_EQ(state("Exprs"), "t");
  EXPECT_EQ(view_search_options(w_->view), 8u);

  pattern("Item", "\"D*\"");
  const Err e = dbview_run_search(w_);
  ASSERT_TRUE(e.ok()) << e.text();
  const CatalogueItem* active = view_active_query(w_->view);
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->options & kSearchOptionBits, 8u) << "the search ran without match anywhere";
  EXPECT_EQ(count(), 1);

  // Back on, and expressions off: a later search takes both.
  ok("EdQuery");
  ok("Substr");
  ok("Exprs");
  pass("SrchMenu");
  EXPECT_EQ(state("Substr"), "t");
  EXPECT_EQ(state("Exprs"), "-");
  // Without expressions the typed text is the value itself: no quotes.
  pattern("Item", "L*");
  const Err e2 = dbview_run_search(w_);
  ASSERT_TRUE(e2.ok()) << e2.text();
  active = view_active_query(w_->view);
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->options & kSearchOptionBits, 4u);
}

TEST_F(QueryCommands, OutsideTheSearchViewTheOptionsAreShaded) {
  pass("DataMenu");
  EXPECT_EQ(state("Substr"), "s");
  EXPECT_EQ(state("Exprs"), "s");
}

// The view a query type leaves the window in, from the sort, search and
// update views.
TEST_F(QueryCommands, AQueryTypeMovesTheWindowToTheViewThatMakesIt) {
  struct Case {
    const char* view;
    const char* type;
    int32_t kind;
  };
  const Case cases[] = {
      {"EdSort", "QuSelect", 4},   {"EdSort", "QuSubview", 4}, {"EdSort", "QuAppend", 4}, {"EdSort", "QuMakeTab", 4},
      {"EdSort", "QuUpdate", 5},   {"EdSort", "QuDelete", 5},  {"EdQuery", "QuUpdate", 5}, {"EdQuery", "QuDelete", 5},
      {"EdUpdate", "QuUpdate", 6}, {"EdUpdate", "QuSelect", 5}, {"EdUpdate", "QuDelete", 5},
  };
  const char* const types[] = {"QuSelect", "QuSubview", "QuAppend", "QuMakeTab", "QuUpdate", "QuDelete"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.view) + " " + c.type);
    ok(c.view);
    ok(c.type);
    EXPECT_EQ(w_->view_kind, c.kind);
    const char* root = menu_pass_root_name(w_->view_kind);
    pass(root ? root : "DataMenu");
    for (const char* t : types) EXPECT_EQ(state(t), std::string(t) == c.type ? "t" : "-") << t;
  }
}

TEST_F(QueryCommands, TheKeyEntriesOpenTheSortViewMarkedWithTheirKey) {
  struct Case {
    const char* command;
    int32_t code;
  };
  for (const Case& c : {Case{"QuPrim", -3}, Case{"QuClust", -4}, Case{"NewIndex", -5}}) {
    SCOPED_TRACE(c.command);
    design();
    ok(c.command);
    EXPECT_EQ(w_->view_kind, 4);
    EXPECT_EQ(w_->view->sort_edits_key, c.code);
    pass("Queries");
    EXPECT_EQ(state("QuPrim")[0] == 't', c.code == -3);
    EXPECT_EQ(state("QuClust")[0] == 't', c.code == -4);
  }
  // An ordinary sort edits no key.
  ok("EdSort");
  EXPECT_EQ(w_->view->sort_edits_key, 0);
  pass("Queries");
  EXPECT_NE(state("QuPrim")[0], 't');
}

TEST_F(QueryCommands, WithoutAWindowNothingHappens) {
  for (const char* name : {"Substr", "Exprs", "QuSelect", "QuUpdate", "QuDelete", "QuPrim", "QuClust", "NewIndex"}) {
    EXPECT_TRUE(appmenu_has_command(E(name))) << name;
    EXPECT_TRUE(appmenu_run_by_name(nullptr, name).ok()) << name;
  }
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace QB_FILE_NS
