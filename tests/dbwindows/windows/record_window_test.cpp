// Record windows at work on a database made by the engine (five people):
// the navigation icons with Select and Adjust, the record number typed,
// page and arrow keys, the slider, adding, storing with and without the
// question, deleting; and a picture of the window after moving, in
// winshots/record_window.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_frames.h"
#include "dbwindows/records/record_list.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/records/record_status.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/widgets/widevent.h"
#include "desktop/core/window.h"
#include "host/services/upcalls.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "platform/fault_fs.h"
#include "platform/keyboard.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/cursor_support.h"
#include "support/form_database.h"
#include "support/record_window_fixture.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

bool g_prompt = false;

// People: Name (Text), Age (Integer), Born (Date), Member (Boolean), Photo
// (Graphic, empty) and Next (Formula, Age + 1), with five records and one
// form layout.
std::string make_people(const char* leaf, size_t people = 5) {
  const std::vector<std::vector<const char*>> rows = {{"Ann", "31", "01.02.1995", "Yes"},
                                                      {"Bob", "42", "03.04.1984", "No"},
                                                      {"Cat", "27", "05.06.1999", "Yes"},
                                                      {"Dan", "55", "07.08.1971", "No"},
                                                      {"Eve", "19", "09.10.2007", "Yes"}};
  FormDatabase d;
  d.path = std::string(QB_TEST_TMP) + "/" + leaf;
  d.fields = {{kTypeText, "Name"},       {kTypeInteger, "Age"},    {kTypeDate, "Born"},
              {kTypeBoolean, "Member"}, {kTypeGraphic, "Photo"}, {kTypeFormula, "Next"}};
  d.rows.assign(rows.begin(), rows.begin() + long(people));
  d.prepare = [](FieldDesc* f) {
    if (field_type(f) == kTypeFormula) {
      EXPECT_FALSE(flex_set_string(&f->expression, "'Age' + 1"));
    }
  };
  return write_form_database(d);
}

class RecordWindow : public RecordWindowTest {
 protected:
  void SetUp() override {
    start_desktop();
    g_prompt = false;
    record_choices().prompt_record = [] { return g_prompt; };
    open(make_people("Records.qb1"));
    ASSERT_EQ(w_->view_kind, 1);
  }
  void TearDown() override {
    close_windows();
    record_choices() = RecordChoices();
  }
  Err click(int icon, int buttons = 4) { return click_icon(icon, buttons); }
  Err type_number(const char* text) {
    EXPECT_TRUE(window_set_icon_text(w_->handle, 3, text).ok());
    return key(13);
  }
  std::string icon_text(int icon) const {
    const char* t = wimp_get_icon_text(w_->handle, icon);
    return t ? t : "";
  }
  bool shaded(int icon) const {
    uint8_t block[32];
    EXPECT_TRUE(wimp_get_icon_state(w_->handle, icon, block).ok());
    return (get_le32(block + 16) & (1u << 22)) != 0;
  }
  RecordCursor* cursor() const { return static_cast<RecordCursor*>(w_->view->cursor); }
  TableDesc* table() const { return cursor_table(cursor()); }
  FieldDesc* field(int i) const {
    static const char* const names[] = {"Name", "Age", "Born", "Member", "Photo", "Next"};
    for (FieldDesc* f = field_first(table()); f; f = field_next(f))
      if (std::strcmp(field_name(f), names[i]) == 0) return f;
    ADD_FAILURE() << names[i];
    return nullptr;
  }
  std::string name_shown() const { return cursortest::shown(cursor(), field(0)); }
  // Types into a field of the window's record as the record views do.
  void type_into(int i, const char* text) {
    Err e = dbwin_start_editing(w_);
    ASSERT_TRUE(e.ok()) << e.text();
    e = cursortest::set_field(cursor(), field(i), text);
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_TRUE(dbwin_edit_changed(w_).ok());
  }

  // Gives the window's layout a label and a bordered frame for each field,
  // one line each, 44 OS units apart.
  // A labelled frame for each of the first `count` fields (Photo's shows
  // pictures).
  void add_field_frames(int count = 4) {
    WindowRecord* chain = w_->view->first_chain;
    ASSERT_NE(chain, nullptr);
    static const char* const labels[] = {"Name", "Age", "Born", "Member", "Photo", "Next"};
    for (int i = 0; i < count && i < 6; ++i) {
      const int32_t top = -(12 + 44 * i) * 400;
      for (int part = 0; part < 2; ++part) {
        LayoutObject* o = nullptr;
        ASSERT_TRUE(layout_object_alloc(&o, chain).ok());
        TextStyle s;
        ASSERT_TRUE(textstyle_copy(&s, nullptr).ok());
        s.border.border = part ? kBorderThin : kBorderNone;
        s.paper_colour = part ? 0xFFFFFF00 : 0xFFFFFFFF;
        if (part && i == 4) s.kind = kKindPicture;
        const int32_t box[4] = {(part ? 140 : 16) * 400, top - 36 * 400, (part ? 460 : 130) * 400, top};
        const char* text = part ? "" : labels[i];
        ASSERT_TRUE(frame_new(&o->frame, o, &s, box, 0xFFF, text, long(std::strlen(text))).ok());
        ASSERT_TRUE(textstyle_release(&s).ok());
        std::copy(box, box + 4, o->box);
        if (part) o->field = field(i);
        layout_object_compute_extent(o);
        o->next = chain->objects;
        chain->objects = o;
      }
    }
  }
  // Runs the redraws asked for (the window stays where it is).
  void settle() override { run_events(); }
  std::string frame_text(int i) const {
    for (LayoutObject* o = w_->view->first_chain->objects; o; o = o->next)
      if (o->field == field(i)) return o->frame->text;
    return "?";
  }
};

