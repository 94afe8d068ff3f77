// A database window at work on the stock database: the first record in the
// frames, a parse error kept for correcting, Escape, a Real re-shown in
// its format, a stored Integer that the Formula frame follows, and the
// stored value read back by the tool.  Pictures in winshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/caret.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "desktop/widgets/widevent.h"
#include "host/services/upcalls.h"
#include "platform/keyboard.h"
#include "platform/qt/application.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/model/layout_coords.h"
#include "layouts/drawing/layout_redraw.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/windows/window_values.h"
#include "render/graphics/desktop_services.h"
#include "render/images/sprite_dib.h"
#include "storage/cursors/cursor_states.h"
#include "stock_database.h"
#include "support/record_window_fixture.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

class RecordView : public RecordWindowTest {
 protected:
  void SetUp() override {
    start_desktop();
    path_ = make_stock_database("stock.qb1");
    open();
  }
  // File > Open: the program's document opens the file into its window,
  // on the first record.
  void open() { RecordWindowTest::open(path_); }
  void caret_into(const char* field) {
    LayoutObject* o = frame_of(field);
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(texted_set_caret(w_, o->frame, 0).ok());
  }
};

TEST_F(RecordView, OpeningShowsTheFirstRecordInTheFrames) {
  EXPECT_EQ(std::string(wimp_get_icon_text(w_->handle, 3)), "1");
  EXPECT_EQ(shown("Item"), "Lamp");
  EXPECT_EQ(shown("Qty"), "3");
  EXPECT_EQ(shown("Price"), "2.5");
  EXPECT_EQ(shown("Bought"), "1st Feb 2024");
  EXPECT_EQ(shown("Sold"), "No");
  EXPECT_EQ(shown("Total"), "7.5");
  EXPECT_EQ(shown("Colour"), "Red");
  picture("record_view.png");
  // The next record replaces every value.
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  EXPECT_EQ(shown("Item"), "Desk");
  EXPECT_EQ(shown("Total"), "120");
}

TEST_F(RecordView, EditingARecordEndToEnd) {
  // Letters in the Integer frame: the parse error is shown, the text and
  // the pending flag stay, and the caret does not move on.
  caret_into("Qty");
  key(kKeyCtrlA).ignore();
  type("abc");
  EXPECT_EQ(shown("Qty"), "abc");
  Err e = key(kKeyTab);
  ASSERT_TRUE(e.is_error());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("abc"), std::string::npos) << boxes_[0];
  EXPECT_EQ(shown("Qty"), "abc");
  EXPECT_TRUE(frame_of("Qty")->flags & kObjValuePending);
  EXPECT_EQ(texted_state().frame, frame_of("Qty")->frame);

  // Escape shows the record's value again.
  ASSERT_TRUE(key(kKeyEscape).ok());
  EXPECT_EQ(shown("Qty"), "3");
  EXPECT_FALSE(frame_of("Qty")->flags & kObjValuePending);

  // A Real typed as 1.50 is shown in the field's format once committed;
  // the Formula frame follows.
  caret_into("Price");
  key(kKeyCtrlA).ignore();
  type("1.50");
  ASSERT_TRUE(key(kKeyTab).ok());
  EXPECT_EQ(shown("Price"), "1.5");
  EXPECT_EQ(shown("Total"), "4.5");

  // 42 and Return: committed, the Formula frame follows, the caret moves
  // on; Return past the last frame stores the record.
  caret_into("Qty");
  key(kKeyCtrlA).ignore();
  type("42");
  ASSERT_TRUE(key(kKeyReturn).ok());
  EXPECT_EQ(shown("Qty"), "42");
  EXPECT_EQ(shown("Total"), "63");
  EXPECT_EQ(texted_state().frame, frame_of("Price")->frame);
  for (int i = 0; i < 4 && texted_state().frame; ++i) ASSERT_TRUE(key(kKeyReturn).ok());
  EXPECT_EQ(texted_state().frame, nullptr);
  EXPECT_EQ(w_->view->editing, 0);
  EXPECT_TRUE(boxes_.size() == 1u);
  picture("record_view_edited.png");

  // Reopened, the tool reads what was stored.
  ASSERT_TRUE(dbwin_close(w_, Err()).ok());
  w_ = nullptr;
  const ToolRun r = run_tool(std::string(QB_QBTOOL) + " records " + path_ + " Stock");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Lamp\t42\t1.5"), std::string::npos) << r.out;
  open();
  EXPECT_EQ(shown("Qty"), "42");
  EXPECT_EQ(shown("Total"), "63");
}

