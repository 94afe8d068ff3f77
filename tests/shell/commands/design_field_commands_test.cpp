// The Field and Layout menus' commands that change a designed layout and
// its table, run as the menus and scripts run them: field flags, titles,
// summaries, removing and adding fields, new layouts and tables, basing the
// layout on another table and the page set-up box.  Pictures:
// shell_titles_set.png, shell_field_added.png.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_titles.h"
#include "desktop/core/wimp_blocks.h"
#include "fields/field_desc.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_object.h"
#include "shell/menus/appmenu.h"
#include "shell/app/change_counter.h"
#include "shell/app/main_frame.h"
#include "shell/menus/menu_buffers.h"
#include "shell/printing/page_box.h"
#include "recordviews/stock_database.h"
#include "support/record_window_fixture.h"
#include "design_menus_fixture.h"

namespace QB_FILE_NS {

// Runs the designer's commands by name on the stock layout and checks the layout's objects, the
// table's fields and the catalogue afterwards. A typical test enters design, selects a frame, runs
// a command or chooses from a list, and calls pass() before it reads an entry's state. Typed names
// and titles reach the commands through the shared menu buffers, and questions are answered from
// answer_. The helpers look frames and fields up afresh by name, because commands may remove or
// rebind them.
class DesignCommands : public DesignMenus {
 public:
  // The page set-up box is not held by the fixture, and the page test expects none to be open when
  // it starts. A box still open is closed by handing its event handler a made-up click on Cancel,
  // before the base class tears down the rest.
  void TearDown() override {
    if (page_box_window()) {
      WimpEvent e;
      e.word[0] = wimp::kMouseClick;
      e.word[3] = 4;
      e.word[4] = static_cast<int32_t>(page_box_window());
      e.word[5] = kPageBoxCancel;
      int claimed = 0;
      page_box_event(&e, nullptr, &claimed).ignore();
    }
    DesignMenus::TearDown();
  }
  // The frames bound to a field of that name.
  int frames_of(const char* field) {
    int n = 0;
    for (LayoutObject* o = objlist_first_b(chain()); o; o = objlist_next_b(o))
      if (o->field && std::strcmp(field_name(o->field), field) == 0) ++n;
    return n;
  }
  FieldDesc* table_field(const char* name) {
    TableDesc* t = view_current_table_def(w_->view);
    // Without a current table the loop does not run and the answer is null, the same as for a
    // field that is not there.
    for (FieldDesc* f = t ? t->fields : nullptr; f; f = f->next)
      if (field_name(f) && std::strcmp(field_name(f), name) == 0) return f;
    return nullptr;
  }
  // The index of a text in the list in place of `entry` (-1 when absent).
  static int32_t index_in(const char* entry, const std::string& text) {
    const std::vector<std::string> items = listed(entry);
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == text || items[i] == text + "*") return int32_t(i);
    return -1;
  }
  // The stock layout's labels stand beside their frames unlinked; a label
  // made in the designer is its frame's partner.  Links each label to the
  // frame in its row.
  void link_labels() {
    for (LayoutObject* f = objlist_first_b(chain()); f; f = objlist_next_b(f)) {
      if (!f->field || f->partner) continue;
      for (LayoutObject* l = objlist_first(chain()); l; l = objlist_next(l)) {
        const int32_t middle = (l->box[1] + l->box[3]) / 2;
        if (l->field || l->partner || !l->frame || l->frame->style.kind != kKindText) continue;
        // Boxes hold left, bottom, right, top, with y growing upwards. A label belongs to a frame
        // when it ends at or before the frame's left edge and its middle lies strictly within the
        // frame's height: a label from 10 to 30 has its middle at 20 and fits a frame from 15 to
        // 35.
        if (l->box[2] <= f->box[0] && middle > f->box[1] && middle < f->box[3]) {
          // The link is set on both sides, and objects that already have a partner are skipped
          // above, so no label is given to two frames.
          f->partner = l;
          l->partner = f;
          break;
        }
      }
    }
  }
  static std::string label_text(const LayoutObject* o) {
    // The marker keeps a missing label apart from a label whose text is empty.
    return o && o->partner && o->partner->frame ? o->partner->frame->text : std::string("<none>");
  }
};

