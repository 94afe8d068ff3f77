// A database window in design mode: the selection's outline and handles
// painted over the layout through the window's own redraw, cursor keys
// moving the selection by exactly 800 millipoints and repainting it, and
// the picture written for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "desktop/core/redraw.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "desktop/core/drag_drop.h"
#include "desktop/core/pointer.h"
#include "desktop/core/wimp_calls.h"
#include "layouts/designer/designer_drag.h"
#include "layouts/designer/designer_rubber.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_coords.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"

namespace QB_FILE_NS {

// One window and one chain serve the stages in turn: cursor keys, an unlisted key, a mouse drag, a
// rubber band, then Escape. A stage starts from the state the last one left, so their order
// matters; the band relies on where the keys and the drag have put the second object.
TEST(DesignerWindow, KeysMoveTheSelectionAndTheHandlesFollow) {
  qt_application();
  render_install_desktop_services();
  set_host_window_factory(nullptr);
  dbwin_cascade_reset();
  DocumentWindow* w = nullptr;
  ASSERT_TRUE(dbwin_create(0, nullptr, true, nullptr, "/data/Design.qb1", &w).ok());
  std::snprintf(w->title, sizeof w->title, "Design");
  auto* chain = new WindowRecord;
  const int32_t box[4] = {0, -200 * 400, 600 * 400, 0};
  std::copy(box, box + 4, chain->box);
  std::copy(box, box + 4, chain->box_b);
  std::copy(box, box + 4, chain->box_c);
  int32_t y = -20;
  std::vector<LayoutObject*> objects;
  for (const char* text : {"Name", "Address"}) {
    LayoutObject* o = nullptr;
    ASSERT_TRUE(layout_object_alloc(&o, chain).ok());
    // Boxes run downwards from zero, at 400 millipoints to an OS unit. With y at -20 the first
    // spans -24000 to -8000; with y at -90 the second spans -52000 to -36000, leaving 30 units
    // between them.
    const int32_t fbox[4] = {40 * 400, (y - 40) * 400, 400 * 400, y * 400};
    ASSERT_TRUE(frame_new(&o->frame, o, nullptr, fbox, 0xFFF, text, long(std::strlen(text))).ok());
    std::copy(fbox, fbox + 4, o->box);
    layout_object_compute_extent(o);
    o->flags = kObjOutlined | kObjResizable;
    // Walks to the last link and appends, so the chain holds the objects in the same order as the
    // vector.
    LayoutObject** t = &chain->objects;
    while (*t) t = &(*t)->next;
    *t = o;
    objects.push_back(o);
    y -= 70;
  }
  objects[1]->flags |= kObjSelected;
  w->view->first_chain = chain;
  // 0.0025 OS units to a millipoint is the inverse of 400, so the chain's width of 240000 becomes
  // 600 units. The drag and rubber band calls below are passed the same scale.
  w->scale = 0.0025;
  ASSERT_TRUE(wimp_force_redraw(w->handle, nullptr).ok());
  QApplication::processEvents();
  WindowObject* o = window_lookup(w->handle);
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->host(), nullptr);
  EXPECT_TRUE(o->host()->save_image((std::string(QB_TEST_TMP) + "/designer-window.png").c_str()));

  const int32_t x0 = objects[1]->box[0], y0 = objects[1]->box[1];
  for (int key : {397, 397, 415}) {  // Right, Right, Shift-Up
    WimpEvent ev;
    ev.word[0] = wimp::kKeyPressed;
    ev.word[1] = int32_t(w->handle);
    ev.word[7] = key;
    int claimed = 0;
    ASSERT_TRUE(dbwin_layout_redraw_handler(&ev, nullptr, &claimed).ok());
    EXPECT_EQ(claimed, 1);
  }
  // Two plain steps of 800 make 1600, while the single Shift step gives 3200, four times as far.
  EXPECT_EQ(objects[1]->box[0], x0 + 1600);
  EXPECT_EQ(objects[1]->box[1], y0 + 3200);
  EXPECT_EQ(objects[0]->box[0], 40 * 400);
  QApplication::processEvents();
  EXPECT_TRUE(o->host()->save_image((std::string(QB_TEST_TMP) + "/designer-window-moved.png").c_str()));
  // An unlisted key passes by.
  WimpEvent ev;
  ev.word[0] = wimp::kKeyPressed;
  ev.word[1] = int32_t(w->handle);
  ev.word[7] = 'q';
  int claimed = 0;
  ASSERT_TRUE(dbwin_layout_redraw_handler(&ev, nullptr, &claimed).ok());
  EXPECT_EQ(claimed, 0);

