// Editing inside the rows of a record list: a click on a cell of another
// row makes its record current and puts the caret into that cell, typing
// follows the record form's rules (a parse error keeps the text, Escape
// restores), the list's redraws never disturb a pending value, and what
// is stored is read back by the tool.  Pictures in winshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/page_numbers.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/views/window_chain.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/records/record_list.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "layouts/frames/frame_text.h"
#include "desktop/core/caret.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "desktop/widgets/slider.h"
#include "desktop/widgets/widevent.h"
#include "host/services/upcalls.h"
#include "layouts/model/layout_coords.h"
#include "platform/keyboard.h"
#include "platform/qt/application.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/queries/search_run.h"
#include "storage/cursors/record_cursor.h"
#include "render/graphics/desktop_services.h"
#include "stock_database.h"
#include "support/record_window_fixture.h"
#include "support/tool_run.h"
#include "dbwindows/views/pointer_events.h"
#include "layouts/model/mouse_action.h"

namespace QB_FILE_NS {

class ListRows : public RecordWindowTest {
 protected:
  void SetUp() override {
    start_desktop();
    path_ = make_stock_database("list_rows.qb1");
    Err e = dbwin_open_file(-1, path_.c_str(), nullptr, true, &w_);
    ASSERT_TRUE(e.ok()) << e.text();
    e = dbwin_switch_show(w_, 2);
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
    RecordWindowTest::settle();
  }
  // Runs the redraws waiting (the list's rows among them).
  void settle() override { run_events(); }
  // The screen box of a field's frame in a row of the list.
  void cell_on_screen(const char* field, int32_t row, int32_t screen[4]) {
    LayoutObject* o = frame_of(field);
    ASSERT_NE(o, nullptr);
    const int32_t down = row * w_->list.row_height;
    const int32_t box[4] = {o->box[0], o->box[1] - down, o->box[2], o->box[3] - down};
    ASSERT_TRUE(layout_box_to_screen(w_->view->first_chain, uint32_t(w_->handle), w_->scale, box, screen).ok());
  }
  // A Select click in the middle of a cell, through the window's events.
  Err click_cell(const char* field, int32_t row, int* claimed) {
    int32_t screen[4] = {};
    cell_on_screen(field, row, screen);
    WimpEvent ev;
    ev.word[0] = wimp::kMouseClick;
    ev.word[1] = (screen[0] + screen[2]) / 2;
    ev.word[2] = (screen[1] + screen[3]) / 2;
    ev.word[3] = 1024;
    ev.word[4] = int32_t(w_->handle);
    ev.word[5] = -1;
    *claimed = 0;
    Err e = dbwin_window_events(&ev, w_, claimed);
    if (e.is_error()) report_error_box(e).ignore();
    return e;
  }
  // A layout box of the list (the first chain at the top of the list,
  // wherever an edit row has moved it) on the screen.
  void unshifted_to_screen(const int32_t box[4], int32_t screen[4]) {
    WindowRecord* chain = w_->view->first_chain;
    const int32_t saved[2] = {chain->origin[0], chain->origin[1]};
    chain->origin[0] -= w_->list.shifted_x;
    chain->origin[1] += w_->list.shifted;
    Err e = layout_box_to_screen(chain, uint32_t(w_->handle), w_->scale, box, screen);
    chain->origin[0] = saved[0];
    chain->origin[1] = saved[1];
    ASSERT_TRUE(e.ok());
  }
  // The colour of a picture's pixel at a screen point (the picture is the
  // window's visible area, two screen units a pixel).
  QRgb pixel_at(const char* leaf, int32_t x, int32_t y) {
    return RecordWindowTest::pixel_at(QImage((std::string(QB_WINSHOTS) + "/" + leaf).c_str()), x, y);
  }