TEST_F(DesignCommands, UniqueAndFastFindGoOnTheSelectedFieldAndOffAgain) {
  design();
  const struct {
    const char* command;
    uint32_t flag;
  } cases[] = {{"FOunique", kFieldUnique}, {"FldFast", 0x1000u}};
  for (const auto& c : cases) {
    select("Qty");
    pass();
    EXPECT_EQ(state(c.command), "-") << c.command;
    // The same command sets the flag on its first run and takes it off on the second, so each
    // round leaves Qty as it found it.
    ASSERT_FALSE(run(c.command));
    EXPECT_TRUE(designed("Qty")->field->flags & c.flag) << c.command;
    EXPECT_FALSE(designed("Price")->field->flags & c.flag) << "not selected";
    pass();
    EXPECT_EQ(state(c.command), "t") << c.command;
    ASSERT_FALSE(run(c.command));
    EXPECT_FALSE(designed("Qty")->field->flags & c.flag) << c.command;
    // Nothing selected: nothing changes.
    select(nullptr);
    ASSERT_FALSE(run(c.command));
    EXPECT_FALSE(designed("Qty")->field->flags & c.flag) << c.command;
  }
}

TEST_F(DesignCommands, ATitleTypedLabelsTheSelectedFramesAndTitleClearsIt) {
  design();
  link_labels();
  ASSERT_NE(designed("Qty")->partner, nullptr);
  select("Qty");
  // select() replaces the selection, so a second frame is added by setting its flag directly.
  designed("Price")->flags |= kObjSelected;
  menu_buffer_set(MenuBuffer::kFieldTitle, "Amount");
  ASSERT_FALSE(run("FldTitW"));
  EXPECT_EQ(label_text(designed("Qty")), "Amount");
  EXPECT_EQ(label_text(designed("Price")), "Amount");
  EXPECT_NE(label_text(designed("Item")), "Amount") << "not selected";
  select("Qty");
  pass();
  EXPECT_EQ(state("FldTitle"), "t");
  // The pass has filled the buffer from the selected frame's label; once the label is gone, the
  // pass further down empties it.
  EXPECT_STREQ(menu_buffer(MenuBuffer::kFieldTitle), "Amount");
  picture("shell_titles_set.png");  // looked at
  // "Title" itself clears it: the label goes.
  ASSERT_FALSE(run("FldTitle"));
  EXPECT_EQ(designed("Qty")->partner, nullptr);
  EXPECT_EQ(label_text(designed("Price")), "Amount") << "not selected";
  pass();
  EXPECT_EQ(state("FldTitle"), "-");
  EXPECT_STREQ(menu_buffer(MenuBuffer::kFieldTitle), "");
  // A frame without a label gets one beside it.
  menu_buffer_set(MenuBuffer::kFieldTitle, "Count");
  ASSERT_FALSE(run("FldTitW"));
  // Qty lost its label above, so this partner is a new object and its position is the command's
  // own choice, checked through the boxes below.
  LayoutObject* qty = designed("Qty");
  ASSERT_NE(qty->partner, nullptr);
  EXPECT_EQ(label_text(qty), "Count");
  EXPECT_LE(qty->partner->box[2], qty->box[0]) << "left of the frame";
  EXPECT_GT((qty->partner->box[1] + qty->partner->box[3]) / 2, qty->box[1]) << "in its row";
  EXPECT_LT((qty->partner->box[1] + qty->partner->box[3]) / 2, qty->box[3]) << "in its row";
  EXPECT_GT(qty->partner->box[3], qty->partner->box[1]) << "a label with a height";
  picture("shell_title_new_label.png");  // looked at
}

