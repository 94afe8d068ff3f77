// The design window's menus: the pass ticks and shades from the selected
// frames, their field and the layout; the design commands change what the
// ticks show; the layout, field and query lists are made from the window's
// database and their choices act on it.  Pictures: shell_design_effect.png,
// shell_design_field_type.png, shell_design_field_options.png,
// shell_layouts_list.png.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_titles.h"
#include "desktop/core/menus.h"
#include "host/base/bytes.h"
#include "layouts/designer/designer_select.h"
#include "shell/menus/appmenu.h"
#include "shell/app/choices.h"
#include "shell/menus/command_names.h"
#include "shell/menus/list_menus.h"
#include "shell/menus/menu_buffers.h"
#include "shell/menus/menu_popup.h"
#include "shell/menus/query_menus.h"
#include "recordviews/stock_database.h"
#include "support/record_window_fixture.h"
#include "design_menus_fixture.h"

namespace QB_FILE_NS {

TEST_F(DesignMenus, TheSelectedFieldTicksItsTypeAndOptionsAndNothingSelectedShadesThem) {
  design();
  select("Qty");
  EXPECT_EQ(pass(), E("LayoMenu"));
  EXPECT_EQ(state("FTint"), "t");
  EXPECT_EQ(state("FTtext"), "-");
  EXPECT_EQ(state("FldType"), "-");
  EXPECT_EQ(state("FldMany"), "-");
  EXPECT_EQ(state("FOunique"), "-");
  EXPECT_EQ(state("ReadOnly"), "-");
  EXPECT_EQ(state("FldUnbound"), "-");
  EXPECT_EQ(state("FFsum"), "-");  // an Integer may be totalled
  EXPECT_STREQ(menu_buffer(MenuBuffer::kFieldName), "Qty");
  EXPECT_STREQ(menu_buffer(MenuBuffer::kLayoutName), "Form");
  picture_of("FldType", "shell_design_field_type.png");

  // A Boolean holds no list of values; a value list ticks "Values".
  select("Sold");
  pass();
  EXPECT_EQ(state("FTbool"), "t");
  EXPECT_EQ(state("FldMany"), "s");
  EXPECT_EQ(state("FldVals"), "s");
  EXPECT_EQ(state("FFsum"), "s");
  select("Colour");
  pass();
  EXPECT_EQ(state("FldVals"), "t");
  // "Compulsory" and "Several values" go on the selected field and off.
  ASSERT_FALSE(run("FOcmpuls"));
  ASSERT_FALSE(run("FldMany"));
  pass();
  EXPECT_EQ(state("FOcmpuls"), "t");
  EXPECT_EQ(state("FldMany"), "t");
  picture_of("FldOpts", "shell_design_field_options.png");
  EXPECT_TRUE(designed("Colour")->field->flags & 4u);
  ASSERT_FALSE(run("FOcmpuls"));
  EXPECT_FALSE(designed("Colour")->field->flags & 4u);

  // Nothing selected: the frame and field entries are shaded.
  select(nullptr);
  pass();
  for (const char* name : {"ReadOnly", "NoPrint", "FldType", "FldName", "FldOpts", "FTint", "FldList", "FldUnbound"})
    EXPECT_EQ(state(name), "s") << name;
  EXPECT_STREQ(menu_buffer(MenuBuffer::kFieldName), "");
}

TEST_F(DesignMenus, StyleCommandsChangeTheSelectionAndThePassTicksThem) {
  design();
  select("Item");
  LayoutObject* item = designed("Item");
  ASSERT_FALSE(run("AlignR"));
  EXPECT_EQ(item->frame->style.align, 2);
  ASSERT_FALSE(run("Bold"));
  ASSERT_FALSE(run("Point14"));
  EXPECT_EQ(item->frame->style.y_size, 224);
  pass();
  EXPECT_EQ(state("AlignR"), "t");
  EXPECT_EQ(state("AlignL"), "-");
  EXPECT_EQ(state("Bold"), "t");
  EXPECT_EQ(state("Italic"), "-");
  EXPECT_EQ(state("TextFont"), "-");  // the font dialogue
  picture_of("Effect", "shell_design_effect.png");
  ASSERT_FALSE(run("Bold"));
  pass();
  EXPECT_EQ(state("Bold"), "-");
  // Line spacing: 2000 points is taken as 1200, "0" is ignored, text that
  // is no number asks for automatic spacing.
  menu_buffer_set(MenuBuffer::kLineSpacing, "2000");
  ASSERT_FALSE(run("LineSpcW"));
  EXPECT_EQ(item->frame->style.spacing_mode, 1u);
  EXPECT_EQ(item->frame->style.spacing_value, 1200000);
  menu_buffer_set(MenuBuffer::kLineSpacing, "0");
  ASSERT_FALSE(run("LineSpcW"));
  EXPECT_EQ(item->frame->style.spacing_value, 1200000);
  menu_buffer_set(MenuBuffer::kLineSpacing, "nan");
  ASSERT_FALSE(run("LineSpcW"));
  EXPECT_EQ(item->frame->style.spacing_mode, 0u);
  EXPECT_EQ(item->frame->style.spacing_value, 120);
  // The other frames kept their style.
  EXPECT_EQ(designed("Qty")->frame->style.align, 0);
}

TEST_F(DesignMenus, ReadOnlyAndNoPrintGoOnEverySelectedFrameOrOffThemAll) {
  design();
  select("Qty");
  designed("Price")->flags |= kObjSelected;
  designed("Price")->flags |= kObjNoInput;  // one of the two has it already
  pass();
  EXPECT_EQ(state("ReadOnly"), "-");
  ASSERT_FALSE(run("ReadOnly"));
  EXPECT_TRUE(designed("Qty")->flags & kObjNoInput);
  EXPECT_TRUE(designed("Price")->flags & kObjNoInput);
  pass();
  EXPECT_EQ(state("ReadOnly"), "t");
  ASSERT_FALSE(run("ReadOnly"));
  EXPECT_FALSE(designed("Qty")->flags & kObjNoInput);
  EXPECT_FALSE(designed("Price")->flags & kObjNoInput);
  ASSERT_FALSE(run("NoPrint"));
  EXPECT_TRUE(designed("Qty")->flags & kObjNoOutput);
  EXPECT_FALSE(designed("Item")->flags & kObjNoOutput) << "not selected";
  pass();
  EXPECT_EQ(state("NoPrint"), "t");
}

TEST_F(DesignMenus, LayoutModesAndViewTypeFollowTheLayout) {
  design();
  WindowRecord* head = layout_object_record(chain());
  const uint32_t snapping = head->flags & 0x800u;
  pass();
  EXPECT_EQ(state("FrameS"), snapping ? "t" : "-");
  ASSERT_FALSE(run("FrameS"));
  EXPECT_EQ(head->flags & 0x800u, snapping ^ 0x800u);
  pass();
  EXPECT_EQ(state("FrameS"), snapping ? "-" : "t");
  // A one-record layout has no page header or footer to design; a report
  // has.
  EXPECT_EQ(state("PartPHdr"), "s");
  EXPECT_EQ(state("EdData1"), "t");
  ASSERT_FALSE(run("EdReport"));
  EXPECT_EQ(view_current_layout(w_->view)->page[0], 3);
  pass();
  EXPECT_EQ(state("PartPHdr"), "-");
  EXPECT_EQ(state("PartPFtr"), "-");
  EXPECT_EQ(state("EdReport"), "t");
  EXPECT_EQ(state("EdData1"), "-");
}

TEST_F(DesignMenus, TheLayoutTakesTheNameTypedAndNoneIsRefused) {
  design();
  pass();
  EXPECT_STREQ(menu_buffer(MenuBuffer::kLayoutName), "Form");
  menu_buffer_set(MenuBuffer::kLayoutName, "Stock form");
  ASSERT_FALSE(run("EdLayNmW"));
  EXPECT_STREQ(cat_layout_name(view_current_layout(w_->view)), "Stock form");
  pass();
  EXPECT_STREQ(menu_buffer(MenuBuffer::kLayoutName), "Stock form");
  menu_buffer_set(MenuBuffer::kLayoutName, "");
  const Err e = run("EdLayNmW");
  EXPECT_TRUE(e.is_error());
  EXPECT_STREQ(cat_layout_name(view_current_layout(w_->view)), "Stock form");
  // Out of design (the changes discarded) the name entry opens empty.
  answer_ = 1;
  ASSERT_FALSE(dbwin_leave_design(w_));
  ASSERT_TRUE(dbwin_is_window(w_));
  pass("DataMenu");
  EXPECT_STREQ(menu_buffer(MenuBuffer::kLayoutName), "");
}

TEST_F(DesignMenus, TheLayoutsListShowsTheDatabasesLayoutsAndTheChosenOneShows) {
  LayoutEntry* second = nullptr;
  ASSERT_FALSE(cat_add_layout(w_->view->database, view_current_layout(w_->view), "Second", true, false, &second));
  EXPECT_EQ(pass("DataMenu"), E("DataMenu"));
  EXPECT_EQ(listed("View2"), (std::vector<std::string>{"Form*", "Second"}));
  int spliced = 0, shaded = 0;
  ASSERT_NE(menu_get_target(E("View2"), &spliced, &shaded), 0u);
  EXPECT_TRUE(menu_popup_image(menu_get_target(E("View2"), &spliced, &shaded),
                               (std::string(QB_TEST_TMP) + "/shell_layouts_list.png").c_str()));
  ASSERT_FALSE(choose("View2", 1));
  ASSERT_TRUE(dbwin_is_window(w_));
  EXPECT_EQ(view_current_layout(w_->view), second);
  pass("DataMenu");
  EXPECT_EQ(listed("View2"), (std::vector<std::string>{"Form", "Second*"}));
  // A choice outside the list, or made for another window, does nothing.
  EXPECT_FALSE(choose("View2", 7));
  EXPECT_EQ(view_current_layout(w_->view), second);
}

TEST_F(DesignMenus, DeletingALayoutShowsAnotherAndTheLastStays) {
  const Err last = run("DelLayo");
  ASSERT_TRUE(last.is_error());
  EXPECT_STREQ(last.token(), "ErLastLay");
  EXPECT_EQ(view_layout_count(w_->view), 1);
  LayoutEntry* second = nullptr;
  ASSERT_FALSE(cat_add_layout(w_->view->database, view_current_layout(w_->view), "Second", true, false, &second));
  ASSERT_FALSE(dbwin_set_layout(w_, second));
  design();
  EXPECT_EQ(view_current_layout(w_->view), second);
  ASSERT_FALSE(run("DelLayo"));
  ASSERT_TRUE(dbwin_is_window(w_));
  EXPECT_EQ(view_layout_count(w_->view), 1);
  EXPECT_STREQ(cat_layout_name(view_current_layout(w_->view)), "Form");
  EXPECT_NE(designed("Qty"), nullptr);
  settle();
}

TEST_F(DesignMenus, TheFieldListsAttachTheSelectionAndUnbindIt) {
  design();
  select("Qty");
  pass();
  const std::vector<std::string> fields = listed("FldList");
  ASSERT_EQ(fields.size(), stock_fields().size());
  EXPECT_EQ(listed("Fields"), fields);
  EXPECT_EQ(state("FldAdd"), "-");
  LayoutObject* o = designed("Qty");
  // "Price" from the list: the selected frame shows it.
  int32_t price = -1;
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i] == "Price") price = int32_t(i);
  ASSERT_GE(price, 0);
  ASSERT_FALSE(choose("FldList", price));
  ASSERT_NE(o->field, nullptr);
  EXPECT_STREQ(field_name(o->field), "Price");
  EXPECT_EQ(o->field_name, "Price");
  ASSERT_FALSE(run("FldUnbound"));
  EXPECT_EQ(o->field, nullptr);
  EXPECT_EQ(o->field_id, 0u);
  o->flags |= kObjSelected;
  pass();
  EXPECT_EQ(state("FldUnbound"), "t");
  EXPECT_EQ(state("FldType"), "s");
  // Out of design (the changes discarded) the lists are gone.
  answer_ = 1;
  ASSERT_FALSE(dbwin_leave_design(w_));
  pass("DataMenu");
  EXPECT_TRUE(listed("FldList").empty());
}