TEST_F(RecordView, MovingToAnotherRecordCommitsWhatWasTypedFirst) {
  caret_into("Qty");
  key(kKeyCtrlA).ignore();
  type("7");
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  EXPECT_EQ(shown("Item"), "Desk");
  ASSERT_TRUE(dbwin_refresh(w_, kMovePrevious).ok());
  EXPECT_EQ(shown("Qty"), "7") << "the typed value was stored with its record";
  // A value that does not parse keeps the window on its record.
  caret_into("Qty");
  key(kKeyCtrlA).ignore();
  type("x1");
  EXPECT_TRUE(dbwin_refresh(w_, kMoveNext).is_error());
  EXPECT_EQ(shown("Item"), "Lamp");
  EXPECT_EQ(shown("Qty"), "x1");
}

TEST_F(RecordView, LeavingAFrameStripsTrailingBlanksAndAnEmptiedFlaggedFrameGoes) {
  caret_into("Item");
  key(kKeyCtrlA).ignore();
  type("Lamp  ");
  ASSERT_TRUE(key(kKeyTab).ok());
  EXPECT_EQ(shown("Item"), "Lamp");
  // Flagged to go when emptied: the object goes and nothing is stored.
  LayoutObject* item = frame_of("Item");
  item->frame->edit_flags = kEditStripOnLeave;
  caret_into("Item");
  key(kKeyCtrlA).ignore();
  ASSERT_TRUE(key(kKeyDelete).ok());
  ASSERT_TRUE(key(kKeyTab).ok());
  int items = 0;
  for (LayoutObject* o = w_->view->first_chain->objects; o; o = o->next)
    if (o->field && std::strcmp(field_name(o->field), "Item") == 0) ++items;
  EXPECT_EQ(items, 0);
}

TEST_F(RecordView, ClicksOnABooleanFrameToggleAndEmptyIt) {
  LayoutObject* sold = frame_of("Sold");
  ASSERT_NE(sold, nullptr);
  frame_set_kind(sold->frame, kKindBoolean);
  struct Step {
    int buttons;
    const char* shown;
  };
  const Step steps[] = {{1024, "Yes"}, {1024, "No"}, {4, "Yes"}, {256, ""}, {256, "No"}};
  for (const Step& s : steps) {
    int claimed = 0;
    ASSERT_TRUE(texted_click(w_, sold->frame, s.buttons, 0, 0, 0, 0, &claimed).ok());
    EXPECT_EQ(claimed, 1);
    EXPECT_EQ(shown("Sold"), s.shown) << s.buttons;
    EXPECT_FALSE(sold->flags & kObjValuePending) << "committed at once";
  }
  // A Boolean frame of a field that cannot take input beeps.
  LayoutObject* total = frame_of("Total");
  frame_set_kind(total->frame, kKindBoolean);
  const int before = record_view_beeps();
  int claimed = 0;
  ASSERT_TRUE(texted_click(w_, total->frame, 1024, 0, 0, 0, 0, &claimed).ok());
  EXPECT_EQ(record_view_beeps(), before + 1);
}

TEST_F(RecordView, AFieldThatCannotTakeInputBeepsAndStoresNothing) {
  caret_into("Total");
  const int before = record_view_beeps();
  type("9");
  EXPECT_EQ(record_view_beeps(), before + 1);
  EXPECT_EQ(shown("Total"), "7.5");
  EXPECT_EQ(w_->view->editing, 0);
}