TEST_F(DesignCommands, ASummaryGoesOnlyOnFieldsThatSummarise) {
  design();
  select("Qty");
  pass();
  EXPECT_EQ(state("FFsum"), "-");
  // Qty is stored in the table, not computed, so each summary command must succeed without
  // touching the kind bits of its flags.
  for (const char* command : {"FFsum", "FFcount", "FFavg", "FFmin", "FFmax"}) {
    ASSERT_FALSE(run(command)) << command;
    EXPECT_EQ(designed("Qty")->field->flags & kFieldKindMask, 0u) << "a table's own field: " << command;
  }
  pass();
  EXPECT_EQ(state("FFsum"), "-");
}

TEST_F(DesignCommands, RemoveFieldAsksFirstThenTakesTheFieldFromLayoutAndTable) {
  design();
  select("Qty");
  // Another frame's label selected too stays.
  select("Item");
  menu_buffer_set(MenuBuffer::kFieldTitle, "Item");
  ASSERT_FALSE(run("FldTitW"));
  LayoutObject* plain = designed("Item")->partner;
  ASSERT_NE(plain, nullptr);
  select("Qty");
  // The label is selected without its Item frame, so the removal meets a selected object that is
  // bound to no field and has to pass over it.
  plain->flags |= kObjSelected;
  ASSERT_NE(table_field("Qty"), nullptr);
  answer_ = 1;  // No
  const Err refused = run("FldDel");
  // Answering No is not reported as an error; the checks that follow show that both the frame and
  // the table's field are still there.
  EXPECT_FALSE(refused.is_error());
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_NE(questions_[0].find("'Qty'"), std::string::npos) << questions_[0];
  EXPECT_EQ(frames_of("Qty"), 1);
  EXPECT_NE(table_field("Qty"), nullptr);
  answer_ = 0;  // Yes
  ASSERT_FALSE(run("FldDel"));
  EXPECT_EQ(frames_of("Qty"), 0);
  EXPECT_EQ(table_field("Qty"), nullptr);
  EXPECT_EQ(frames_of("Item"), 1);
  bool stays = false;
  // Only addresses are compared, so the search would be sound even if the label had been deleted.
  for (LayoutObject* o = objlist_first(chain()); o; o = objlist_next(o)) stays = stays || o == plain;
  EXPECT_TRUE(stays) << "the selected label of no field stays";
  EXPECT_NE(table_field("Price"), nullptr);
}

TEST_F(DesignCommands, AFieldRemovedLeavesTheFramesOfOtherWindowsUnboundWithTheirNames) {
  // Another record window on the file, with a frame of its own showing the
  // field.
  ASSERT_FALSE(run("NewView"));
  DocumentWindow* other = nullptr;
  for (DocumentWindow* d = dbwin_first(); d; d = d->next)
    if (d != w_) other = d;
  ASSERT_NE(other, nullptr);
  design();
  WindowRecord* theirs = other->view->first_chain;
  ASSERT_NE(theirs, nullptr);
  // Kept for comparison only: once the field is removed, this pointer must not be followed.
  FieldDesc* qty = designed("Qty")->field;
  LayoutObject* shown = nullptr;
  for (LayoutObject* o = objlist_first(theirs); o && !shown; o = objlist_next(o))
    if (o->field == qty) shown = o;
  // If both windows share one layout record, the removal may take the shown frame along with the
  // field, so it is looked into afterwards only when the records differ.
  const bool apart = layout_object_record(theirs) != layout_object_record(chain());
  select("Qty");
  answer_ = 0;
  ASSERT_FALSE(run("FldDel"));
  EXPECT_EQ(table_field("Qty"), nullptr);
  if (apart && shown) {
    EXPECT_EQ(shown->field, nullptr) << "no frame points at the removed field";
    EXPECT_NE(shown->field_name.find("Qty"), std::string::npos);
  }
  for (LayoutObject* o = objlist_first(theirs); o; o = objlist_next(o)) EXPECT_NE(o->field, qty);
  // Redrawing makes the other window paint its frames after the field has gone.
  EXPECT_FALSE(dbwin_force_redraw(other));
}