TEST_F(DesignMenus, TheQueriesEntriesFollowDesigningAndANewQueryOpensTheSearch) {
  EXPECT_EQ(pass("Queries"), E("Queries"));
  EXPECT_EQ(menu_kind(E("QuLast")), kMenuPlain);
  EXPECT_EQ(menu_kind(E("QuPrim")), kMenuSpliced);  // hidden
  EXPECT_EQ(state("QuLast"), "s");
  EXPECT_EQ(state("NoQuery"), "t");
  EXPECT_EQ(state("QuThis"), "-");
  ASSERT_FALSE(run("QuThis"));
  EXPECT_EQ(w_->view_kind, 5);
  pass("Queries");
  EXPECT_EQ(state("QuThis"), "t");  // a search view edits a new query
  ASSERT_FALSE(run("QuLast"));      // with no last query, a new one again
  EXPECT_EQ(w_->view_kind, 5);
}

TEST_F(DesignMenus, TheSqlSyntaxChosenIsTicked) {
  const int kept = g_choices.sqlsyntax;
  ASSERT_FALSE(run("SQLAccess"));
  EXPECT_EQ(g_choices.sqlsyntax, kSqlSyntaxAccess);
  pass("DataMenu");
  EXPECT_EQ(state("SQLAccess"), "t");
  EXPECT_EQ(state("SQLQuilb"), "-");
  ASSERT_FALSE(run("SQLQuilb"));
  pass("DataMenu");
  EXPECT_EQ(state("SQLAccess"), "-");
  EXPECT_EQ(state("SQLQuilb"), "t");
  g_choices.sqlsyntax = kept;
}