TEST_F(RecordView, AClickOnAFramePutsTheCaretThereAndTypingGoesIn) {
  picture("record_view_click.png");  // the window opened at its size
  LayoutObject* qty = frame_of("Qty");
  ASSERT_NE(qty, nullptr);
  int32_t screen[4] = {};
  ASSERT_TRUE(layout_box_to_screen(w_->view->first_chain, uint32_t(w_->handle), w_->scale, qty->box, screen).ok());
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
  type("0");
  EXPECT_EQ(shown("Qty"), "30");
  EXPECT_TRUE(qty->flags & kObjValuePending);
  // The caret's place, and a selection in the next frame, as people see them.
  caret_into("Price");
  key(kKeyCtrlA).ignore();
  picture("record_view_typing.png");
}

}  // namespace

namespace QB_FILE_NS {

// The window loses the caret for good: what was typed is committed; a
// value that does not parse keeps the caret in its frame with the error.
// Losing it within the window, or gaining it, commits nothing.
TEST_F(RecordView, LosingTheCaretCommitsAndAFailureKeepsItInTheFrame) {
  const auto caret_event = [this](int reason) {
    WimpEvent ev;
    ev.word[0] = reason;
    ev.word[1] = int32_t(w_->handle);
    int claimed = 0;
    return dbwin_window_events(&ev, w_, &claimed);
  };
  const auto caret_window = [] {
    int32_t caret[6] = {};
    EXPECT_TRUE(wimp_get_caret_position(caret).ok());
    return caret[0];
  };
  caret_into("Qty");
  key(kKeyCtrlA).ignore();
  type("7");
  LayoutObject* qty = frame_of("Qty");
  ASSERT_NE(qty, nullptr);
  ASSERT_TRUE(qty->flags & kObjValuePending);
  ASSERT_EQ(caret_window(), int32_t(w_->handle));
  // Still in the window: nothing happens.
  EXPECT_TRUE(caret_event(wimp::kLoseCaret).ok());
  EXPECT_TRUE(qty->flags & kObjValuePending);
  // Gone elsewhere: committed.
  ASSERT_TRUE(wimp_set_caret_position(-1, -1, 0, 0, 0, 0).ok());
  EXPECT_TRUE(caret_event(wimp::kLoseCaret).ok());
  EXPECT_FALSE(qty->flags & kObjValuePending);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMovePrevious).ok());
  EXPECT_EQ(shown("Qty"), "7");

  caret_into("Qty");
  key(kKeyCtrlA).ignore();
  type("x1");
  ASSERT_TRUE(wimp_set_caret_position(-1, -1, 0, 0, 0, 0).ok());
  EXPECT_TRUE(caret_event(wimp::kLoseCaret).is_error());
  EXPECT_EQ(texted_state().frame, frame_of("Qty")->frame);
  EXPECT_EQ(caret_window(), int32_t(w_->handle)) << "the caret is shown in the frame again";
  EXPECT_EQ(shown("Qty"), "x1");
  // Gaining it back with nothing selected puts it where the editor had it.
  int32_t start = 0, end = 0;
  texted_get_selection(frame_of("Qty")->frame, &start, &end);
  EXPECT_TRUE(caret_event(wimp::kGainCaret).ok());
  EXPECT_EQ(caret_window(), int32_t(w_->handle));
}

