// The look-up list on the stock database's Colour frame, flagged for it:
// Menu over the frame opens the list of the table's colours (Blue, Red)
// under the frame with the frame's value highlighted; keys move the
// highlight within the rows; a chosen row is stored into the record; typing
// completes from the list and the commit takes the row; a text that is no
// row is stored as typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "fields/field_desc.h"
#include "layouts/frames/field_focus.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "platform/clock.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "platform/screen.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/values/lookup_list.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/values/value_menu.h"
#include "render/graphics/desktop_services.h"
#include "storage/cursors/store_cursor.h"
#include "stock_database.h"
#include "support/record_window_fixture.h"

namespace QB_FILE_NS {

constexpr int32_t kSelect = 4, kMenu = 2;

class LookupList : public RecordWindowTest {
 protected:
  void SetUp() override {
    start_desktop();
    open(make_stock_database("lookup_list.qb1"));
    colour()->flags |= kObjLookupList;
  }
  void TearDown() override {
    lookup_close().ignore();
    menu_open_reset();
    close_windows();
  }
  LayoutObject* colour() { return frame_of("Colour"); }
  std::string shown() { return colour()->frame->text; }
  // Menu over the Colour frame.
  int menu_click() {
    int32_t box[4];
    layout_box_to_window(w_->view->first_chain, colour()->box, w_->scale, box);
    WindowState s;
    EXPECT_FALSE(wimp_get_window_state(w_->handle, &s));
    WimpEvent ev;
    ev.word[0] = wimp::kMouseClick;
    ev.word[1] = s.visible[0] + (box[0] + box[2]) / 2 - s.scroll_x;
    ev.word[2] = s.visible[3] + (box[1] + box[3]) / 2 - s.scroll_y;
    ev.word[3] = kMenu;
    ev.word[4] = w_->handle;
    ev.word[5] = -1;
    int claimed = 0;
    Err e = record_view_window_event(w_, &ev, &claimed);
    EXPECT_TRUE(e.ok()) << e.text();
    return claimed;
  }
  // A key to the record window; whether it was claimed.
  int key(int32_t code) {
    WimpEvent ev;
    ev.word[0] = wimp::kKeyPressed;
    ev.word[1] = w_->handle;
    ev.word[2] = -1;
    ev.word[7] = code;
    int claimed = 0;
    Err e = record_view_window_event(w_, &ev, &claimed);
    EXPECT_TRUE(e.ok()) << e.text();
    return claimed;
  }
  // A click with the buttons on a row of the list.
  void click_row(int32_t row, int32_t buttons) {
    WindowState s;
    ASSERT_FALSE(wimp_get_window_state(lookup_window(), &s));
    WimpEvent ev;
    ev.word[0] = wimp::kMouseClick;
    ev.word[1] = s.visible[0] + 20;
    ev.word[2] = s.visible[3] - s.scroll_y - row * lookup_row_height() - lookup_row_height() / 2;
    ev.word[3] = buttons;
    ev.word[4] = lookup_window();
    ev.word[5] = -1;
    int claimed = 0;
    ASSERT_TRUE(wind_process_event(&ev, &claimed).ok());
    EXPECT_EQ(claimed, 1);
  }
  void picture(const char* leaf) {
    run_events();
    HostWindow* host = window_host(lookup_window());
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->save_image((std::string(QB_WINSHOTS) + "/" + leaf).c_str()));
  }
};

