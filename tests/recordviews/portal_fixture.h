// The portal tests' window: the portal shop (portal_shop.h) opened in a
// record window on its first customer, error boxes collected, pictures
// of the window written to winshots/.
#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "catalogue/layout_entry.h"
#include "dbwindows/design_tools.h"
#include "dbwindows/document_window.h"
#include "dbwindows/layout_data.h"
#include "dbwindows/open_window.h"
#include "dbwindows/pointer_events.h"
#include "dbwindows/record_navigation.h"
#include "dbwindows/view_kinds.h"
#include "dbwindows/layout_window_redraw.h"
#include "dbwindows/window_modes.h"
#include "dbwindows/window_chain.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "desktop/widgets/widevent.h"
#include "host/upcalls.h"
#include "layouts/field_focus.h"
#include "layouts/frame_text.h"
#include "layouts/layout_coords.h"
#include "layouts/layout_object.h"
#include "platform/keyboard.h"
#include "recordviews/field_editor.h"
#include "recordviews/frame_captions.h"
#include "recordviews/frame_commit.h"
#include "recordviews/portal_dialogue.h"
#include "recordviews/portal_edit.h"
#include "platform/qt/application.h"
#include "recordviews/portal_rows.h"
#include "recordviews/portal_scroll.h"
#include "recordviews/portal_scroll_drag.h"
#include "render/borders.h"
#include "render/desktop_services.h"
#include "recordviews/portal_shop.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace portal_fixture {

class Portals : public ::testing::Test {
 protected:
  Portals() : dir_("portal_rows") {}
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    ASSERT_TRUE(widevent_init(wind_register_event_handler, nullptr).ok());
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    dbwin_cascade_reset();
    keyboard_release_all();
    old_error_ = set_error_box_hook([this](const std::string& text) { boxes_.push_back(text); });
    path_ = portal_shop::make_portal_shop(dir_.path("portal_shop.qb1"), portal_flags_);
    Err e = dbwin_open_file(-1, path_.c_str(), nullptr, true, &w_);
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_NE(w_, nullptr);
    e = dbwin_refresh(w_, kMoveFirst);
    ASSERT_TRUE(e.ok()) << e.text();
  }
  void TearDown() override {
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
    keyboard_release_all();
    set_error_box_hook(old_error_);
  }
  LayoutObject* portal() {
    for (WindowRecord* r = w_->view->first_chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (object_subview(o)) return o;
    ADD_FAILURE() << "no portal";
    return nullptr;
  }
  LayoutObject* frame_of(const char* name) {
    for (WindowRecord* r = w_->view->first_chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (o->field && std::strcmp(field_name(o->field), name) == 0) return o;
    ADD_FAILURE() << name;
    return nullptr;
  }
  int32_t count() {
    int32_t n = -1;
    EXPECT_FALSE(portal_record_count(object_subview(portal()), &n));
    return n;
  }
  void settle() {
    const int32_t asked[4] = {100, 100, 1500, tall_ ? 1900 : 900};
    ASSERT_TRUE(dbwin_open_with_panes(w_, asked, false).ok());
    for (int i = 0; i < 100; ++i) {
      WimpEvent e;
      if (wimp_poll(0, &e) == 0) break;
      int claimed = 0;
      ASSERT_TRUE(wind_process_event(&e, &claimed).ok());
    }
    QApplication::processEvents();
  }
  QImage picture(const char* leaf) {
    settle();
    HostWindow* host = window_host(w_->handle);
    EXPECT_NE(host, nullptr);
    const std::string path = std::string(QB_WINSHOTS) + "/" + leaf;
    EXPECT_TRUE(host && host->save_image(path.c_str()));
    return QImage(path.c_str());
  }

  // The colour of a layout point of the window's first chain in a picture
  // of the window.
  QRgb colour_at(const QImage& image, int32_t x, int32_t y) {
    const int32_t point[4] = {x, y, x, y};
    int32_t screen[4];
    EXPECT_FALSE(layout_box_to_screen(w_->view->first_chain, uint32_t(w_->handle),
                                      w_->scale > 0 ? w_->scale : kLayoutScale100, point, screen));
    WindowState st;
    st.handle = w_->handle;
    EXPECT_TRUE(wimp_get_window_state(w_->handle, &st).ok());
    const int px = (screen[0] - st.visible[0]) / 2, py = (st.visible[3] - screen[1]) / 2;
    EXPECT_TRUE(image.valid(px, py)) << px << "," << py;
    return image.valid(px, py) ? image.pixel(px, py) & 0xFFFFFF : 0;
  }

  TestDir dir_;
  uint32_t portal_flags_ = 0;
  bool tall_ = false;
  std::string path_;
  DocumentWindow* w_ = nullptr;
  std::vector<std::string> boxes_;
  ErrorBoxHook old_error_;
};

class PortalEdits : public Portals {
 protected:
  PortalEdits() { portal_flags_ = 0x3; }
  void SetUp() override {
    Portals::SetUp();
    old_question_ = set_question_box_hook([this](const std::string& text, const std::vector<std::string>&) {
      questions_.push_back(text);
      return answer_;
    });
  }
  void TearDown() override {
    set_question_box_hook(old_question_);
    Portals::TearDown();
  }
  void click(int32_t x, int32_t y) {
    bool claimed = false;
    ASSERT_FALSE(dbwin_pointer_click(w_->view->first_chain, kButtonSelect, x, y, &claimed));
    EXPECT_TRUE(claimed);
  }
  // The row layout's frame bound to the field.
  LayoutFrame* row_frame(const char* name) {
    for (WindowRecord* r = object_subview(portal())->child; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (o->field && std::strcmp(field_name(o->field), name) == 0) return o->frame;
    ADD_FAILURE() << name;
    return nullptr;
  }
  void type(const char* text) { ASSERT_FALSE(texted_type(text, int32_t(std::strlen(text)))); }
  Err key(int32_t k) {
    int claimed = 0;
    return texted_key(k, &claimed);
  }
  // The records of a table as qbtool lists them, after the window closed.
  std::string records(const char* table) {
    while (dbwin_first()) EXPECT_FALSE(dbwin_close(dbwin_first(), Err()));
    w_ = nullptr;
    const ToolRun r = run_tool(std::string(QB_QBTOOL) + " records " + path_ + " " + table);
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  }
  bool has(const std::string& out, const char* row) { return out.find(row) != std::string::npos; }

  int answer_ = 0;
  std::vector<std::string> questions_;
  QuestionBoxHook old_question_;
};

}  // namespace portal_fixture