// Tab past the last field of a record: nothing changed, the caret goes
// round to the first field; an edit is stored and the caret lets go; a new
// record is stored and followed by a new copy of it, typed into from its
// first field.  Return does the same.
TEST_F(RecordView, TabPastTheLastFieldStoresAnEditAndFollowsANewRecordWithACopy) {
  LayoutObject* first = texted_first_input(w_);
  ASSERT_NE(first, nullptr);
  LayoutObject* last = first;
  for (LayoutObject* o = first; o; o = texted_next_input(w_, o, false)) last = o;
  ASSERT_NE(last, first);
  int32_t records = count();
  for (const int k : {int(kKeyTab), int(kKeyReturn)}) {
    SCOPED_TRACE(k);
    const bool tab = k == kKeyTab;
    // Nothing changed: round to the first field, nothing stored.
    ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
    ASSERT_TRUE(texted_set_caret(w_, last->frame, 0).ok());
    ASSERT_TRUE(key(k).ok());
    EXPECT_EQ(texted_state().frame, first->frame);
    EXPECT_EQ(count(), records);

    // An edit: stored, the caret gone.
    caret_into("Qty");
    key(kKeyCtrlA).ignore();
    type(tab ? "11" : "12");
    ASSERT_TRUE(texted_set_caret(w_, last->frame, 0).ok());
    ASSERT_TRUE(key(k).ok());
    EXPECT_EQ(texted_state().frame, nullptr);
    EXPECT_EQ(w_->view->editing, 0);
    ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
    ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
    EXPECT_EQ(shown("Qty"), tab ? "11" : "12") << "stored with its record";

    // A new record: stored, then a copy of it to type into.
    ASSERT_TRUE(dbwin_add_record(w_, 0).ok());
    caret_into("Item");
    type(tab ? "Chair" : "Stool");
    ASSERT_TRUE(texted_set_caret(w_, last->frame, 0).ok());
    ASSERT_TRUE(key(k).ok());
    ++records;
    EXPECT_EQ(count(), records) << "the new record was stored";
    EXPECT_NE(w_->view->new_record, 0) << "a further new record follows";
    EXPECT_EQ(std::string(wimp_get_icon_text(w_->handle, 3)), "New");
    EXPECT_EQ(shown("Item"), tab ? "Chair" : "Stool") << "copied from the stored one";
    EXPECT_EQ(texted_state().frame, first->frame);
    // Left untouched, the copy goes without a word.
    ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
    EXPECT_EQ(count(), records);
  }
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  ASSERT_TRUE(dbwin_close(w_, Err()).ok());
  w_ = nullptr;
  const ToolRun r = run_tool(std::string(QB_QBTOOL) + " records " + path_ + " Stock");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Chair"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Stool"), std::string::npos) << r.out;
}

int g_redraws[2] = {};
DocumentWindow* g_counted[2] = {};

// Counts the redraw passes of two windows and leaves them to their own
// handlers.
Err count_redraws(WimpEvent* event, void* handle, int*) {
  if (event->reason() == wimp::kRedrawWindow)
    for (int i = 0; i < 2; ++i)
      if (handle == g_counted[i]) ++g_redraws[i];
  return Err();
}

// Moving to another record changes every frame and the status icons; the
// window, and a second window on the same layout, are each repainted once
// for the move, not once for each frame; and the gadgets' sprites are
// converted for the first paint only.
TEST_F(RecordView, AMoveRepaintsEachWindowOnTheLayoutOnce) {
  DocumentWindow* second = nullptr;
  ASSERT_TRUE(dbwin_open_file(-1, path_.c_str(), nullptr, true, &second).ok());
  ASSERT_TRUE(dbwin_refresh(second, kMoveFirst).ok());
  ASSERT_EQ(second->view->first_chain, w_->view->first_chain) << "the windows share the layout";
  ASSERT_TRUE(dbwin_open_with_panes(w_, asked_, false).ok());
  const int32_t beside[4] = {1400, 100, 2600, 900};
  ASSERT_TRUE(dbwin_open_with_panes(second, beside, false).ok());
  run_events();
  g_counted[0] = w_, g_counted[1] = second;
  g_redraws[0] = g_redraws[1] = 0;
  ASSERT_TRUE(wind_register_event_handler(w_->handle, nullptr, nullptr, count_redraws, w_).ok());
  ASSERT_TRUE(wind_register_event_handler(second->handle, nullptr, nullptr, count_redraws, second).ok());
  const uint64_t conversions = sprite_dib_conversions();
  const std::pair<int32_t, const char*> moves[] = {{4, "Desk"}, {2, "Lamp"}, {4, "Desk"}};
  for (const auto& [icon, expected] : moves) {
    g_redraws[0] = g_redraws[1] = 0;
    ASSERT_TRUE(click_icon(icon).ok());
    EXPECT_EQ(shown("Item"), expected);
    EXPECT_EQ(g_redraws[0], 1) << expected;
    EXPECT_EQ(g_redraws[1], 0) << expected << ": the second window's record is as it was";
    run_events();
  }
  EXPECT_EQ(sprite_dib_conversions(), conversions) << "the slider's sprites are kept converted";
  ASSERT_TRUE(wind_deregister_event_handler(w_->handle, count_redraws, w_).ok());
  ASSERT_TRUE(wind_deregister_event_handler(second->handle, count_redraws, second).ok());
  ASSERT_TRUE(dbwin_close(second, Err()).ok());
}