TEST_F(LookupList, MenuOverTheFrameOpensTheListUnderIt) {
  ASSERT_EQ(shown(), "Red");
  ASSERT_EQ(menu_click(), 1);
  ASSERT_TRUE(lookup_is_open(colour()));
  EXPECT_EQ(value_menu_current(), nullptr) << "no value menu beside the list";
  EXPECT_EQ(lookup_row_count(), 2);
  EXPECT_EQ(lookup_highlighted(), 1) << "the frame's value";
  EXPECT_EQ(lookup_row_text(), "Red");
  ASSERT_NE(field_focus_calls().edit_window_open, nullptr);
  EXPECT_TRUE(field_focus_calls().edit_window_open());
  // Under the frame, its left edges lined up (the frame is left aligned).
  WindowState list, record;
  ASSERT_FALSE(wimp_get_window_state(lookup_window(), &list));
  ASSERT_FALSE(wimp_get_window_state(w_->handle, &record));
  int32_t box[4];
  layout_box_to_window(w_->view->first_chain, colour()->box, w_->scale, box);
  EXPECT_EQ(list.visible[0], record.visible[0] + box[0] - record.scroll_x);
  EXPECT_EQ(list.visible[3], record.visible[3] + box[1] - record.scroll_y);
  EXPECT_EQ(list.visible[3] - list.visible[1], 2 * lookup_row_height());
  picture("lookup_list.png");
  // The two windows as they stand on the screen, for people to look at.
  {
    const std::string record_leaf = std::string(QB_WINSHOTS) + "/lookup_list_record.png";
    ASSERT_TRUE(window_host(w_->handle)->save_image(record_leaf.c_str()));
    const QImage window(record_leaf.c_str());
    const QImage over((std::string(QB_WINSHOTS) + "/lookup_list.png").c_str());
    ASSERT_FALSE(window.isNull());
    ASSERT_FALSE(over.isNull());
    const int x = (list.visible[0] - record.visible[0]) / kPixelSizeX;
    const int y = (record.visible[3] - list.visible[3]) / kPixelSizeY;
    QImage screen(std::max(window.width(), x + over.width()), std::max(window.height(), y + over.height()),
                  QImage::Format_RGB32);
    screen.fill(Qt::gray);
    QPainter p(&screen);
    p.drawImage(0, 0, window);
    p.drawImage(x, y, over);
    p.setPen(Qt::black);
    p.drawRect(x, y, over.width() - 1, over.height() - 1);
    p.end();
    EXPECT_TRUE(screen.save((std::string(QB_WINSHOTS) + "/lookup_list_in_place.png").c_str()));
  }
  ASSERT_TRUE(lookup_close().ok());
  EXPECT_FALSE(lookup_is_open());
  EXPECT_FALSE(field_focus_calls().edit_window_open());
}

// Near the foot of the screen the list opens above the frame instead.
TEST_F(LookupList, WithoutRoomBelowItOpensAbove) {
  WindowState record;
  ASSERT_FALSE(wimp_get_window_state(w_->handle, &record));
  WindowOpen low{w_->handle, {record.visible[0], 0, record.visible[2], 200}, 0, 0, -1};
  ASSERT_FALSE(wimp_open_window(&low));
  ASSERT_FALSE(wimp_get_window_state(w_->handle, &record));
  int32_t box[4];
  layout_box_to_window(w_->view->first_chain, colour()->box, w_->scale, box);
  // The frame's foot is below the screen's.
  ASSERT_LT(record.visible[3] + box[1] - record.scroll_y, 2 * lookup_row_height());
  ASSERT_TRUE(lookup_open(w_, colour()).ok());
  WindowState list;
  ASSERT_FALSE(wimp_get_window_state(lookup_window(), &list));
  EXPECT_EQ(list.visible[1], record.visible[3] + box[3] - record.scroll_y);
}

TEST_F(LookupList, KeysMoveTheHighlightWithinTheRows) {
  ASSERT_EQ(menu_click(), 1);
  // The record window's keys go to the list first.
  EXPECT_EQ(key(398), 1);
  EXPECT_EQ(lookup_highlighted(), 1) << "below the last row stays on it";
  EXPECT_EQ(key(399), 1);
  EXPECT_EQ(lookup_highlighted(), 0);
  EXPECT_EQ(key(399), 1);
  EXPECT_EQ(lookup_highlighted(), 0) << "above the first row stays on it";
  EXPECT_EQ(lookup_row_text(), "Blue");
  EXPECT_EQ(key(27), 1);
  EXPECT_FALSE(lookup_is_open()) << "Escape closes it";
  EXPECT_EQ(shown(), "Red");
}

