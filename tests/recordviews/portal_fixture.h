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
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/design/design_tools.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/pointer_events.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/views/window_modes.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "desktop/widgets/widevent.h"
#include "host/services/upcalls.h"
#include "layouts/frames/field_focus.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "platform/keyboard.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_captions.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/portals/portal_dialogue.h"
#include "recordviews/portals/portal_edit.h"
#include "platform/qt/application.h"
#include "recordviews/portals/portal_rows.h"
#include "recordviews/portals/portal_scroll.h"
#include "recordviews/portals/portal_scroll_drag.h"
#include "render/graphics/borders.h"
#include "render/graphics/desktop_services.h"
#include "recordviews/portal_shop.h"
#include "fields/typed_value.h"
#include "fields/value_text.h"
#include "host/base/flex.h"
#include "storage/cursors/cursor_states.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "support/record_window_fixture.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace portal_fixture {

// Sets a field of the record at a position of the table (its key order)
// to a value given as text, or deletes the record (no field), through a
// cursor of its own.
inline Err write_at(TableDesc* t, int32_t at, FieldDesc* f, const char* value) {
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c));
  Err e = cursor_locate(c, &at, nullptr, nullptr);
  if (!f) {
    if (!e) e = cursor_change_state(c, kStatePrepareDelete);
    if (!e) e = cursor_delete(c, kCursorByState | kCursorBracket);
  } else {
    if (!e) e = cursor_change_state(c, kStateEditing);
    if (!e) e = cursor_set_mode(c, f, kStateEditing);
    TypedValue v;
    FlexAnchor source;
    if (!e) e = flex_strdup(value, &source);
    if (!e) e = field_parse_text(f, &v, kContentText, &source, 0, int32_t(std::strlen(value)));
    if (!e) e = recbuf_store_copy(f, cursor_record_buffer(c), &v);
    flex_free(&source).ignore();
    if (!e) e = cursor_set_mode(c, f, kStateFieldChanged);
    if (!e) e = cursor_store_changed(c, 0x210);
  }
  if (c->state != kStateReading) cursor_change_state(c, kStateReading).ignore();
  return cursor_close(c, e);
}

class Portals : public RecordWindowTest {
 protected:
  Portals() : dir_("portal_rows") { asked_[2] = 1500; }
  void SetUp() override {
    start_desktop();
    open(portal_shop::make_portal_shop(dir_.path("portal_shop.qb1"), portal_flags_, keyed_by_customer_));
  }
  LayoutObject* portal() {
    for (WindowRecord* r = w_->view->first_chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (object_subview(o)) return o;
    ADD_FAILURE() << "no portal";
    return nullptr;
  }
  int32_t count() {
    int32_t n = -1;
    EXPECT_FALSE(portal_record_count(object_subview(portal()), &n));
    return n;
  }
  void settle() override {
    asked_[3] = tall_ ? 1900 : 900;
    RecordWindowTest::settle();
  }

  // The colour of a layout point of the window's first chain in a picture
  // of the window.
  QRgb colour_at(const QImage& image, int32_t x, int32_t y) {
    const int32_t point[4] = {x, y, x, y};
    int32_t screen[4];
    EXPECT_FALSE(layout_box_to_screen(w_->view->first_chain, uint32_t(w_->handle),
                                      w_->scale > 0 ? w_->scale : kLayoutScale100, point, screen));
    return pixel_at(image, screen[0], screen[1]);
  }

  TestDir dir_;
  uint32_t portal_flags_ = 0;
  bool tall_ = false;
  bool keyed_by_customer_ = false;  // the portal shows Calls, keyed by (Customer, Id)
};

class PortalEdits : public Portals {
 protected:
  PortalEdits() {
    portal_flags_ = 0x3;
    answer_ = 0;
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
};

}  // namespace portal_fixture