// A second record window on the same file and layout, open beside w_ at
// the same size, on its first record and drawn.
class TwoRecordWindows : public RecordView {
 protected:
  void SetUp() override {
    RecordView::SetUp();
    ASSERT_TRUE(dbwin_open_file(-1, path_.c_str(), nullptr, true, &second_).ok());
    ASSERT_TRUE(dbwin_refresh(second_, kMoveFirst).ok());
    ASSERT_EQ(second_->view->first_chain, w_->view->first_chain) << "the windows share the layout";
    ASSERT_TRUE(dbwin_open_with_panes(w_, asked_, false).ok());
    ASSERT_TRUE(dbwin_open_with_panes(second_, beside_, false).ok());
    run_events();
  }
  // A click on an icon of the second window.
  Err click_second(int32_t icon) {
    WimpEvent ev;
    ev.word[0] = wimp::kMouseClick;
    ev.word[3] = 4;
    ev.word[4] = int32_t(second_->handle);
    ev.word[5] = icon;
    int claimed = 0;
    return dbwin_window_events(&ev, second_, &claimed);
  }
  // What the user sees of a window now: every window drawn again first.
  QImage seen(DocumentWindow* w, const char* leaf) {
    EXPECT_TRUE(dbwin_force_redraw(w).ok());
    run_events();
    return window_picture(w->handle, leaf);
  }
  // The two windows side by side, as one picture in winshots/.
  void side_by_side(const QImage& left, const QImage& right, const char* leaf) {
    QImage both(left.width() + 8 + right.width(), std::max(left.height(), right.height()), QImage::Format_RGB32);
    both.fill(Qt::darkGray);
    QPainter p(&both);
    p.drawImage(0, 0, left);
    p.drawImage(left.width() + 8, 0, right);
    p.end();
    EXPECT_TRUE(both.save((std::string(QB_WINSHOTS) + "/" + leaf).c_str()));
  }
  // Pixels that differ between two pictures of the same size (all of them
  // when the sizes differ).
  static int64_t differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return int64_t(a.width()) * a.height() + 1;
    int64_t n = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return n;
  }
  // At most this many pixels may differ between two pictures of the same
  // record (the caret's bar, the title's highlight).
  static constexpr int64_t kSameRecordPixels = 400;

  DocumentWindow* second_ = nullptr;
  const int32_t beside_[4] = {1400, 100, 2500, 900};
};