TEST_F(RecordWindow, TheNavigationIconsMoveWithSelectAndAdjustTheOtherWay) {
  EXPECT_EQ(icon_text(3), "1");
  EXPECT_EQ(icon_text(7), "5");
  EXPECT_EQ(name_shown(), "Ann");
  struct Step {
    int icon, buttons;
    const char* shown;
  };
  const Step steps[] = {
      {4, 4, "2"}, {4, 4, "3"}, {2, 4, "2"}, {5, 4, "5"}, {4, 4, "5"},  // next on the last stays
      {2, 1, "5"},                                                        // Adjust previous: next
      {1, 1, "5"}, {5, 1, "1"},                                           // Adjust first: last; last: first
      {2, 4, "1"},                                                        // previous on the first stays
      {4, 1, "1"}, {1, 4, "1"}, {2, 1, "2"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.icon) + "/" + std::to_string(s.buttons));
    Err e = click(s.icon, s.buttons);
    ASSERT_TRUE(e.ok()) << e.text();
    EXPECT_EQ(icon_text(3), s.shown);
  }
  EXPECT_EQ(name_shown(), "Bob");
}

TEST_F(RecordWindow, ItsPositionFollowsARecordDeletedElsewhere) {
  ASSERT_TRUE(dbwin_refresh(w_, 1).ok());
  ASSERT_EQ(name_shown(), "Bob");
  // Another cursor on the table (another window's) deletes Ann, before Bob.
  RecordCursor* other = nullptr;
  ASSERT_TRUE(cursor_open_on_table(table(), nullptr, kLockNone, table_cursor_kind(table()), &other).ok());
  int32_t at = 0, count = 0;
  ASSERT_TRUE(cursor_locate(other, &at, &count, nullptr).ok());
  ASSERT_TRUE(cursor_change_state(other, kStatePrepareDelete).ok());
  ASSERT_TRUE(cursor_delete(other, kCursorByState | kCursorBracket).ok());
  ASSERT_TRUE(cursor_change_state(other, kStateReading).ok());
  ASSERT_TRUE(cursor_close(other, Err()).ok());
  ASSERT_TRUE(dbwin_cursor_position(cursor(), &at, &count).ok());
  EXPECT_EQ(at, 0);
  EXPECT_EQ(count, 4);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveCurrent).ok());
  EXPECT_EQ(name_shown(), "Bob");
  EXPECT_EQ(icon_text(3), "1");
  EXPECT_EQ(icon_text(7), "4");
}

TEST_F(RecordWindow, TheTypedRecordNumberMovesOrLeavesTheWindowWhereItIs) {
  const std::pair<const char*, const char*> cases[] = {
      {"3", "3"},   {"0", "3"},   {"-2", "3"}, {"x", "3"}, {"2x", "3"}, {"", "3"}, {"99", "5"}, {"1", "1"},
      {"99999999999999", "5"}, {"nan", "5"}, {"abc", "5"}, {"-99999999999999", "5"}, {" 2 ", "2"},
      {"2147483648", "5"}, {"inf", "5"}};
  // The icon itself lets only digits through; what reaches the reading
  // may still be anything.
  for (const auto& [typed, shown] : cases) {
    SCOPED_TRACE(typed);
    Err e = dbwin_goto_typed(w_, typed);
    ASSERT_TRUE(e.ok()) << e.text();
    EXPECT_EQ(icon_text(3), shown);
  }
  ASSERT_TRUE(type_number("3").ok());
  EXPECT_EQ(name_shown(), "Cat");
  ASSERT_TRUE(type_number("0").ok());
  EXPECT_EQ(icon_text(3), "3");
  // Showing the current record again leaves it where it is.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(dbwin_refresh(w_, kMoveCurrent).ok());
  EXPECT_EQ(icon_text(3), "3");
  EXPECT_EQ(name_shown(), "Cat");
  ASSERT_TRUE(type_number("x").ok());  // filtered to nothing: restored
  EXPECT_EQ(icon_text(3), "3");
}