TEST_F(DesignCommands, AFieldChosenFromTheAddListGetsAFrameAndCaptionAfterTheSelection) {
  design();
  select("Colour");
  pass();
  const int32_t price = index_in("Fields", "Price");
  ASSERT_GE(price, 0);
  const int before = frames_of("Price");
  // Despite its name, this holds the Colour frame, which the new frame is measured against.
  LayoutObject* qty = designed("Colour");
  ASSERT_FALSE(choose("Fields", price));
  ASSERT_EQ(frames_of("Price"), before + 1);
  // The command leaves the new frame as the only selected object, which is how it is told apart
  // from the Price frame that may already be there.
  LayoutObject* added = nullptr;
  for (LayoutObject* o = objlist_first(chain()); o; o = objlist_next(o))
    if (layout_object_is_selected(o)) {
      EXPECT_EQ(added, nullptr) << "only the new frame is selected";
      added = o;
    }
  ASSERT_NE(added, nullptr);
  ASSERT_NE(added->field, nullptr);
  EXPECT_STREQ(field_name(added->field), "Price");
  EXPECT_EQ(label_text(added), "Price");
  // Same size as the frame it follows, below it or to its right.
  EXPECT_EQ(added->box[2] - added->box[0], qty->box[2] - qty->box[0]);
  EXPECT_TRUE(added->box[3] <= qty->box[1] || added->box[0] >= qty->box[2]);
  // Equal left edges settle which of the two places allowed above was taken: the new frame is
  // below, not to the right.
  EXPECT_EQ(added->box[0], qty->box[0]) << "below it, the same gap apart";
  ASSERT_NE(added->partner, nullptr);
  EXPECT_LE(added->partner->box[2], added->box[0]) << "the caption left of the frame";
  picture("shell_field_added.png");  // looked at
  // A choice outside the list adds nothing.
  EXPECT_FALSE(choose("Fields", 999));
  EXPECT_EQ(frames_of("Price"), before + 1);
}

TEST_F(DesignCommands, NewLayoutIsNamedAsTypedOrNumberedAndShowsTheSameTable) {
  const int32_t table = view_current_table(w_->view);
  menu_buffer_set(MenuBuffer::kNewName, "Extra");
  ASSERT_FALSE(run("NewLayoW"));
  ASSERT_TRUE(dbwin_is_window(w_));
  EXPECT_EQ(view_layout_count(w_->view), 2);
  EXPECT_STREQ(cat_layout_name(view_current_layout(w_->view)), "Extra");
  EXPECT_EQ(view_current_table(w_->view), table);
  // With no name typed, the plain command numbers the layouts itself, giving Layout1 and then
  // Layout2.
  menu_buffer_set(MenuBuffer::kNewName, "");
  ASSERT_FALSE(run("NewLayo"));
  EXPECT_EQ(view_layout_count(w_->view), 3);
  EXPECT_STREQ(cat_layout_name(view_current_layout(w_->view)), "Layout1");
  ASSERT_FALSE(run("NewLayo"));
  EXPECT_STREQ(cat_layout_name(view_current_layout(w_->view)), "Layout2");
  // A read-only file gets none.
  w_->view->read_only = 1;
  ASSERT_FALSE(run("NewLayo"));
  // Still four: the first layout, Extra, Layout1 and Layout2.
  EXPECT_EQ(view_layout_count(w_->view), 4);
  w_->view->read_only = 0;
}

TEST_F(DesignCommands, NewTableMakesAnEmptyTableAndALayoutShowingIt) {
  const int32_t table = view_current_table(w_->view);
  menu_buffer_set(MenuBuffer::kNewName, "Orders");
  ASSERT_FALSE(run("NewTabW"));
  ASSERT_TRUE(dbwin_is_window(w_));
  const CatalogueItem* item = cat_find_item_by_name(w_->view->database, "Orders");
  ASSERT_NE(item, nullptr);
  EXPECT_NE(item->number, table);
  EXPECT_EQ(view_current_table(w_->view), item->number);
  EXPECT_STREQ(cat_layout_name(view_current_layout(w_->view)), "Orders");
  ASSERT_NE(view_current_table_def(w_->view), nullptr);
  // The new table starts without any fields, so its layout has nothing to bind to yet.
  EXPECT_FALSE(view_table_has_fields(view_current_table_def(w_->view)));
  // The name again: the table is numbered on.
  ASSERT_FALSE(run("NewTable"));
  EXPECT_NE(cat_find_item_by_name(w_->view->database, "Orders 1"), nullptr);
  EXPECT_STREQ(cat_layout_name(view_current_layout(w_->view)), "Orders 1");
}

