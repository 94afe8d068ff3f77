// The set-up of a test that opens database windows: the desktop as the
// program's start installs it (the Qt application, the desktop services,
// the gadgets' event handlers, the window templates), a fresh cascade and
// keyboard, the error and question boxes collected for the test to read,
// and every window closed after the test.  open() puts a database file
// into the window w_ on its first record; settle() and picture() show the
// window as the user sees it, the picture in winshots/.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/queries/run_fill_idle.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "fields/field_desc.h"
#include "host/services/upcalls.h"
#include "layouts/model/layout_object.h"
#include "platform/host_window.h"
#include "platform/keyboard.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "storage/cursors/store_cursor.h"

class RecordWindowTest : public ::testing::Test {
 public:
  void SetUp() override { start_desktop(); }
  void TearDown() override { close_windows(); }

  void start_desktop() {
    qt_application();
    render_install_desktop_services();
    // As the shell does: gadgets such as the record slider get their
    // window's events.
    ASSERT_TRUE(widevent_init(wind_register_event_handler, nullptr).ok());
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    dbwin_cascade_reset();
    keyboard_release_all();
    boxes_.clear();
    questions_.clear();
    old_error_ = set_error_box_hook([this](const std::string& text) { boxes_.push_back(text); });
    old_question_ = set_question_box_hook([this](const std::string& text, const std::vector<std::string>& buttons) {
      questions_.push_back(text);
      buttons_ = buttons;
      if (answers_.empty()) return answer_;
      const int next = answers_.front();
      answers_.pop_front();
      return next;
    });
  }
  void close_windows() {
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    w_ = nullptr;
    // A fill whose window has gone ends at its next turn: the turns run
    // here, so that no fill of this test waits in the program's list for
    // the next one's desktop.
    run_idle_turns_while_filling().ignore();
    window_delete_all();
    keyboard_release_all();
    set_error_box_hook(old_error_);
    set_question_box_hook(old_question_);
  }

  // File > Open: the file in its window, on the first record.
  void open(const std::string& path) {
    path_ = path;
    Err e = dbwin_open_file(-1, path.c_str(), nullptr, true, &w_);
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_NE(w_, nullptr);
    e = dbwin_refresh(w_, kMoveFirst);
    ASSERT_TRUE(e.ok()) << e.text();
  }