TEST_F(RecordWindow, PageAndArrowKeysStayWithinTheRecords) {
  ASSERT_TRUE(type_number("5").ok());
  ASSERT_TRUE(key(0x18E).ok());  // Down on the last stays
  EXPECT_EQ(icon_text(3), "5");
  ASSERT_TRUE(key(0x19F).ok());  // Page Up from record 4 goes to 0
  EXPECT_EQ(icon_text(3), "1");
  ASSERT_TRUE(key(0x18F).ok());  // Up on the first stays
  EXPECT_EQ(icon_text(3), "1");
  ASSERT_TRUE(key(0x19E).ok());  // Page Down past the end goes to the last
  EXPECT_EQ(icon_text(3), "5");
  ASSERT_TRUE(key(0x18F).ok());
  EXPECT_EQ(icon_text(3), "4");
}

TEST_F(RecordWindow, TheSliderShowsAndTakesPositions) {
  ASSERT_NE(w_->record_slider.window, 0);
  int32_t value = 0, range = 0;
  vslider_get(&w_->record_slider, &value, &range);
  EXPECT_EQ(range, 4);
  EXPECT_EQ(value, 4);  // the first record at the top
  ASSERT_TRUE(click(4).ok());
  vslider_get(&w_->record_slider, &value, &range);
  EXPECT_EQ(value, 3);
  // Moved by the user: value v of range r is record r - v.
  ASSERT_TRUE(vslider_set(&w_->record_slider, 0, 4, 0).ok());
  EXPECT_EQ(icon_text(3), "5");
  ASSERT_TRUE(vslider_set(&w_->record_slider, 3, 4, 0).ok());
  EXPECT_EQ(icon_text(3), "2");
  ASSERT_TRUE(dbwin_record_slider_moved(w_, -1, 4, 0).ok());
  EXPECT_EQ(icon_text(3), "2");
}

TEST_F(RecordWindow, TheStatusShowsNewNothingOrTheNumberAndWritesOnlyChanges) {
  struct Case {
    int32_t record, count;
    const char* number;
    const char* count_text;
  };
  const Case cases[] = {{kPositionNew, 5, "New", "5"}, {kPositionNone, 5, "", "5"}, {-2, -2, "", ""},
                        {0, 1, "1", "1"}, {3, 5, "4", "5"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(dbwin_show_record_position(w_, c.record, c.count, 0).ok());
    EXPECT_EQ(icon_text(3), c.number);
    EXPECT_EQ(icon_text(7), c.count_text);
  }
  // Unchanged values are not written again.
  ASSERT_TRUE(window_set_icon_text(w_->handle, 3, "77").ok());
  ASSERT_TRUE(dbwin_show_record_position(w_, 3, 5, 0).ok());
  EXPECT_EQ(icon_text(3), "77");
  // One record: the slider at its end.
  ASSERT_TRUE(dbwin_show_record_position(w_, 0, 1, 0).ok());
  int32_t value = 0, range = 0;
  vslider_get(&w_->record_slider, &value, &range);
  EXPECT_EQ(range, 0);
  EXPECT_EQ(icon_text(10), "Unsorted");
  EXPECT_EQ(icon_text(14), "Subset");
  EXPECT_TRUE(shaded(14));
  EXPECT_FALSE(shaded(11));
  w_->view->read_only = 1;
  ASSERT_TRUE(dbwin_record_icons_shade(w_).ok());
  EXPECT_TRUE(shaded(11));
  EXPECT_TRUE(shaded(12));
}

TEST_F(RecordWindow, SliderValuesAndZoomSteps) {
  const int32_t slider[][4] = {{4, 4, 5, 0}, {0, 4, 5, 4}, {9, 4, 5, 0}, {-3, 4, 5, 4}, {1, 0, 1, 0}, {0, 0, 0, 0}};
  for (const auto& s : slider) EXPECT_EQ(dbwin_slider_record(s[0], s[1], s[2]), s[3]) << s[0] << " of " << s[1];
  const int32_t zoom[][3] = {{110, 1, 120}, {110, -1, 100}, {200, 1, 200}, {100, 1, 120}, {100, -1, 75},
                             {25, -1, 25},  {300, -1, 200}, {120, 2, 200}, {30, 1, 50}};
  for (const auto& z : zoom) EXPECT_EQ(dbwin_zoom_stepped(z[0], z[1]), z[2]) << z[0] << " by " << z[1];
}

TEST_F(RecordWindow, TheWindowZoomsInStepsNamedInItsTitle) {
  w_->zoom = 110;
  ASSERT_TRUE(dbwin_zoom_step(w_, 1).ok());
  EXPECT_EQ(w_->zoom, 120);
  EXPECT_NE(std::string(w_->title).find("at 120%"), std::string::npos) << w_->title;
  ASSERT_TRUE(dbwin_zoom_step(w_, -1).ok());
  EXPECT_EQ(w_->zoom, 100);
  EXPECT_DOUBLE_EQ(w_->scale, 0.0025);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(dbwin_zoom_step(w_, 1).ok());
  EXPECT_EQ(w_->zoom, 200);
  EXPECT_NE(std::string(w_->title).find("at 200%"), std::string::npos) << w_->title;
}

TEST_F(RecordWindow, AddingShowsNewAndAnUntouchedNewRecordIsDropped) {
  ASSERT_TRUE(click(4).ok());
  ASSERT_TRUE(click(11).ok());  // Select: a copy of Bob
  EXPECT_EQ(icon_text(3), "New");
  EXPECT_EQ(name_shown(), "Bob");
  ASSERT_TRUE(click(4).ok());
  EXPECT_EQ(icon_text(7), "5");
  EXPECT_TRUE(questions_.empty());
  // Adjust: an empty record, typed into, is stored when moving away.
  ASSERT_TRUE(click(11, 1).ok());
  EXPECT_EQ(icon_text(3), "New");
  EXPECT_EQ(name_shown(), "");
  type_into(0, "Fay");
  ASSERT_TRUE(click(1).ok());
  EXPECT_EQ(icon_text(7), "6");
  EXPECT_EQ(cursor()->state, kStateReading);
  EXPECT_TRUE(questions_.empty()) << "never asked for a new record";
  ASSERT_TRUE(type_number("6").ok());
  EXPECT_EQ(name_shown(), "Fay");
}

TEST_F(RecordWindow, SaveCardIsAskedOnlyWithTheChoiceOn) {
  // Off: an edit is stored without a question.
  type_into(0, "Abe");
  ASSERT_TRUE(click(4).ok());
  EXPECT_TRUE(questions_.empty());
  ASSERT_TRUE(click(1).ok());
  EXPECT_EQ(name_shown(), "Abe");
  g_prompt = true;
  // Cancel: the window stays, still editing.
  type_into(0, "Ada");
  answers_ = {2};
  Err e = click(4);
  EXPECT_TRUE(e.is_status() && e.status_code() == 1);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], "Do you want to save your edited record?");
  EXPECT_EQ(icon_text(3), "1");
  EXPECT_EQ(w_->view->editing, 1);
  // Drop: the record keeps its stored value.
  answers_ = {1};
  ASSERT_TRUE(click(4).ok());
  EXPECT_EQ(icon_text(3), "2");
  ASSERT_TRUE(click(1).ok());
  EXPECT_EQ(name_shown(), "Abe");
  // Store.
  type_into(0, "Ava");
  answers_ = {0};
  ASSERT_TRUE(click(4).ok());
  ASSERT_TRUE(click(1).ok());
  EXPECT_EQ(name_shown(), "Ava");
  EXPECT_EQ(questions_.size(), 3u);
}