TEST_F(DesignCommands, BasingTheLayoutOnAnotherTableRebindsItsFramesByName) {
  const int32_t stock = view_current_table(w_->view);
  int32_t other = -1;
  // The table is made directly in the catalogue, so the window still shows the stock table until
  // the list is used.
  ASSERT_FALSE(cat_new_table(w_->view->database, "Empty", &other));
  design();
  pass();
  const int32_t empty = index_in("EdBaseT", "Empty");
  ASSERT_GE(empty, 0) << "the tables' list";
  ASSERT_FALSE(choose("EdBaseT", empty));
  EXPECT_EQ(view_current_table(w_->view), other);
  EXPECT_EQ(frames_of("Qty"), 0) << "the new table has no such field";
  bool kept = false;
  // The frame is now unbound, and the name it remembers is what lets it find Qty again when the
  // layout returns to the stock table below.
  for (LayoutObject* o = objlist_first_b(chain()); o; o = objlist_next_b(o)) kept = kept || o->field_name.find("Qty") != std::string::npos;
  EXPECT_TRUE(kept) << "the frame keeps its field's name";
  pass();
  // The index is looked up again after a pass, by the name the catalogue holds for the original
  // table's number.
  const int32_t back = index_in("EdBaseT", cat_item_name(cat_find_item_by_number(w_->view->database, stock)));
  ASSERT_GE(back, 0);
  ASSERT_FALSE(choose("EdBaseT", back));
  EXPECT_EQ(view_current_table(w_->view), stock);
  EXPECT_EQ(frames_of("Qty"), 1);
}

TEST_F(DesignCommands, PageSizeOpensThePageSetUpBoxOfTheWindowsLayout) {
  ASSERT_FALSE(page_box_attach_entry());
  design();
  ASSERT_EQ(page_box_window(), 0u);
  // A main frame left by an earlier test of the run answers the box's
  // opening as its bar's menus do, with its own menu handles.
  if (main_frame()) GTEST_SKIP() << "a main frame left by an earlier test";
  const uint32_t count = app_change_count();
  const Err opened = run("PageSize");
  ASSERT_FALSE(opened) << opened.text();
  EXPECT_NE(app_change_count(), count) << "the box was opened as a menu's box";
  ASSERT_NE(page_box_window(), 0u);
  const int32_t* page = view_current_layout(w_->view)->page;
  // The box's word 1 shows word 9 of the layout's page when that is above zero; for zero or less,
  // 595275 is expected in its place.
  EXPECT_EQ(page_box_words()[1], page[9] > 0 ? page[9] : 595275);
}

// Without a database window, or in a window that designs nothing, the
// commands change nothing and report nothing.
TEST_F(DesignCommands, WithoutADesignWindowTheCommandsDoNothing) {
  const int layouts = view_layout_count(w_->view);
  menu_buffer_set(MenuBuffer::kFieldTitle, "T");
  for (const char* name : {"FOunique", "FldFast", "FFsum", "FFcount", "FFavg", "FFmin", "FFmax", "FldTitle",
                           "FldTitW", "FldDel", "Fields", "NewLayo", "NewLayoW", "NewTable", "NewTabW", "EdBaseT",
                           "PageSize"}) {
    EXPECT_TRUE(appmenu_has_command(E(name))) << name;
    EXPECT_TRUE(appmenu_run_by_name(nullptr, name).ok()) << name;
    // The New commands also work in a record window, as the layout and table tests show, and would
    // alter the layout count checked at the end. They and PageSize are therefore tried only
    // without a window.
    if (std::strncmp(name, "New", 3) == 0 || std::strcmp(name, "PageSize") == 0) continue;
    EXPECT_TRUE(run(name).ok()) << "a record window: " << name;
  }
  EXPECT_EQ(view_layout_count(w_->view), layouts);
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace QB_FILE_NS