  // The frame bound to the field in the window's layout.
  LayoutObject* frame_of(const char* field) {
    for (WindowRecord* r = w_->view->first_chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (o->field && std::strcmp(field_name(o->field), field) == 0) return o;
    ADD_FAILURE() << "no frame for " << field;
    return nullptr;
  }
  std::string shown(const char* field) {
    LayoutObject* o = frame_of(field);
    return o ? o->frame->text : "";
  }
  // The record count the window shows.
  int32_t count() const { return std::atoi(w_->record_count); }
  // A query's rows come in the background, between the user's own work, as
  // the program's idle turns fill them (dbwindows/queries/run_fill_idle.h): the
  // turns until every fill under way has ended.
  void finish_fills() {
    ASSERT_TRUE(run_idle_turns_while_filling().ok());
    ASSERT_EQ(dbwin_run_fills_pending(), 0);
  }
  // The program's idle turns, until no fill is under way (at most 10,000)
  // or a turn fails.
  static Err run_idle_turns_while_filling() {
    for (int turns = 0; turns < 10000 && dbwin_run_fills_pending() > 0; ++turns) {
      WimpEvent idle{};
      idle.word[0] = wimp::kNull;
      int claimed = 0;
      QB_TRY(wind_process_event(&idle, &claimed));
    }
    return Err();
  }
  // The record count once the rows of the window's query have all come.
  int32_t filled_count() {
    finish_fills();
    EXPECT_TRUE(dbwin_refresh(w_, kMoveCurrent).ok());
    return count();
  }
  // "Item=Qty" of every record the window shows, in order (the window ends
  // on the last).
  std::string records() {
    finish_fills();
    std::string out;
    EXPECT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
    for (int32_t i = 0; i < count(); ++i) {
      if (i) { EXPECT_TRUE(dbwin_refresh(w_, kMoveNext).ok()); }
      out += (i ? " " : "") + shown("Item") + "=" + shown("Qty");
    }
    return out;
  }

  // A key through the window's events, as the event dispatch hands it on:
  // an error goes to the error box.
  Err key(int code) {
    WimpEvent ev;
    ev.word[0] = wimp::kKeyPressed;
    ev.word[7] = code;
    int claimed = 0;
    Err e = dbwin_window_events(&ev, w_, &claimed);
    EXPECT_EQ(claimed, 1) << "key " << code;
    if (e.is_error()) report_error_box(e).ignore();
    return e;
  }
  void type(const char* text) {
    for (const char* p = text; *p; ++p) key(static_cast<unsigned char>(*p)).ignore();
  }
  // A click on an icon of the main window, as the user makes it.
  Err click_icon(int32_t icon, int32_t buttons = 4) {
    WimpEvent ev;
    ev.word[0] = wimp::kMouseClick;
    ev.word[3] = buttons;
    ev.word[4] = int32_t(w_->handle);
    ev.word[5] = icon;
    int claimed = 0;
    Err e = dbwin_window_events(&ev, w_, &claimed);
    EXPECT_EQ(claimed, 1) << "icon " << icon;
    return e;
  }

  // Delivers the events queued (a data transfer's messages) until nothing
  // is, without polling the window system.
  static void deliver() {
    for (int i = 0; i < 50; ++i) {
      WimpEvent e;
      if (!wimp_take_event(&e)) return;
      int claimed = 0;
      Err r = wind_process_event(&e, &claimed);
      EXPECT_TRUE(r.ok()) << r.text();
    }
    ADD_FAILURE() << "the transfer never ended";
  }
  // Runs the events waiting (the redraws among them).
  static void run_events() {
    for (int i = 0; i < 200; ++i) {
      WimpEvent e;
      if (wimp_poll(0, &e) == 0) break;
      int claimed = 0;
      ASSERT_TRUE(wind_process_event(&e, &claimed).ok());
    }
    QApplication::processEvents();
  }
  // The window open at asked_ with its panes, and drawn.
  virtual void settle() {
    ASSERT_TRUE(dbwin_open_with_panes(w_, asked_, false).ok());
    run_events();
  }
  // What the user sees of the window, saved as winshots/<leaf>.
  QImage picture(const char* leaf) {
    settle();
    return window_picture(w_->handle, leaf);
  }
  // What the window shows now, saved as winshots/<leaf>.
  static QImage window_picture(WindowHandle handle, const char* leaf) {
    HostWindow* host = window_host(handle);
    EXPECT_NE(host, nullptr);
    const std::string path = std::string(QB_WINSHOTS) + "/" + leaf;
    EXPECT_TRUE(host && host->save_image(path.c_str()));
    return QImage(path.c_str());
  }
  // The colour at a screen point of a picture of the window (the picture
  // is the window's visible area, two screen units a pixel).
  QRgb pixel_at(const QImage& image, int32_t x, int32_t y) {
    WindowState st;
    st.handle = w_->handle;
    EXPECT_TRUE(wimp_get_window_state(w_->handle, &st).ok());
    const int px = (x - st.visible[0]) / 2, py = (st.visible[3] - y) / 2;
    EXPECT_TRUE(image.valid(px, py)) << px << "," << py;
    return image.valid(px, py) ? image.pixel(px, py) & 0xFFFFFF : 0;
  }

  std::string path_;
  DocumentWindow* w_ = nullptr;
  int32_t asked_[4] = {100, 100, 1300, 900};
  std::vector<std::string> boxes_;      // error boxes shown
  std::vector<std::string> questions_;  // question boxes asked
  std::vector<std::string> buttons_;    // the last question's buttons
  std::deque<int> answers_;             // the next questions' answers,
  int answer_ = -1;                     // then this one (-1: closed)

 private:
  ErrorBoxHook old_error_;
  QuestionBoxHook old_question_;
};