  // The colours a picture shows down the middle of the record slider's
  // knob as it was last drawn (work-area units of the window).
  std::vector<QRgb> knob_colours(const char* leaf) {
    const Slider& s = w_->record_slider;
    std::vector<QRgb> seen;
    EXPECT_EQ(s.window, w_->handle);
    EXPECT_LT(s.knob[1], s.knob[3]) << "the knob was drawn";
    WindowState st;
    st.handle = w_->handle;
    EXPECT_TRUE(wimp_get_window_state(w_->handle, &st).ok());
    const int32_t x = st.visible[0] - st.scroll_x + (s.knob[0] + s.knob[2]) / 2;
    for (int32_t wy = s.knob[1]; wy < s.knob[3]; wy += 2) {
      const QRgb c = pixel_at(leaf, x, st.visible[3] - st.scroll_y + wy);
      if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    }
    return seen;
  }
};

TEST_F(ListRows, ACellOfAnotherRowTakesTheCaretAndEditsItsRecord) {
  ASSERT_EQ(w_->list.rows, 2);
  ASSERT_EQ(w_->list.highlighted, 0);
  // A click on the Qty cell of the second row: its record is current and
  // the caret is in that cell, on the row's place on the screen.
  int claimed = 0;
  ASSERT_TRUE(click_cell("Qty", 1, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(w_->list.highlighted, 1);
  EXPECT_EQ(std::string(wimp_get_icon_text(w_->handle, 3)), "2");
  EXPECT_EQ(texted_state().frame, frame_of("Qty")->frame);
  EXPECT_EQ(shown("Item"), "Desk");
  int32_t caret[6] = {}, screen[4] = {};
  ASSERT_TRUE(wimp_get_caret_position(caret).ok());
  cell_on_screen("Qty", 1, screen);
  int32_t window_box[4] = {};
  {
    // The caret is given in work-area units of the window.
    const int32_t down = w_->list.row_height;
    LayoutObject* o = frame_of("Qty");
    const int32_t box[4] = {o->box[0], o->box[1] - down, o->box[2], o->box[3] - down};
    layout_box_to_window(w_->view->first_chain, box, w_->scale, window_box);
  }
  EXPECT_EQ(caret[0], int32_t(w_->handle));
  EXPECT_GE(caret[3], window_box[1] - 8) << "the caret stands in the second row";
  EXPECT_LE(caret[3], window_box[3] + 8);
  EXPECT_EQ(w_->view->first_chain->origin[1], 0) << "the frames go back to the top after the event";

  // Letters in the Integer cell: the parse error, the text kept.
  key(kKeyCtrlA).ignore();
  type("abc");
  Err e = key(kKeyTab);
  ASSERT_TRUE(e.is_error());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("abc"), std::string::npos) << boxes_[0];
  EXPECT_EQ(shown("Qty"), "abc");
  // The rows are drawn again: the typed text and its pending mark stay.
  ASSERT_TRUE(dbwin_force_redraw(w_).ok());
  picture("record_list_editing.png");
  EXPECT_EQ(shown("Qty"), "abc");
  EXPECT_TRUE(frame_of("Qty")->flags & kObjValuePending);
  // A click on another row cannot leave it either.
  ASSERT_TRUE(click_cell("Item", 0, &claimed).is_error());
  EXPECT_EQ(w_->list.highlighted, 1);
  // Escape shows the record's value again.
  ASSERT_TRUE(key(kKeyEscape).ok());
  EXPECT_EQ(shown("Qty"), "1");

  // 5 and Return: stored with the record, the Formula cell follows.
  key(kKeyCtrlA).ignore();
  type("5");
  ASSERT_TRUE(key(kKeyReturn).ok());
  EXPECT_EQ(shown("Qty"), "5");
  EXPECT_EQ(shown("Total"), "600");
  // A typed value is committed when another row's cell is clicked.
  ASSERT_TRUE(click_cell("Price", 1, &claimed).ok());
  key(kKeyCtrlA).ignore();
  type("10");
  ASSERT_TRUE(click_cell("Item", 0, &claimed).ok());
  EXPECT_EQ(w_->list.highlighted, 0);
  EXPECT_EQ(shown("Item"), "Lamp");
  EXPECT_EQ(texted_state().frame, frame_of("Item")->frame);
  settle();
  EXPECT_EQ(shown("Item"), "Lamp") << "painting the other rows leaves the edit row's frames alone";
  picture("record_list_edited.png");

  ASSERT_TRUE(dbwin_close(w_, Err()).ok());
  w_ = nullptr;
  const ToolRun r = run_tool(std::string(QB_QBTOOL) + " records " + path_ + " Stock");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Desk\t5\t10"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Lamp\t3\t2.5"), std::string::npos) << r.out;
}