TEST_F(LookupList, AChosenRowIsStoredIntoTheRecord) {
  ASSERT_EQ(menu_click(), 1);
  click_row(0, kSelect);
  EXPECT_FALSE(lookup_is_open()) << "Select takes the row and closes the list";
  EXPECT_EQ(shown(), "Blue");
  EXPECT_TRUE(w_->view->editing);
  // Stored with the record: away and back.
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  EXPECT_EQ(shown(), "Blue");
  // Each colour the records hold is offered once.
  ASSERT_EQ(menu_click(), 1);
  EXPECT_EQ(lookup_row_count(), 1);
}

TEST_F(LookupList, ReturnTakesTheHighlightedRow) {
  ASSERT_EQ(menu_click(), 1);
  EXPECT_EQ(key(399), 1);
  EXPECT_EQ(key(13), 1);
  EXPECT_FALSE(lookup_is_open());
  EXPECT_EQ(shown(), "Blue");
  // Without a list Return is the editor's again.
  EXPECT_EQ(key(398), 0);
}

TEST_F(LookupList, TypingCompletesFromTheListAndTheCommitTakesTheRow) {
  ASSERT_TRUE(texted_set_caret(w_, colour()->frame, 0).ok());
  ASSERT_EQ(menu_click(), 1);
  ASSERT_TRUE(lookup_is_open(colour()));
  // The whole text was selected: "b" replaces it and completes to Blue.
  ASSERT_TRUE(texted_type("b", 1).ok());
  EXPECT_EQ(shown(), "Blue");
  int32_t start = 0, end = 0;
  texted_get_selection(colour()->frame, &start, &end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 4);
  EXPECT_TRUE(colour()->flags & kObjListPending);
  EXPECT_FALSE(colour()->flags & kObjValuePending);
  ASSERT_TRUE(frame_commit(w_, colour()).ok());
  EXPECT_FALSE(lookup_is_open()) << "the commit closes the list";
  EXPECT_FALSE(colour()->flags & (kObjListPending | kObjValuePending));
  EXPECT_EQ(shown(), "Blue");
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  EXPECT_EQ(shown(), "Blue");
}

TEST_F(LookupList, ATextThatIsNoRowIsStoredAsTyped) {
  ASSERT_TRUE(texted_set_caret(w_, colour()->frame, 0).ok());
  ASSERT_EQ(menu_click(), 1);
  ASSERT_TRUE(texted_type("Green", 5).ok());
  EXPECT_EQ(shown(), "Green") << "no row begins with it";
  ASSERT_TRUE(frame_commit(w_, colour()).ok());
  EXPECT_FALSE(lookup_is_open());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  EXPECT_EQ(shown(), "Green");
}