  // A mouse drag of the selection by 40 OS units right and 20 down: the
  // drop in the same window moves it by as much (no snapping here).
  chain->flags &= ~0x800u;
  // A copy, because the drop changes the object's own box.
  const int32_t before[4] = {objects[1]->box[0], objects[1]->box[1], objects[1]->box[2], objects[1]->box[3]};
  int32_t screen[4];
  ASSERT_TRUE(layout_box_to_screen(chain, uint32_t(w->handle), 0.0025, objects[1]->box, screen).ok());
  // Grabs the object at its centre; the pointer check below confirms that this point lies over the
  // window before the drag starts.
  const int32_t px = (screen[0] + screen[2]) / 2, py = (screen[1] + screen[3]) / 2;
  window_mouse_move(o, 0, 20, 20);  // the pointer goes over the window
  pointer_move_to(px, py);
  int32_t pointer[5];
  ASSERT_TRUE(wimp_get_pointer_info(pointer).ok());
  ASSERT_EQ(pointer[3], int32_t(w->handle));
  ASSERT_TRUE(layout_drag_start(chain, w->handle, 0.0025, objects[1], 15, pointer, false).ok());
  EXPECT_TRUE(layout_drag_active());
  pointer_move_to(px + 40, py - 20);
  int cancel = 0;
  ASSERT_TRUE(layout_drag_end(0, &cancel).ok());
  EXPECT_EQ(cancel, 1);
  EXPECT_FALSE(layout_drag_active());
  // 40 units at 400 millipoints are 16000 rightwards; 20 units down are -8000, since y grows
  // upwards. The unchanged width shows that the box was moved and not resized.
  EXPECT_EQ(objects[1]->box[0], before[0] + 16000);
  EXPECT_EQ(objects[1]->box[1], before[1] - 8000);
  EXPECT_EQ(objects[1]->box[2] - objects[1]->box[0], before[2] - before[0]);
  drag_reset();

  // A rubber band from below right to above left over the first object
  // only selects it alone.
  ASSERT_TRUE(layout_clear_selection(chain).ok());
  int32_t first[4];
  ASSERT_TRUE(layout_box_to_screen(chain, uint32_t(w->handle), 0.0025, objects[0]->box, first).ok());
  // In layout units the first object spans 40 to 400 across and -60 to -20 in height, so the band
  // starts outside it at (410, -64). The second object's top is by now at -102 (-90, plus 8 from
  // the keys, less 20 from the drag), clear of the band.
  pointer_move_to(first[2] + 10, first[1] - 4);
  ASSERT_TRUE(wimp_get_pointer_info(pointer).ok());
  ASSERT_TRUE(layout_rubber_start(chain, w->handle, 0.0025, pointer, kObjSelected, kObjSelected).ok());
  EXPECT_TRUE(layout_rubber_active());
  WimpEvent end;
  end.word[0] = wimp::kUserDragBox;
  end.word[1] = first[2] + 10;
  end.word[2] = first[1] - 4;
  // The band ends inside the first object, at (60, -30), so it overlaps the object without
  // enclosing it, and that is enough to select it.
  end.word[3] = first[0] + 20;
  end.word[4] = first[3] - 10;
  claimed = 0;
  ASSERT_TRUE(layout_rubber_event(&end, nullptr, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  EXPECT_FALSE(layout_rubber_active());
  EXPECT_TRUE(layout_object_is_selected(objects[0]));
  EXPECT_FALSE(layout_object_is_selected(objects[1]));
  // Escape cancels a band: nothing changes.
  ASSERT_TRUE(layout_rubber_start(chain, w->handle, 0.0025, pointer, 0, kObjSelected).ok());
  WimpEvent escape;
  escape.word[0] = wimp::kKeyPressed;
  escape.word[7] = 27;
  claimed = 0;
  ASSERT_TRUE(layout_rubber_event(&escape, nullptr, &claimed).ok());
  EXPECT_FALSE(layout_rubber_active());
  EXPECT_TRUE(layout_object_is_selected(objects[0]));

  // The test owns the chain, so it is detached before being deleted and closing the window cannot
  // reach freed objects.
  w->view->first_chain = nullptr;
  ASSERT_TRUE(layout_delete_chain(chain, Err()).ok());
  EXPECT_TRUE(dbwin_close(w, Err()).ok());
  window_delete_all();
}

}  // namespace