TEST_F(RecordWindow, AChangeStoredInOneWindowShowsInASecond) {
  DocumentWindow* second = nullptr;
  Err e = dbwin_open_file(-1, path_.c_str(), nullptr, true, &second);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_refresh(second, kMoveFirst).ok());
  auto shown_in = [](DocumentWindow* w, int icon) { return std::string(wimp_get_icon_text(w->handle, icon)); };
  auto name_in = [&](DocumentWindow* w) {
    return cursortest::shown(static_cast<RecordCursor*>(w->view->cursor), field(0));
  };
  type_into(0, "Amy");
  ASSERT_TRUE(click(4).ok());
  EXPECT_EQ(name_in(second), "Amy");
  ASSERT_TRUE(click(11, 1).ok());
  type_into(0, "Hal");
  ASSERT_TRUE(click(1).ok());
  EXPECT_EQ(shown_in(second, 7), "6");
  answers_ = {0};
  ASSERT_TRUE(click(12).ok());  // Amy goes
  EXPECT_EQ(shown_in(second, 7), "5");
  EXPECT_EQ(name_in(second), "Bob");
}

// A record added and stored in one window: every other browse window on
// the file (a record, a list) takes the new count; the sort and search
// windows keep what they show.
TEST_F(RecordWindow, AStoreShowsInTheOtherBrowseWindowsAndLeavesQueryWindows) {
  struct Case {
    int32_t kind;
    bool follows;
  };
  const Case cases[] = {{1, true}, {2, true}, {4, false}, {5, false}};
  std::vector<std::pair<DocumentWindow*, std::string>> others;
  for (const Case& c : cases) {
    DocumentWindow* o = nullptr;
    Err e = dbwin_open_file(-1, path_.c_str(), nullptr, true, &o);
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_TRUE(dbwin_refresh(o, kMoveFirst).ok());
    if (c.kind != 1) {
      e = dbwin_switch_show(o, c.kind);
      ASSERT_TRUE(e.ok()) << c.kind << ": " << e.text();
    }
    ASSERT_EQ(o->view_kind, c.kind);
    others.emplace_back(o, o->record_count);
  }
  ASSERT_TRUE(click(11, 1).ok());
  type_into(0, "Hal");
  ASSERT_TRUE(click(1).ok());
  ASSERT_EQ(count(), 6);
  for (size_t i = 0; i < others.size(); ++i) {
    const auto& [o, before] = others[i];
    ASSERT_TRUE(dbwin_is_window(o));
    if (cases[i].follows) {
      EXPECT_STREQ(o->record_count, "6") << cases[i].kind;
    } else {
      EXPECT_NE(before, "6") << cases[i].kind;
      EXPECT_EQ(std::string(o->record_count), before) << cases[i].kind;
    }
  }
}