TEST_F(ListRows, ANewRecordIsTypedIntoARowOfItsOwn) {
  // Add (empty) on the first record: a row of its own at its place, the
  // rows after it one further down; typing reaches its cells.
  ASSERT_TRUE(dbwin_add_record(w_, 0).ok());
  ASSERT_EQ(w_->list.new_row, 0);
  EXPECT_EQ(std::string(wimp_get_icon_text(w_->handle, 3)), "New");
  int claimed = 0;
  ASSERT_TRUE(click_cell("Item", 0, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(texted_state().frame, frame_of("Item")->frame);
  EXPECT_EQ(w_->list.new_row, 0) << "a click in the new record's row keeps it";
  type("Vase");
  ASSERT_TRUE(key(kKeyTab).ok());
  type("6");
  ASSERT_TRUE(key(kKeyTab).ok());
  type("2");
  picture("record_list_new_row.png");
  EXPECT_EQ(shown("Item"), "Vase");
  // A click on another row (the first record's, below) stores it: three
  // rows now.
  ASSERT_TRUE(click_cell("Item", 1, &claimed).ok());
  EXPECT_EQ(w_->list.new_row, -1);
  EXPECT_EQ(w_->list.rows, 3);
  EXPECT_EQ(shown("Item"), "Lamp");
  settle();
  ASSERT_TRUE(dbwin_close(w_, Err()).ok());
  w_ = nullptr;
  const ToolRun r = run_tool(std::string(QB_QBTOOL) + " records " + path_ + " Stock");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Vase\t6\t2"), std::string::npos) << r.out;
}

TEST_F(ListRows, AValueThatDoesNotSuitItsFrameIsToldOnceNotForEveryRow) {
  frame_set_kind(frame_of("Colour")->frame, kKindPicture);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  const size_t told = boxes_.size();
  EXPECT_GE(told, 1u) << "the current record tells it";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(dbwin_force_redraw(w_).ok());
    settle();
  }
  EXPECT_EQ(boxes_.size(), told) << "painting the rows tells nothing more";
}

TEST_F(ListRows, ANewRecordLeftEmptyLeavesNoRow) {
  // Added on the second record: its row stands second.
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  ASSERT_TRUE(dbwin_add_record(w_, 0).ok());
  ASSERT_EQ(w_->list.new_row, 1);
  int claimed = 0;
  ASSERT_TRUE(click_cell("Item", 1, &claimed).ok());
  EXPECT_EQ(texted_state().frame, frame_of("Item")->frame);
  type("Jug");
  ASSERT_TRUE(key(kKeyEscape).ok());
  EXPECT_EQ(shown("Item"), "");
  // Left empty, it is dropped when another row is clicked.
  ASSERT_TRUE(click_cell("Item", 0, &claimed).ok());
  settle();
  EXPECT_EQ(w_->list.new_row, -1);
  EXPECT_EQ(w_->list.rows, 2);
  EXPECT_EQ(w_->list.highlighted, 0);
  EXPECT_EQ(shown("Item"), "Lamp");
  EXPECT_EQ(w_->view->first_chain->origin[1], 0) << "the frames are back at the top of the list";
}

TEST_F(ListRows, TheRowsListWhatTheWindowSteppedThroughASortOrASearch) {
  // Sorted by Item: Desk, Lamp (the table holds Lamp, Desk).  The rows
  // are read through the sort's result, as the window's own records.
  const int32_t redraws = w_->forced_redraws;
  ASSERT_TRUE(dbview_run_sort(w_, {SortKey{frame_of("Item")->field, false}}).ok());
  EXPECT_GT(w_->forced_redraws, redraws) << "every row may show another record";
  settle();
  ASSERT_EQ(w_->list.rows, 2);
  EXPECT_EQ(shown("Item"), "Desk");
  ASSERT_NE(w_->list.cursor, nullptr);
  EXPECT_EQ(cursor_table(w_->list.cursor), w_->view->query_view);
  picture("record_list_sorted.png");
  // A click on the second row shows the record painted there.
  int claimed = 0;
  ASSERT_TRUE(click_cell("Item", 1, &claimed).ok());
  EXPECT_EQ(shown("Item"), "Lamp");
  // A search: one row.
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  frame_set_text(frame_of("Colour")->frame, 0xFFF, "Blue", 4).ignore();
  ASSERT_TRUE(dbview_run_search(w_).ok());
  ASSERT_TRUE(dbwin_switch_show(w_, 2).ok());
  settle();
  EXPECT_EQ(w_->list.rows, 1);
  EXPECT_EQ(shown("Item"), "Desk");
  // The whole table again: the list's cursor on the query went with it
  // (the query's view is gone), another reads the table.
  ASSERT_TRUE(dbview_reset_query(w_).ok());
  settle();
  EXPECT_EQ(w_->list.rows, 2);
  ASSERT_NE(w_->list.cursor, nullptr);
  EXPECT_EQ(cursor_table(w_->list.cursor), view_current_table_def(w_->view));
}

TEST_F(ListRows, TheReportKindShowsItsRecordsOnPages) {
  // Pages 300000 high with a page footer "Page <n> of <count>": one record
  // a page, two pages.
  view_current_layout(w_->view)->page[10] = 300000;
  WindowRecord* r = nullptr;
  ASSERT_TRUE(dbwin_chain_append_record(w_->view->first_chain, &r).ok());
  r->flags |= kSectionPageFooter;
  const int32_t foot[4] = {0, -40000, 400000, 0};
  std::copy(foot, foot + 4, r->box);
  const int32_t label_box[4] = {30000, -30000, 300000, -10000};
  LayoutObject* label = nullptr;
  ASSERT_TRUE(dbwin_add_object(r, 0, nullptr, label_box, 0, &label, 0, kObjHidden).ok());
  const std::string text = std::string("Page ") + char(kCodePageNumber) + " of " + char(kCodePageCount);
  ASSERT_TRUE(frame_set_text(label->frame, 0xFFF, text.data(), long(text.size())).ok());
  ASSERT_TRUE(dbwin_switch_show(w_, 3).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  settle();
  ASSERT_TRUE(w_->list.paged);
  EXPECT_EQ(w_->list.rows, 2);
  EXPECT_EQ(w_->list.format.pages, 2);
  EXPECT_EQ(w_->list.format.per_page, 1);
  // The second record's cell is on the second page; the window is as
  // long as both pages.
  int32_t first[4], second[4];
  dbwin_list_row_box(w_, 0, first);
  dbwin_list_row_box(w_, 1, second);
  EXPECT_LE(first[3], -kPageViewGap);
  EXPECT_LT(second[3], -(kPageViewGap + 300000));
  EXPECT_LE(w_->page_box[1], -(2 * (300000 + kPageViewGap)));
  EXPECT_EQ(dbwin_list_cell_at(w_, (second[0] + second[2]) / 2, (second[1] + second[3]) / 2), 1);
  EXPECT_EQ(dbwin_list_cell_at(w_, (second[0] + second[2]) / 2, second[1] - 1000), -1) << "below the records";
  EXPECT_EQ(dbwin_list_cell_at(w_, 5000, (second[1] + second[3]) / 2), 1) << "left of the first column";
  // Outside the cells: the footer along the bottom of each page, nothing
  // between the record and it.
  const int32_t page2_bottom = -(kPageViewGap + 300000 + kPageViewGap + 300000);
  int32_t on_page = -1;
  EXPECT_EQ(dbwin_list_section_at(w_, kPageViewGap + 50000, page2_bottom + 20000, &on_page), kPrintFooter);
  EXPECT_EQ(on_page, 1);
  EXPECT_EQ(dbwin_list_section_at(w_, kPageViewGap + 50000, -kPageViewGap - 300000 + 20000, &on_page), kPrintFooter);
  EXPECT_EQ(on_page, 0);
  EXPECT_EQ(dbwin_list_section_at(w_, (second[0] + second[2]) / 2, (second[1] + second[3]) / 2), -1);
  EXPECT_EQ(dbwin_list_section_at(w_, kPageViewGap + 50000, page2_bottom - kPageViewGap / 2), -1) << "below the pages";
  picture("record_page_view.png");
  // The current record's cell stands on the pale blue ground, the other
  // on the page's white: a point in each, left of the labels near the top,
  // and a strip across the first cell's lower edge.
  constexpr QRgb kPale = 0xD8E8FF, kWhite = 0xFFFFFF;
  int32_t first_screen[4], second_screen[4];
  unshifted_to_screen(first, first_screen);
  unshifted_to_screen(second, second_screen);
  auto inside = [](const int32_t s[4], int32_t* x, int32_t* y) {
    *x = s[0] + 12;
    *y = s[3] - 12;
  };
  int32_t x = 0, y = 0;
  inside(first_screen, &x, &y);
  EXPECT_EQ(pixel_at("record_page_view.png", x, y), kPale);
  inside(second_screen, &x, &y);
  EXPECT_EQ(pixel_at("record_page_view.png", x, y), kWhite);
  // The slider in the tool column shows its knob: an edge and a face, not
  // the bare track.
  EXPECT_GE(knob_colours("record_page_view.png").size(), 2u);
  EXPECT_STREQ(frame_code_text(kCodePageNumber), "") << "page numbers only while pages are drawn";
  // A click in the second record's cell makes it current.
  int32_t screen[4];
  ASSERT_TRUE(layout_box_to_screen(w_->view->first_chain, uint32_t(w_->handle), w_->scale, second, screen).ok());
  bool taken = false;
  ASSERT_TRUE(dbwin_list_click(w_, (screen[0] + screen[2]) / 2, (screen[1] + screen[3]) / 2, &taken).ok());
  EXPECT_TRUE(taken);
  EXPECT_EQ(w_->list.highlighted, 1);
  EXPECT_EQ(shown("Item"), "Desk");
  EXPECT_EQ(w_->view->first_chain->origin[0], 0);
  EXPECT_EQ(w_->view->first_chain->origin[1], 0);
  picture("record_page_view_second.png");
  inside(second_screen, &x, &y);
  EXPECT_EQ(pixel_at("record_page_view_second.png", x, y), kPale) << "the new current cell shows its ground";
  inside(first_screen, &x, &y);
  EXPECT_EQ(pixel_at("record_page_view_second.png", x, y), kWhite);
  for (int32_t below = first_screen[1] - 6; below <= first_screen[1] + 6; below += 2)
    EXPECT_NE(pixel_at("record_page_view_second.png", x, below), kPale) << "no trace of the old ground at " << below;
  EXPECT_GE(knob_colours("record_page_view_second.png").size(), 2u);

  // Typing in place on the second page: a click on the record's Qty frame
  // there puts the caret in it; what is typed is stored with that record.
  LayoutObject* qty = frame_of("Qty");
  ASSERT_NE(qty, nullptr);
  // The frames stand at their own boxes; a cell's box is the record box
  // moved to its place on its page.
  const int32_t* cell = w_->list.format.record_box;
  const int32_t dx = second[0] - cell[0], dy = second[3] - cell[3];
  const int32_t on_second[4] = {qty->box[0] + dx, qty->box[1] + dy, qty->box[2] + dx, qty->box[3] + dy};
  ASSERT_TRUE(layout_box_to_screen(w_->view->first_chain, uint32_t(w_->handle), w_->scale, on_second, screen).ok());
  WimpEvent ev;
  ev.word[0] = wimp::kMouseClick;
  ev.word[1] = (screen[0] + screen[2]) / 2;
  ev.word[2] = (screen[1] + screen[3]) / 2;
  ev.word[3] = 1024;
  ev.word[4] = int32_t(w_->handle);
  ev.word[5] = -1;
  int claimed = 0;
  ASSERT_TRUE(dbwin_window_events(&ev, w_, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  ASSERT_EQ(texted_state().frame, qty->frame);
  EXPECT_EQ(w_->list.highlighted, 1);
  key(kKeyCtrlA).ignore();
  type("8");
  ASSERT_TRUE(key(kKeyReturn).ok());
  EXPECT_EQ(shown("Qty"), "8");
  EXPECT_EQ(shown("Total"), "960");
  settle();
  picture("record_page_view_typed.png");
  // Moving to the first record stores the edit.
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  EXPECT_EQ(w_->list.highlighted, 0);
  ASSERT_TRUE(dbwin_close(w_, Err()).ok());
  w_ = nullptr;
  const ToolRun tool = run_tool(std::string(QB_QBTOOL) + " records " + path_ + " Stock");
  ASSERT_EQ(tool.status, 0) << tool.out;
  EXPECT_NE(tool.out.find("Desk\t8\t120"), std::string::npos) << tool.out;
  EXPECT_NE(tool.out.find("Lamp\t3\t2.5"), std::string::npos) << tool.out;
}


// A row of a sorted list is a record of the table: typing into it and
// moving to another row stores it there.
TEST_F(ListRows, ARowOfASortedListTakesTypingAndIsStored) {
  ASSERT_TRUE(dbview_run_sort(w_, {SortKey{frame_of("Item")->field, false}}).ok());
  settle();
  int claimed = 0;
  ASSERT_TRUE(click_cell("Qty", 1, &claimed).ok());
  ASSERT_EQ(shown("Item"), "Lamp");
  key(kKeyCtrlA).ignore();
  type("4");
  ASSERT_TRUE(click_cell("Item", 0, &claimed).ok());
  EXPECT_EQ(shown("Item"), "Desk");
  EXPECT_TRUE(boxes_.empty());
  ASSERT_TRUE(dbwin_close(w_, Err()).ok());
  w_ = nullptr;
  const ToolRun r = run_tool(std::string(QB_QBTOOL) + " records " + path_ + " Stock");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Lamp\t4\t2.5"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Desk\t1\t120"), std::string::npos) << r.out;
}

// What the page view's section clicks handed to the mouse-event actions.
std::vector<std::pair<WindowRecord*, LayoutObject*>>& section_dispatches() {
  static std::vector<std::pair<WindowRecord*, LayoutObject*>> seen;
  return seen;
}

int& section_portal_clicks() {
  static int clicks = 0;
  return clicks;
}

TEST_F(ListRows, AClickOnAPageSectionIsTheSections) {
  // A page footer holding a button (an object with an action), pages
  // 300000 high: one record a page.
  view_current_layout(w_->view)->page[10] = 300000;
  WindowRecord* r = nullptr;
  ASSERT_TRUE(dbwin_chain_append_record(w_->view->first_chain, &r).ok());
  r->flags |= kSectionPageFooter;
  const int32_t foot[4] = {0, -40000, 400000, 0};
  std::copy(foot, foot + 4, r->box);
  const int32_t button_box[4] = {30000, -30000, 100000, -10000};
  LayoutObject* button = nullptr;
  ASSERT_TRUE(dbwin_add_object(r, 0, nullptr, button_box, 0, &button, 0, kObjHidden).ok());
  ASSERT_TRUE(action_new(&button->actions, nullptr).ok());
  ASSERT_TRUE(dbwin_switch_show(w_, 3).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  settle();
  const auto old = pointer_calls().action_dispatch;
  section_dispatches().clear();
  pointer_calls().action_dispatch = [](WindowRecord* window, LayoutObject* object, int) {
    section_dispatches().push_back({window, object});
    return true;
  };
  auto click = [&](int32_t x, int32_t y) {
    const int32_t point[4] = {x, y, x, y};
    int32_t screen[4];
    unshifted_to_screen(point, screen);
    WimpEvent ev;
    ev.word[0] = wimp::kMouseClick;
    ev.word[1] = screen[0];
    ev.word[2] = screen[1];
    ev.word[3] = 4;
    ev.word[4] = int32_t(w_->handle);
    ev.word[5] = -1;
    int claimed = 0;
    EXPECT_TRUE(dbwin_window_events(&ev, w_, &claimed).ok());
    return claimed;
  };
  // The footer of page 2 on the button, then beside it: both are the
  // section's, only the button runs an action.
  const int32_t page2_bottom = -(kPageViewGap + 300000 + kPageViewGap + 300000);
  EXPECT_EQ(click(kPageViewGap + 50000, page2_bottom + 20000), 1);
  ASSERT_EQ(section_dispatches().size(), 1u);
  EXPECT_EQ(section_dispatches()[0].first, r);
  EXPECT_EQ(section_dispatches()[0].second, button);
  EXPECT_EQ(click(kPageViewGap + 300000, page2_bottom + 20000), 1);
  EXPECT_EQ(section_dispatches().size(), 1u);
  // A portal in the section takes its click before any action runs.
  const int32_t portal_box[4] = {200000, -30000, 280000, -10000};
  LayoutObject* portal = nullptr;
  ASSERT_TRUE(dbwin_add_object(r, 0, nullptr, portal_box, 0, &portal, 0, kObjHidden).ok());
  ASSERT_TRUE(action_new(&portal->actions, nullptr).ok());
  SubView* sv = nullptr;
  ASSERT_TRUE(subview_new(&sv, portal->frame).ok());
  portal->frame->subview = sv;
  const auto old_subview = pointer_calls().subview_click;
  section_portal_clicks() = 0;
  pointer_calls().subview_click = [](LayoutObject* o, int, int32_t, int32_t, uint32_t) {
    ++section_portal_clicks();
    return object_subview(o) != nullptr;
  };
  EXPECT_EQ(click(kPageViewGap + 240000, page2_bottom + 20000), 1);
  EXPECT_EQ(section_portal_clicks(), 1);
  EXPECT_EQ(section_dispatches().size(), 1u) << "the portal's click runs no action";
  pointer_calls().subview_click = old_subview;
  // A click in a record's cell is no section's.
  int32_t second[4];
  dbwin_list_row_box(w_, 1, second);
  click(second[0] + 50000, (second[1] + second[3]) / 2);
  EXPECT_EQ(section_dispatches().size(), 1u);
  pointer_calls().action_dispatch = old;
}

}  // namespace QB_FILE_NS
