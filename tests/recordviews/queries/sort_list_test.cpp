// Sorting and listing a table of seven records as a person does: the sort
// view takes a key by a click under the field's name, Sort now shows every
// record in its order; All records lists them and One record comes back.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>

#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_list.h"
#include "dbwindows/records/record_navigation.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "layouts/model/layout_coords.h"
#include "platform/qt/host_window_qt.h"
#include "recordviews/queries/search_run.h"
#include "stock_database.h"
#include "support/record_window_fixture.h"

namespace QB_FILE_NS {

class SortList : public RecordWindowTest {
 protected:
  void SetUp() override {
    start_desktop();
    path_ = make_form_database("sort_list.qb1", "People", {{kTypeText, "Name"}, {kTypeText, "Town"}, {kTypeText, "Code"}},
                               {{"Gil", "Leeds", "4201"},
                                {"Ann", "Bath", "17"},
                                {"Eve", "York", "9"},
                                {"Cat", "Hull", "300"},
                                {"Bob", "Ely", "55"},
                                {"Fay", "Wells", "1"},
                                {"Dan", "Ripon", "88"}});
    open(path_);
    settle();
  }
  // A real click in the middle of the field's frame (in a list, of the
  // row's copy of it).
  void click_field(const char* field, int32_t row = 0) {
    auto* area = qobject_cast<QAbstractScrollArea*>(qt_host_widget(window_host(w_->handle)));
    ASSERT_NE(area, nullptr);
    const LayoutObject* o = frame_of(field);
    const int32_t down = row * w_->list.row_height;
    const int32_t mid[4] = {(o->box[0] + o->box[2]) / 2, (o->box[1] + o->box[3]) / 2 - down, 0, 0};
    int32_t screen[4] = {};
    const int32_t box[4] = {mid[0], mid[1], mid[0], mid[1]};
    ASSERT_TRUE(layout_box_to_screen(w_->view->first_chain, uint32_t(w_->handle), w_->scale, box, screen).ok());
    WindowState s;
    ASSERT_TRUE(wimp_get_window_state(w_->handle, &s).ok());
    const QPointF at((screen[0] - s.visible[0]) / 2, (s.visible[3] - screen[1]) / 2);
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(t, at, area->viewport()->mapToGlobal(at), Qt::LeftButton,
                    t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(area->viewport(), &e);
      run_events();
    }
  }
  // Every record the window steps through, by Name.
  std::string names() {
    std::string out;
    EXPECT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
    for (int32_t i = 0; i < count(); ++i) {
      if (i) { EXPECT_TRUE(dbwin_refresh(w_, kMoveNext).ok()); }
      out += (i ? " " : "") + shown("Name");
    }
    return out;
  }
};

TEST_F(SortList, SortNowShowsEveryRecordInTheOrderOfTheKey) {
  click_field("Name");
  ASSERT_TRUE(dbview_sort_begin(w_).ok());
  for (const char* f : {"Name", "Town", "Code"}) EXPECT_EQ(shown(f), "") << f;
  click_field("Code");
  EXPECT_EQ(shown("Code"), "1 A-Z");
  // Sort now: the tool column's first button.
  WimpEvent ev;
  ev.word[0] = wimp::kMouseClick;
  ev.word[3] = 4;
  ev.word[4] = w_->handle;
  ev.word[5] = 1;
  int claimed = 0;
  Err e = dbwin_window_events(&ev, w_, &claimed);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(w_->view_kind, 1);
  EXPECT_EQ(count(), 7);
  EXPECT_EQ(names(), "Fay Ann Cat Gil Bob Dan Eve");
}

// All records (Ctrl+F10) lists the table's records; One record (Ctrl+F9)
// comes back to the form.
TEST_F(SortList, AllRecordsListsTheRecordsAndOneRecordComesBack) {
  ASSERT_TRUE(dbwin_switch_show(w_, 2).ok());
  EXPECT_EQ(w_->view_kind, 2);
  EXPECT_EQ(count(), 7);
  run_events();
  window_picture(w_->handle, "all_records.png");
  click_field("Town", 1);
  EXPECT_EQ(wimp_get_icon_text(w_->handle, 3), std::string("2"));
  ASSERT_TRUE(dbwin_switch_show(w_, 1).ok());
  EXPECT_EQ(w_->view_kind, 1);
  EXPECT_EQ(count(), 7);
  EXPECT_EQ(shown("Name"), "Ann");
  run_events();
  window_picture(w_->handle, "one_record_again.png");
}

}  // namespace