TEST_F(RecordWindow, TheToolReadsWhatTheWindowStored) {
  type_into(0, "Ida");
  ASSERT_TRUE(click(4).ok());
  ASSERT_TRUE(click(11, 1).ok());
  type_into(0, "Jon");
  type_into(1, "33");
  ASSERT_TRUE(click(1).ok());
  while (dbwin_first()) ASSERT_TRUE(dbwin_close(dbwin_first(), Err()).ok());
  const ToolRun records = run_tool(std::string(QB_QBTOOL) + " records " + path_ + " People 2>&1");
  EXPECT_EQ(records.status, 0) << records.out;
  EXPECT_NE(records.out.find("Ida"), std::string::npos) << records.out;
  EXPECT_NE(records.out.find("Jon"), std::string::npos) << records.out;
  EXPECT_EQ(records.out.find("Ann"), std::string::npos) << records.out;
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + path_ + " 2>&1").out, "ok\n");
}

// Closing the window while a record is being edited stores the edit (or,
// with the question on, does what the answer says): it is never lost
// without a word.  The file is read back by the tool.
TEST_F(RecordWindow, ClosingWithAnEditPendingStoresItOrAsks) {
  enum How { kCloseRequest, kCtrlF2, kCtrlShiftF2 };
  const struct {
    const char* what;
    How how;
    bool prompt;
    std::vector<int> answers;
    bool closed, stored;
  } cases[] = {
      {"close request, no question", kCloseRequest, false, {}, true, true},
      {"Ctrl-F2, no question", kCtrlF2, false, {}, true, true},
      {"Ctrl-Shift-F2 never asks", kCtrlShiftF2, true, {}, true, true},
      {"asked: save", kCloseRequest, true, {0}, true, true},
      {"asked: discard", kCtrlF2, true, {1}, true, false},
      {"asked: cancel", kCloseRequest, true, {2}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!w_) {
      Err e = dbwin_open_file(-1, path_.c_str(), nullptr, true, &w_);
      ASSERT_TRUE(e.ok()) << e.text();
      ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
    }
    ASSERT_EQ(name_shown(), "Ann");
    g_prompt = c.prompt;
    questions_.clear();
    answers_.assign(c.answers.begin(), c.answers.end());
    type_into(0, "Zed");
    Err e;
    if (c.how == kCloseRequest) {
      WimpEvent ev;
      ev.word[0] = wimp::kCloseWindow;
      ev.word[1] = int32_t(w_->handle);
      int claimed = 0;
      e = dbwin_window_events(&ev, w_, &claimed);
      EXPECT_EQ(claimed, 1);
    } else {
      e = key(c.how == kCtrlF2 ? 418 : 434);
    }
    EXPECT_EQ(questions_.size(), c.answers.size());
    EXPECT_EQ(dbwin_is_window(w_), !c.closed);
    if (!c.closed) {
      EXPECT_TRUE(e.is_status() && e.status_code() == 1) << e.text();
      EXPECT_EQ(w_->view->editing, 1) << "still editing after a cancel";
      EXPECT_EQ(name_shown(), "Zed");
      answers_ = {1};
      ASSERT_TRUE(dbwin_close_asking(w_, true, false).ok());  // discarded now
    } else {
      EXPECT_TRUE(e.ok()) << e.text();
    }
    w_ = nullptr;
    const ToolRun records = run_tool(std::string(QB_QBTOOL) + " records " + path_ + " People 2>&1");
    EXPECT_EQ(records.status, 0) << records.out;
    EXPECT_EQ(records.out.find("Zed") != std::string::npos, c.stored) << records.out;
    EXPECT_EQ(records.out.find("Ann") != std::string::npos, !c.stored) << records.out;
    if (c.stored) path_ = make_people("Records.qb1");
  }
}

TEST_F(RecordWindow, ARefusedStoreKeepsTheTypedValues) {
  field(1)->flags |= kFieldRequired;
  ASSERT_TRUE(click(11, 1).ok());
  type_into(0, "Gil");
  Err e = click(4);
  EXPECT_STREQ(e.text(), "Field 'Age' must be filled in");
  EXPECT_EQ(w_->view->editing, 1);
  EXPECT_EQ(icon_text(3), "New");
  EXPECT_EQ(name_shown(), "Gil");
  type_into(1, "60");
  e = click(4);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(icon_text(7), "6");
  field(1)->flags &= ~kFieldRequired;
}