// A drag from a row: over the list the highlight follows the pointer;
// below it, one row on at most every 50 ms; letting go takes the row.
TEST_F(LookupList, ADragStepsAtMostOncePer50ms) {
  {
    TableDesc* t = field_owner(colour()->field);
    size_t own = 0;
    for (FieldDesc* f = field_first(t); f && std::strcmp(field_name(f), "Item") != 0; f = field_next(f)) ++own;
    RecordCursor* c = nullptr;
    ASSERT_TRUE(cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c).ok());
    for (const char* colour : {"Green", "Pink", "Teal"}) {
      std::vector<const char*> texts(own, nullptr);
      for (const char* text : {"Cup", "1", "1", "01.01.2024", "No", static_cast<const char*>(nullptr), colour})
        texts.push_back(text);
      Err e = cursortest::add_record(c, texts);
      ASSERT_TRUE(e.ok()) << e.text();
    }
    ASSERT_TRUE(cursor_close(c, Err()).ok());
  }
  ASSERT_EQ(menu_click(), 1);
  ASSERT_EQ(lookup_row_count(), 5);  // Blue Green Pink Red Teal
  click_row(0, 1024);
  EXPECT_EQ(lookup_highlighted(), 0);
  WindowState s;
  ASSERT_FALSE(wimp_get_window_state(lookup_window(), &s));
  const int32_t h = lookup_row_height();
  clock_set_fixed_tick(1000);
  const int32_t over_row_2[5] = {s.visible[0] + 10, s.visible[3] - s.scroll_y - 2 * h - h / 2, 4, lookup_window(), -1};
  ASSERT_TRUE(lookup_pointer(over_row_2).ok());
  EXPECT_EQ(lookup_highlighted(), 2);
  const int32_t below[5] = {s.visible[0] + 10, s.visible[1] - 40, 4, 0, -1};
  ASSERT_TRUE(lookup_pointer(below).ok());
  EXPECT_EQ(lookup_highlighted(), 3);
  clock_advance_ms(30);
  ASSERT_TRUE(lookup_pointer(below).ok());
  EXPECT_EQ(lookup_highlighted(), 3) << "30 ms on: not yet";
  clock_advance_ms(20);
  ASSERT_TRUE(lookup_pointer(below).ok());
  EXPECT_EQ(lookup_highlighted(), 4);
  clock_advance_ms(50);
  ASSERT_TRUE(lookup_pointer(below).ok());
  EXPECT_EQ(lookup_highlighted(), 4) << "the last row stays";
  clock_use_host();
  const int32_t let_go[5] = {s.visible[0] + 10, s.visible[1] - 40, 0, 0, -1};
  ASSERT_TRUE(lookup_pointer(let_go).ok());
  EXPECT_FALSE(lookup_is_open());
  EXPECT_EQ(shown(), "Teal");
}

// A frame flagged to offer its choice as editing begins opens the list
// when the caret enters it; leaving it (the commit) closes the list.
TEST_F(LookupList, AFrameFlaggedAtOnceOpensItsListWhenTheCaretEnters) {
  colour()->flags |= kObjChoiceOnEdit;
  ASSERT_TRUE(texted_set_caret(w_, frame_of("Item")->frame, 0).ok());
  EXPECT_FALSE(lookup_is_open());
  ASSERT_TRUE(texted_set_caret(w_, colour()->frame, 0).ok());
  EXPECT_TRUE(lookup_is_open(colour()));
  int32_t start = 0, end = 0;
  texted_get_selection(colour()->frame, &start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 3) << "the whole text, for the list to follow";
  ASSERT_TRUE(texted_set_caret(w_, frame_of("Item")->frame, 0).ok());
  EXPECT_FALSE(lookup_is_open());
}

// In a search window the chosen row's text becomes the frame's pattern;
// the pointer over the list (no button held) highlights the row under it.
TEST_F(LookupList, InASearchWindowTheRowsTextIsWritten) {
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  colour()->flags |= kObjLookupList;
  ASSERT_EQ(shown(), "");
  ASSERT_TRUE(lookup_open(w_, colour()).ok());
  ASSERT_TRUE(lookup_is_open(colour()));
  WindowState s;
  ASSERT_FALSE(wimp_get_window_state(lookup_window(), &s));
  const int32_t h = lookup_row_height();
  const int32_t over_row_1[5] = {s.visible[0] + 10, s.visible[3] - s.scroll_y - h - h / 2, 0, lookup_window(), -1};
  ASSERT_TRUE(lookup_pointer(over_row_1).ok());
  EXPECT_EQ(lookup_highlighted(), 1);
  ASSERT_TRUE(lookup_select_row(0, true).ok());
  EXPECT_EQ(shown(), "Blue");
  EXPECT_FALSE(w_->view->editing) << "a pattern, not a value";
}

TEST_F(LookupList, ItClosesWithItsWindow) {
  ASSERT_EQ(menu_click(), 1);
  ASSERT_TRUE(lookup_is_open());
  ASSERT_TRUE(dbwin_close(w_, Err()).ok());
  w_ = nullptr;
  EXPECT_FALSE(lookup_is_open());
  EXPECT_EQ(lookup_window(), 0);
}

}  // namespace QB_FILE_NS