TEST_F(DesignMenus, WhileDesigningTheKeysAndIndexEntriesShowAndLastQueryGoes) {
  design();
  pass("Queries");
  EXPECT_EQ(menu_kind(E("QuLast")), kMenuSpliced);
  for (const char* name : {"NewIndex", "QuPrim", "QuClust"}) EXPECT_EQ(menu_kind(E(name)), kMenuPlain) << name;
  EXPECT_EQ(state("QuPrim"), "-");
}

TEST_F(DesignMenus, ViewTypeNewViewAndStackOrderCommands) {
  ASSERT_EQ(w_->view_kind, 1);
  ASSERT_FALSE(run("EdData"));
  ASSERT_TRUE(dbwin_is_window(w_));
  EXPECT_EQ(w_->view_kind, 2);
  int before = 0;
  for (DocumentWindow* d = dbwin_first(); d; d = d->next) ++before;
  ASSERT_FALSE(run("NewView"));
  int after = 0;
  for (DocumentWindow* d = dbwin_first(); d; d = d->next) ++after;
  EXPECT_EQ(after, before + 1);
  // The front frame goes to the back of the drawing order.
  ASSERT_FALSE(dbwin_switch_show(w_, 0));
  select("Colour");
  ASSERT_FALSE(run("Back"));
  EXPECT_EQ(layout_object_record(chain())->objects, designed("Colour"));
}

}  // namespace QB_FILE_NS