TEST_F(RecordWindow, DeletingAsksAndAlwaysReturnsToReading) {
  ASSERT_TRUE(click(4).ok());
  answers_ = {1};  // no
  ASSERT_TRUE(click(12).ok());
  EXPECT_EQ(questions_.back(), "Are you sure you want to delete this record?");
  EXPECT_EQ(cursor()->state, kStateReading);
  EXPECT_EQ(icon_text(7), "5");
  EXPECT_EQ(name_shown(), "Bob");
  answers_ = {0};  // yes
  Err e = click(12);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(cursor()->state, kStateReading);
  EXPECT_EQ(icon_text(7), "4");
  EXPECT_EQ(name_shown(), "Cat");
  // A read-only view deletes nothing and asks nothing.
  w_->view->read_only = 1;
  const size_t asked = questions_.size();
  ASSERT_TRUE(click(12).ok());
  EXPECT_EQ(questions_.size(), asked);
  EXPECT_EQ(icon_text(7), "4");
  w_->view->read_only = 0;
  answers_ = {0};
  e = dbwin_delete_all(w_);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(questions_.back(), "Are you sure you want to delete all the records in this table?");
  EXPECT_EQ(icon_text(7), "0");
}

// A delete that fails (here: another window on the file edits the
// record) is told, and the record is not left locked for deletion: the
// cursor reads again, the record stays, and once the other window lets go
// a delete of it goes through.
TEST_F(RecordWindow, AFailedDeleteReturnsToReadingAndLeavesTheRecord) {
  ASSERT_TRUE(click(4).ok());
  ASSERT_EQ(name_shown(), "Bob");
  DocumentWindow* other = nullptr;
  ASSERT_TRUE(dbwin_open_file(-1, path_.c_str(), nullptr, true, &other).ok());
  ASSERT_TRUE(dbwin_refresh(other, 1).ok());
  ASSERT_TRUE(dbwin_start_editing(other).ok());
  answers_ = {0};
  Err e = click(12);
  ASSERT_TRUE(e.is_error()) << "the record is being edited elsewhere";
  EXPECT_TRUE(questions_.empty()) << "refused before asking";
  EXPECT_EQ(cursor()->state, kStateReading);
  EXPECT_EQ(icon_text(7), "5");
  EXPECT_EQ(name_shown(), "Bob");
  ASSERT_TRUE(dbwin_end_editing(other).ok());
  ASSERT_TRUE(dbwin_close(other, Err()).ok());
  answers_ = {0};
  e = click(12);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(cursor()->state, kStateReading);
  EXPECT_EQ(icon_text(7), "4");
}

// The user says yes, and then the file cannot be written (a full disc):
// the failure is shown in an error box, the cursor reads again, and the
// record is still there, in the window, in the file and for a later delete
// once the disc has room again.
TEST_F(RecordWindow, ADeleteTheStorageRefusesAfterYesIsShownAndKeepsTheRecord) {
  const std::string path = make_people("DeleteFails.qb1");
  // Files opened through the faulty file system stay with the window: it
  // stays installed until the window is closed.
  FaultFs fault;
  FileSystem* const old_fs = fs_install(&fault);
  DocumentWindow* own = w_;
  Err e = dbwin_open_file(-1, path.c_str(), nullptr, true, &w_);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  ASSERT_TRUE(click(4).ok());
  ASSERT_EQ(name_shown(), "Bob");
  // The disc fills up while the question is on the screen.
  const QuestionBoxHook fixture_hook = set_question_box_hook([&](const std::string& text, const std::vector<std::string>&) {
    questions_.push_back(text);
    for (FsOp op : {FsOp::kWrite, FsOp::kSync, FsOp::kTruncate}) fault.fail_always(op, ENOSPC);
    return 0;
  });
  e = click(12);
  set_question_box_hook(fixture_hook);
  // As the event dispatch does with a handler's failure.
  if (e.is_error()) report_error_box(e).ignore();
  fault.clear_faults();
  EXPECT_TRUE(e.is_error()) << "the failed delete is reported";
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_.back(), "Are you sure you want to delete this record?");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_FALSE(boxes_.back().empty());
  EXPECT_EQ(cursor()->state, kStateReading);
  EXPECT_EQ(icon_text(7), "5");
  EXPECT_EQ(name_shown(), "Bob");
  // Every record is still there, in order.
  std::string names;
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  for (int i = 0; i < 5; ++i) {
    if (i) { ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok()); }
    names += name_shown() + " ";
  }
  EXPECT_EQ(names, "Ann Bob Cat Dan Eve ");
  // With room on the disc again the same record goes.
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  ASSERT_TRUE(click(4).ok());
  answers_ = {0};
  e = click(12);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(icon_text(7), "4");
  EXPECT_EQ(cursor()->state, kStateReading);
  ASSERT_TRUE(dbwin_close(w_, Err()).ok());
  w_ = own;
  fs_install(old_fs);
  const ToolRun listed = run_tool(std::string(QB_QBTOOL) + " records " + path + " People 2>&1");
  EXPECT_EQ(listed.status, 0) << listed.out;
  EXPECT_EQ(listed.out.find("Bob"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("Cat"), std::string::npos) << listed.out;
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + path + " 2>&1").out, "ok\n");
}