// Two record windows on one file share the layout's frames: each paints
// its own record.  w_ moves on to Desk; the second, still on Lamp, paints
// Lamp (its picture is the one it had before w_ moved) and says "1"; w_'s
// frames still hold Desk afterwards.
TEST_F(TwoRecordWindows, EachWindowOnTheLayoutPaintsItsOwnRecord) {
  asked_[2] = asked_[0] + (beside_[2] - beside_[0]);
  ASSERT_TRUE(dbwin_open_with_panes(w_, asked_, false).ok());
  const QImage lamp = seen(second_, "two_windows_second_lamp.png");
  ASSERT_TRUE(click_icon(4).ok());
  run_events();
  const QImage second_after = seen(second_, "two_windows_second_after.png");
  const QImage first_after = seen(w_, "two_windows_first_desk.png");
  EXPECT_STREQ(wimp_get_icon_text(second_->handle, 3), "1");
  EXPECT_STREQ(wimp_get_icon_text(w_->handle, 3), "2");
  EXPECT_LE(differing(second_after, lamp), kSameRecordPixels) << "the second window paints its own record";
  EXPECT_GT(differing(first_after, lamp), kSameRecordPixels) << "the first shows another record";
  EXPECT_EQ(record_view_frames_holder(w_->view->first_chain), w_);
  EXPECT_EQ(shown("Item"), "Desk") << "the frames hold the first window's record again";
  side_by_side(first_after, second_after, "two_windows_own_records.png");
  // Work in the second window: its record comes into the frames, and
  // back again for the first.
  ASSERT_TRUE(record_view_take_frames(second_).ok());
  EXPECT_EQ(shown("Item"), "Lamp");
  ASSERT_TRUE(record_view_take_frames(w_).ok());
  EXPECT_EQ(shown("Item"), "Desk");
  // The second moves too: each window goes on painting its own.
  ASSERT_TRUE(click_second(5).ok());
  EXPECT_EQ(shown("Item"), "Desk");
  EXPECT_GT(differing(seen(second_, "two_windows_second_last.png"), lamp), kSameRecordPixels);
  EXPECT_STREQ(wimp_get_icon_text(second_->handle, 3), "2");
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// Typing pending in one window is never touched by the other: a repaint of
// the second window, and a move there, leave the typed text, its pending
// mark and the caret alone; working in the second window commits it into
// the first window's record (still that window's edit), which its next
// move stores.  A value that does not parse keeps the frames, and the
// caret, in the first window.
TEST_F(TwoRecordWindows, TypingInOneWindowSurvivesARepaintAndAMoveInTheOther) {
  caret_into("Qty");
  key(kKeyCtrlA).ignore();
  type("77");
  LayoutObject* qty = frame_of("Qty");
  ASSERT_TRUE(qty->flags & kObjValuePending);
  const QImage first_typing = seen(w_, "two_windows_typing_first.png");
  const QImage second_lamp = seen(second_, "two_windows_typing_second.png");
  EXPECT_EQ(shown("Qty"), "77");
  EXPECT_TRUE(qty->flags & kObjValuePending);
  EXPECT_EQ(texted_state().frame, qty->frame);
  EXPECT_EQ(texted_state().window, w_);
  ASSERT_TRUE(click_second(4).ok());
  run_events();
  const QImage second_desk = seen(second_, "two_windows_typing_second_desk.png");
  EXPECT_GT(differing(second_desk, second_lamp), kSameRecordPixels) << "the second window moved on";
  EXPECT_EQ(shown("Qty"), "77");
  EXPECT_EQ(shown("Item"), "Lamp");
  EXPECT_TRUE(qty->flags & kObjValuePending);
  EXPECT_EQ(texted_state().frame, qty->frame);
  type("8");
  EXPECT_EQ(shown("Qty"), "778") << "typing goes on where it was";
  side_by_side(seen(w_, "two_windows_typing_first_after.png"), second_desk, "two_windows_typing.png");
  EXPECT_GT(differing(first_typing, second_lamp), 0);

  // A value that does not parse: the second window cannot take the frames.
  type("x");
  EXPECT_TRUE(record_view_take_frames(second_).is_error());
  EXPECT_EQ(record_view_frames_holder(w_->view->first_chain), w_);
  EXPECT_EQ(shown("Qty"), "778x");
  EXPECT_EQ(texted_state().frame, qty->frame);
  ASSERT_TRUE(key(kKeyBackspace).ok());

  // Working in the second window commits the first's typing into its record.
  ASSERT_TRUE(record_view_take_frames(second_).ok());
  EXPECT_EQ(shown("Item"), "Desk");
  EXPECT_EQ(texted_state().frame, nullptr);
  EXPECT_EQ(w_->view->editing, 1) << "still the first window's edit";
  ASSERT_TRUE(record_view_take_frames(w_).ok());
  EXPECT_EQ(shown("Item"), "Lamp");
  EXPECT_EQ(shown("Qty"), "778");
  EXPECT_FALSE(qty->flags & kObjValuePending);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  ASSERT_TRUE(dbwin_close(second_, Err()).ok());
  ASSERT_TRUE(dbwin_close(w_, Err()).ok());
  w_ = nullptr;
  const ToolRun r = run_tool(std::string(QB_QBTOOL) + " records " + path_ + " Stock");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Lamp\t778"), std::string::npos) << r.out;
}

// Paints of each window, counted by the layouts' values painter (every
// redraw and update pass of a layout goes through it).
int g_paints[2] = {};
Err count_paints(WindowRecord* chain, uint32_t window, Err (*paint)(void*), void* context) {
  for (int i = 0; i < 2; ++i)
    if (g_counted[i] && uint32_t(g_counted[i]->handle) == window) ++g_paints[i];
  return record_view_paint_values(chain, window, paint, context);
}

// A move in one window repaints the other window on the layout only when
// what that one shows changed: not for a move, nor for typing; its own
// record changed or deleted elsewhere, or the layout changed, does.
TEST_F(TwoRecordWindows, AnotherWindowIsRepaintedOnlyWhenWhatItShowsChanged) {
  g_counted[0] = w_, g_counted[1] = second_;
  layout_set_window_values_painter(count_paints);
  struct Restore {
    ~Restore() {
      layout_set_window_values_painter(record_view_paint_values);
      g_counted[0] = g_counted[1] = nullptr;
    }
  } restore;
  // What is waiting to be painted is painted, as the screen would be.
  const auto flush = [&] {
    run_events();
    const std::string shot = std::string(QB_TEST_TMP) + "/repaint_count.png";
    for (DocumentWindow* w : {w_, second_}) EXPECT_TRUE(window_host(w->handle)->save_image(shot.c_str()));
  };
  flush();
  const auto step = [&](const char* what, const std::function<void()>& act, bool second_paints) {
    SCOPED_TRACE(what);
    g_paints[0] = g_paints[1] = 0;
    act();
    flush();
    if (second_paints) EXPECT_GE(g_paints[1], 1);
    else EXPECT_EQ(g_paints[1], 0);
  };
  // Moves and typing in the first window.
  step("next", [&] { ASSERT_TRUE(click_icon(4).ok()); }, false);
  EXPECT_GE(g_paints[0], 1) << "the window that moved is repainted";
  step("typing", [&] {
    caret_into("Colour");
    type("ish");
  }, false);
  EXPECT_GE(g_paints[0], 1);
  step("a move storing another record", [&] { ASSERT_TRUE(click_icon(1).ok()); }, false);
  // The first window stores a change to the record the second shows.
  step("its record changed", [&] {
    caret_into("Qty");
    key(kKeyCtrlA).ignore();
    type("42");
    ASSERT_TRUE(click_icon(4).ok());
  }, true);
  ASSERT_TRUE(record_view_take_frames(second_).ok());
  EXPECT_EQ(shown("Qty"), "42") << "the second window shows the stored change";
  ASSERT_TRUE(record_view_take_frames(w_).ok());
  // The layout changes: every window on it.
  step("the layout changed", [&] {
    LayoutObject* item = frame_of("Item");
    ASSERT_TRUE(layout_redraw_object_box(w_->view->first_chain, 0xFFFFFFFFu, item->box, kLimitFull).ok());
  }, true);
  // The record the second window shows is deleted in the first.
  step("its record deleted", [&] {
    ASSERT_TRUE(click_icon(1).ok());
    answers_ = {0};  // yes
    ASSERT_TRUE(dbwin_delete_record(w_).ok());
  }, true);
  EXPECT_EQ(count(), 1);
  EXPECT_STREQ(wimp_get_icon_text(second_->handle, 3), "1");
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

}  // namespace
