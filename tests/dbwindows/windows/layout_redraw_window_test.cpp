// A database window shows the layout its view holds: painted on the
// offscreen platform through the window's redraw request and written as a
// PNG for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>

#include "dbwindows/views/document_window.h"
#include "desktop/core/redraw.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"

namespace QB_FILE_NS {

TEST(DatabaseWindowRedraw, AWindowPaintsTheLayoutOfItsView) {
  qt_application();
  render_install_desktop_services();
  set_host_window_factory(nullptr);
  dbwin_cascade_reset();
  DocumentWindow* w = nullptr;
  ASSERT_TRUE(dbwin_create(0, nullptr, true, nullptr, "/data/Orders.qb1", &w).ok());
  std::snprintf(w->title, sizeof w->title, "Orders");

  // A section with a title and a bordered field.
  auto* chain = new WindowRecord;
  const int32_t box[4] = {0, -200 * 400, 600 * 400, 0};
  std::copy(box, box + 4, chain->box);
  std::copy(box, box + 4, chain->box_b);
  std::copy(box, box + 4, chain->box_c);
  chain->background = 0xDDFFFF00;
  int32_t y = -20;
  for (const char* text : {"Orders", "Customer: Quillbase Ltd"}) {
    LayoutObject* o = nullptr;
    ASSERT_TRUE(layout_object_alloc(&o, chain).ok());
    TextStyle s;
    ASSERT_TRUE(textstyle_copy(&s, nullptr).ok());
    s.border.border = y < -20 ? kBorderThin : 0;
    s.paper_colour = y < -20 ? 0xFFFFFF00 : 0xFFFFFFFF;
    const int32_t fbox[4] = {40 * 400, (y - 40) * 400, 500 * 400, y * 400};
    ASSERT_TRUE(frame_new(&o->frame, o, &s, fbox, 0xFFF, text, long(std::strlen(text))).ok());
    ASSERT_TRUE(textstyle_release(&s).ok());
    std::copy(fbox, fbox + 4, o->box);
    layout_object_compute_extent(o);
    o->next = chain->objects;
    chain->objects = o;
    y -= 60;
  }
  w->view->first_chain = chain;
  w->scale = 0.0025;
  ASSERT_TRUE(wimp_force_redraw(w->handle, nullptr).ok());
  QApplication::processEvents();
  WindowObject* o = window_lookup(w->handle);
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->host(), nullptr);
  const std::string path = std::string(QB_TEST_TMP) + "/database-window-layout.png";
  EXPECT_TRUE(o->host()->save_image(path.c_str()));

  // A new value repaints the changed lines of the field in every window
  // that shows its layout.
  LayoutFrame* field = chain->objects->frame;  // the bordered field, added last
  const std::string customer = "Customer: Quillbase Limited";
  ASSERT_TRUE(frame_refresh(field, 0xFFF, customer.data(), long(customer.size()), uint32_t(w->handle)).ok());
  QApplication::processEvents();
  for (int32_t k = 0; k < field->line_total; ++k) EXPECT_FALSE(field->lines[size_t(k)].flags & kLineChanged) << k;
  const std::string after = std::string(QB_TEST_TMP) + "/database-window-layout-refreshed.png";
  EXPECT_TRUE(o->host()->save_image(after.c_str()));
  w->view->first_chain = nullptr;
  ASSERT_TRUE(layout_delete_chain(chain, Err()).ok());
  EXPECT_TRUE(dbwin_close(w, Err()).ok());
  window_delete_all();
}

}  // namespace