// A database file without write permission opens read-only: Add and Delete
// are shaded from the start and neither changes anything.
TEST_F(RecordWindow, AReadOnlyFileShadesAddAndDelete) {
  const std::string path = make_people("ReadOnlyPeople.qb1");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  DocumentWindow* ro = nullptr;
  Err e = dbwin_open_file(-1, path.c_str(), nullptr, true, &ro);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(ro->view->read_only, 1);
  DocumentWindow* own = w_;
  w_ = ro;
  EXPECT_TRUE(shaded(11));
  EXPECT_TRUE(shaded(12));
  const std::string count = icon_text(7);
  EXPECT_TRUE(dbwin_add_record(ro, 1).is_error());
  answers_ = {0};
  click(12).ignore();
  EXPECT_EQ(icon_text(7), count);
  EXPECT_EQ(ro->view->new_record, 0);
  w_ = own;
  ASSERT_TRUE(dbwin_close(ro, Err()).ok());
  ::chmod(path.c_str(), 0644);
}

TEST_F(RecordWindow, AnEmptyTableStartsANewRecordExceptInAReportOrReadOnly) {
  const std::string empty = make_people("Empty.qb1", 0);
  struct Case {
    int32_t kind;
    int read_only;
    const char* shown;
  };
  const Case cases[] = {{1, 0, "New"}, {3, 0, ""}, {1, 1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.read_only);
    DocumentWindow* w = nullptr;
    Err e = dbwin_open_file(-1, empty.c_str(), nullptr, true, &w);
    ASSERT_TRUE(e.ok()) << e.text();
    if (c.kind != 1) { ASSERT_TRUE(dbwin_switch_show(w, c.kind).ok()); }
    w->view->read_only = c.read_only;
    e = dbwin_refresh(w, kMoveFirst);
    ASSERT_TRUE(e.ok()) << e.text();
    EXPECT_EQ(std::string(wimp_get_icon_text(w->handle, 3)), c.shown);
    EXPECT_EQ(std::string(wimp_get_icon_text(w->handle, 7)), "0");
    w->view->read_only = 0;
    ASSERT_TRUE(dbwin_close(w, Err()).ok());
  }
}

TEST_F(RecordWindow, DeletingUnderASubsetAsksAboutTheSubset) {
  w_->view->subset = 1;
  answers_ = {1};
  ASSERT_TRUE(dbwin_delete_all(w_).ok());
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], "Are you sure you want to delete all the records in the subset?");
  EXPECT_EQ(icon_text(7), "5");
}

TEST_F(RecordWindow, APictureAfterMoving) {
  ASSERT_TRUE(type_number("3").ok());
  ASSERT_TRUE(click(4).ok());
  // Opened with its panes; the redraws the opening asked for, the
  // slider's among them.
  RecordWindowTest::settle();
  EXPECT_FALSE(picture("record_window.png").isNull());
  EXPECT_EQ(icon_text(3), "4");
}

TEST_F(RecordWindow, TheFramesShowTheCurrentRecord) {
  add_field_frames();
  ASSERT_TRUE(dbwin_refresh(w_, 2).ok());
  EXPECT_EQ(frame_text(0), "Cat");
  EXPECT_EQ(frame_text(1), "27");
  ASSERT_TRUE(click(4).ok());
  EXPECT_EQ(frame_text(0), "Dan");
  // A new empty record empties them.
  ASSERT_TRUE(click(11, 1).ok());
  ASSERT_TRUE(dbwin_update(w_, kMoveCurrent, 1, 1, 1).ok());
  EXPECT_EQ(frame_text(0), "");
}

TEST_F(RecordWindow, APictureOfARecord) {
  add_field_frames(6);
  ASSERT_TRUE(dbwin_refresh(w_, 1).ok());
  const int32_t asked[4] = {100, 100, 1300, 900};
  ASSERT_TRUE(dbwin_open_with_panes(w_, asked, false).ok());
  picture("record_window_fields.png");
  EXPECT_EQ(frame_text(0), "Bob");
  EXPECT_TRUE(boxes_.empty()) << "an empty picture field is no error: " << boxes_.front();
}

class ListWindow : public RecordWindow {
 protected:
  void SetUp() override {
    RecordWindow::SetUp();
    add_field_frames();
    Err e = dbwin_switch_show(w_, 2);
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_EQ(w_->view_kind, 2);
    ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  }
};

// The current record's row is the highlight's colour across the page,
// not only where the record's own paper does not reach.
TEST_F(ListWindow, TheCurrentRowIsHighlightedAcrossThePage) {
  ASSERT_TRUE(click(4).ok());
  ASSERT_EQ(w_->list.highlighted, 1);
  const QImage shot = picture("list_current_row.png");
  // A point near the left edge of each of the first two rows, clear of
  // their frames.
  auto left_of_row = [&](int32_t row) {
    int32_t box[4], screen[4] = {};
    dbwin_list_row_box(w_, row, box);
    EXPECT_TRUE(layout_box_to_screen(w_->view->first_chain, uint32_t(w_->handle), w_->scale > 0 ? w_->scale : 0.0025,
                                     box, screen)
                    .ok());
    return pixel_at(shot, screen[0] + 8, (screen[1] + screen[3]) / 2);
  };
  EXPECT_EQ(left_of_row(1), 0xD8E8FFu) << "the highlight";
  EXPECT_EQ(left_of_row(0), 0xFFFFFFu) << "the paper";
}

TEST_F(ListWindow, ShowsOneRowPerRecordAndHighlightsTheCurrentOne) {
  EXPECT_EQ(w_->list.rows, 5);
  EXPECT_EQ(w_->list.highlighted, 0);
  // Rows as tall as the frames reach, and a gap.
  EXPECT_EQ(w_->list.row_height, (12 + 44 * 3 + 36) * 400 + kListRowGap);
  EXPECT_GE(w_->page_box[3] - w_->page_box[1], 5 * w_->list.row_height);
  ASSERT_TRUE(click(4).ok());
  EXPECT_EQ(w_->list.highlighted, 1);
  int32_t box[4];
  dbwin_list_row_box(w_, 1, box);
  EXPECT_EQ(dbwin_list_row_at(w_, box[3] - 1), 1);
  EXPECT_EQ(dbwin_list_row_at(w_, box[1]), 2);
  EXPECT_EQ(dbwin_list_row_at(w_, box[3] + w_->list.row_height * 2), -1);
  // A new record gets a row of its own; dropping it takes the row away.
  ASSERT_TRUE(click(11, 1).ok());
  EXPECT_EQ(w_->list.new_row, 1) << "at the current record's place";
  EXPECT_EQ(w_->list.highlighted, -1);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  EXPECT_EQ(w_->list.new_row, -1);
  EXPECT_EQ(w_->list.rows, 5);
  // A deletion shortens the list.
  answers_ = {0};
  ASSERT_TRUE(click(12).ok());
  EXPECT_EQ(w_->list.rows, 4);
}

TEST_F(ListWindow, TheListBarTakesTheWindowToARow) {
  ASSERT_TRUE(dbwin_list_bar_moved(w_, 1, 4, 0).ok());  // the fourth row of five
  int32_t at = 0, count = 0;
  ASSERT_TRUE(dbwin_cursor_position(cursor(), &at, &count).ok());
  EXPECT_EQ(at, 3);
  EXPECT_EQ(w_->list.highlighted, 3);
}

TEST_F(ListWindow, AClickOnAnotherRowMakesItsRecordCurrent) {
  const int32_t asked[4] = {100, 100, 1300, 1000};
  ASSERT_TRUE(dbwin_open_with_panes(w_, asked, false).ok());
  auto click_row = [&](int32_t row) {
    int32_t box[4], screen[4];
    dbwin_list_row_box(w_, row, box);
    EXPECT_TRUE(layout_box_to_screen(w_->view->first_chain, uint32_t(w_->handle), w_->scale, box, screen).ok());
    WimpEvent ev;
    ev.word[0] = wimp::kMouseClick;
    ev.word[1] = (screen[0] + screen[2]) / 2;
    ev.word[2] = (screen[1] + screen[3]) / 2;
    ev.word[3] = 4;
    ev.word[4] = int32_t(w_->handle);
    ev.word[5] = -1;
    int claimed = 0;
    EXPECT_TRUE(dbwin_window_events(&ev, w_, &claimed).ok());
    return claimed;
  };
  EXPECT_EQ(click_row(2), 1);
  EXPECT_EQ(w_->list.highlighted, 2);
  EXPECT_EQ(icon_text(3), "3");
  // The current row's click is the layout's.
  EXPECT_EQ(click_row(2), 0);
  EXPECT_EQ(click_row(0), 1);
  EXPECT_EQ(icon_text(3), "1");
}

TEST_F(ListWindow, AnEmptiedTableListsOnlyTheNewRecord) {
  answers_ = {0};
  ASSERT_TRUE(dbwin_delete_all(w_).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  EXPECT_EQ(w_->list.rows, 0);
  EXPECT_EQ(w_->list.highlighted, -1);
  EXPECT_EQ(w_->list.new_row, 0);  // an empty table starts a new record
  EXPECT_EQ(icon_text(3), "New");
  const int32_t asked[4] = {100, 100, 1300, 1000};
  ASSERT_TRUE(dbwin_open_with_panes(w_, asked, false).ok());
  picture("record_list_empty.png");
  EXPECT_EQ(frame_text(0), "");
}

TEST_F(ListWindow, APictureOfTheList) {
  ASSERT_TRUE(click(4).ok());
  const int32_t asked[4] = {100, 100, 1300, 1000};
  ASSERT_TRUE(dbwin_open_with_panes(w_, asked, false).ok());
  picture("record_list.png");
  // Painting the rows leaves the frames on the current record.
  EXPECT_EQ(frame_text(0), "Bob");
}

}  // namespace
