// A layout window in design worked as a person would: Ctrl-C and Ctrl-V
// paste an independent copy of the selection where the next click goes; a
// whole-box drag with Shift held copies the selection to the drop and
// leaves the originals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/views/window_chain.h"
#include "dbwindows/views/pointer_events.h"
#include "desktop/core/drag_drop.h"
#include "desktop/core/pointer.h"
#include "desktop/core/redraw.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "host/clipboard/pastebuf.h"
#include "layouts/designer/designer_drag.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_rubber.h"
#include "layouts/designer/designer_select.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "platform/host_window.h"
#include "platform/keyboard.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"

namespace QB_FILE_NS {

class DesignerClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    dbwin_cascade_reset();
    ASSERT_TRUE(dbwin_create(0, nullptr, true, nullptr, "/data/Clip.qb1", &w).ok());
    std::snprintf(w->title, sizeof w->title, "Clip");
    const int32_t box[4] = {0, -280 * 400, 760 * 400, 0};
    ASSERT_TRUE(dbwin_chain_new(&chain, nullptr, nullptr, box).ok());
    std::copy(box, box + 4, chain->box_b);
    std::copy(box, box + 4, chain->box_c);
    chain->flags &= ~0x800u;  // no snapping: boxes go where the pointer says
    int32_t y = -20;
    for (const char* text : {"Name", "Address"}) {
      LayoutObject* o = nullptr;
      const int32_t fbox[4] = {40 * 400, (y - 40) * 400, 300 * 400, y * 400};
      ASSERT_TRUE(dbwin_add_object(chain, 0, nullptr, fbox, 0, &o, kObjOutlined | kObjResizable,
                                   uint32_t(kObjHidden) | kObjOutlined | kObjResizable)
                      .ok());
      ASSERT_TRUE(frame_set_text(o->frame, 0xFFF, text, long(std::strlen(text))).ok());
      objects.push_back(o);
      y -= 70;
    }
    w->view->first_chain = chain;
    w->scale = kLayoutScale100;
    window = window_lookup(w->handle);
    ASSERT_NE(window, nullptr);
    window_mouse_move(window, 0, 20, 20);  // the pointer goes over the window
    ASSERT_TRUE(wimp_force_redraw(w->handle, nullptr).ok());
    QApplication::processEvents();
  }
  void TearDown() override {
    keyboard_set_down(HostKey::kShift, false);
    drag_reset();
    pastebuf_clear();
    if (w) {
      w->view->first_chain = nullptr;
      EXPECT_TRUE(dbwin_delete_chain(chain, Err()).ok());
      EXPECT_TRUE(dbwin_close(w, Err()).ok());
    }
    window_delete_all();
  }
  int key(int code) {
    WimpEvent ev;
    ev.word[0] = wimp::kKeyPressed;
    ev.word[1] = int32_t(w->handle);
    ev.word[7] = code;
    int claimed = 0;
    Err e = dbwin_layout_redraw_handler(&ev, nullptr, &claimed);
    EXPECT_TRUE(e.ok()) << e.text();
    return claimed;
  }
  int click(int32_t x, int32_t y, int buttons = kButtonSelect) {
    pointer_move_to(x, y);
    WimpEvent ev;
    ev.word[0] = wimp::kMouseClick;
    ev.word[1] = x;
    ev.word[2] = y;
    ev.word[3] = buttons;
    ev.word[4] = int32_t(w->handle);
    ev.word[5] = -1;
    int claimed = 0;
    Err e = dbwin_layout_redraw_handler(&ev, nullptr, &claimed);
    EXPECT_TRUE(e.ok()) << e.text();
    return claimed;
  }
  void screen_of(int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    const int32_t box[4] = {x, y, x, y};
    int32_t out[4];
    ASSERT_TRUE(layout_box_to_screen(chain, uint32_t(w->handle), w->scale, box, out).ok());
    *sx = out[0];
    *sy = out[1];
  }
  // The layout point of a screen point.
  void layout_of(int32_t sx, int32_t sy, int32_t* x, int32_t* y) {
    WindowRecord* r = chain;
    ASSERT_TRUE(layout_window_to_layout(&r, uint32_t(w->handle), w->scale, sx, sy, x, y).ok());
  }
  QImage shot(const char* leaf) {
    QApplication::processEvents();
    const std::string path = std::string(QB_TEST_TMP) + "/" + leaf;
    if (!window->host() || !window->host()->save_image(path.c_str())) return QImage();
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
  }
  std::vector<LayoutObject*> all() const {
    std::vector<LayoutObject*> out;
    for (LayoutObject* o = chain->objects; o; o = o->next) out.push_back(o);
    return out;
  }
  DocumentWindow* w = nullptr;
  WindowRecord* chain = nullptr;
  WindowObject* window = nullptr;
  std::vector<LayoutObject*> objects;
};

TEST_F(DesignerClipboard, CtrlCAndCtrlVPasteAnIndependentCopyWhereTheClickGoes) {
  ASSERT_TRUE(layout_select_frame(chain, objects[1]).ok());
  const std::vector<int32_t> original(objects[1]->box, objects[1]->box + 4);
  EXPECT_EQ(key(3), 1);  // Ctrl-C
  int32_t kind = 0;
  long length = 0;
  pastebuf_get(&kind, nullptr, &length);
  EXPECT_GT(length, 0);
  EXPECT_EQ(all().size(), 2u);  // a copy takes nothing away
  EXPECT_EQ(key(22), 1);        // Ctrl-V: the next click places it
  int32_t sx = 0, sy = 0;
  screen_of(400 * 400, -150 * 400, &sx, &sy);
  EXPECT_EQ(click(sx, sy), 1);
  std::vector<LayoutObject*> now = all();
  ASSERT_EQ(now.size(), 3u);
  LayoutObject* pasted = now.back();
  ASSERT_NE(pasted, objects[0]);
  ASSERT_NE(pasted, objects[1]);
  EXPECT_EQ(pasted->frame->text, "Address");
  int32_t px = 0, py = 0;
  layout_of(sx, sy, &px, &py);
  EXPECT_EQ(pasted->box[0], px);  // its top-left at the click
  EXPECT_EQ(pasted->box[3], py);
  EXPECT_EQ(pasted->box[2] - pasted->box[0], original[2] - original[0]);
  shot("designer-pasted.png");
  // Independent: changing the copy leaves the original as it was.
  EXPECT_NE(pasted->frame, objects[1]->frame);
  EXPECT_NE(pasted->id, objects[1]->id);
  ASSERT_TRUE(frame_set_text(pasted->frame, 0xFFF, "Changed", 7).ok());
  const int32_t moved[4] = {pasted->box[0] + 4000, pasted->box[1], pasted->box[2] + 4000, pasted->box[3]};
  ASSERT_TRUE(layout_object_store_box(pasted, moved, false).ok());
  EXPECT_EQ(objects[1]->frame->text, "Address");
  EXPECT_EQ(std::vector<int32_t>(objects[1]->box, objects[1]->box + 4), original);
  // A second Ctrl-V pastes a second, separate copy.
  EXPECT_EQ(key(22), 1);
  screen_of(400 * 400, -230 * 400, &sx, &sy);
  EXPECT_EQ(click(sx, sy), 1);
  now = all();
  ASSERT_EQ(now.size(), 4u);
  EXPECT_EQ(now.back()->frame->text, "Address");
  EXPECT_NE(now.back()->frame, pasted->frame);
}

// The Copy key cuts as Ctrl-X does (the selection goes to the clipboard and
// leaves the layout); the Insert key pastes as Ctrl-V does, where the next
// click goes.
TEST_F(DesignerClipboard, TheCopyKeyCutsAndTheInsertKeyPastesAsCtrlXAndCtrlV) {
  const struct Case {
    int cut, paste;
  } cases[] = {{395, 461}, {24, 22}, {395, 22}, {24, 461}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cut) + " then " + std::to_string(c.paste));
    std::vector<LayoutObject*> now = all();
    ASSERT_FALSE(now.empty());
    LayoutObject* cut = now.back();
    const std::string text = cut->frame->text;
    const std::vector<int32_t> size{cut->box[2] - cut->box[0], cut->box[3] - cut->box[1]};
    const size_t count = now.size();
    ASSERT_TRUE(layout_select_frame(chain, cut).ok());
    pastebuf_clear();
    EXPECT_EQ(key(c.cut), 1);
    int32_t kind = 0;
    long length = 0;
    pastebuf_get(&kind, nullptr, &length);
    EXPECT_GT(length, 0);
    now = all();
    EXPECT_EQ(now.size(), count - 1);  // cut: the frame has left the layout
    for (LayoutObject* o : now) EXPECT_NE(o->frame->text, text);
    EXPECT_EQ(key(c.paste), 1);
    EXPECT_EQ(all().size(), count - 1);  // nothing yet: the click places it
    int32_t sx = 0, sy = 0;
    screen_of(420 * 400, -200 * 400, &sx, &sy);
    EXPECT_EQ(click(sx, sy), 1);
    now = all();
    ASSERT_EQ(now.size(), count);
    LayoutObject* pasted = now.back();
    EXPECT_EQ(pasted->frame->text, text);
    int32_t px = 0, py = 0;
    layout_of(sx, sy, &px, &py);
    EXPECT_EQ(pasted->box[0], px);
    EXPECT_EQ(pasted->box[3], py);
    EXPECT_EQ(std::vector<int32_t>({pasted->box[2] - pasted->box[0], pasted->box[3] - pasted->box[1]}), size);
  }
  // In data entry, outside the window whose frames are being edited,
  // neither key is the designer's: nothing is cut or pasted.
  chain->flags |= 4;
  ASSERT_TRUE(layout_select_frame(chain, all().front()).ok());
  const size_t count = all().size();
  pastebuf_clear();
  key(395);
  EXPECT_EQ(all().size(), count);
  int32_t kind = 0;
  long length = 0;
  pastebuf_get(&kind, nullptr, &length);
  EXPECT_EQ(length, 0);
  key(461);
  EXPECT_EQ(all().size(), count);
  chain->flags &= ~4u;
}

// Clicks in the window reach the designer by button: Select selects one
// (on empty space none), Adjust toggles, a Select drag on empty space or
// Adjust on empty space starts a rubber band (the plain one selects
// afresh), a Select drag on a frame not selected starts nothing.
TEST_F(DesignerClipboard, ClicksReachTheDesignerByButton) {
  int32_t ax = 0, ay = 0, bx = 0, by = 0, ex = 0, ey = 0;
  const auto middle = [&](LayoutObject* o, int32_t* x, int32_t* y) {
    screen_of((o->box[0] + o->box[2]) / 2, (o->box[1] + o->box[3]) / 2, x, y);
  };
  middle(objects[0], &ax, &ay);
  middle(objects[1], &bx, &by);
  screen_of(600 * 400, -250 * 400, &ex, &ey);
  const auto selected = [&] {
    return std::vector<bool>{layout_object_is_selected(objects[0]), layout_object_is_selected(objects[1])};
  };
  using Sel = std::vector<bool>;
  EXPECT_EQ(click(ax, ay), 1);
  EXPECT_EQ(selected(), Sel({true, false}));
  EXPECT_EQ(click(bx, by, kButtonAdjust), 1);
  EXPECT_EQ(selected(), Sel({true, true}));
  EXPECT_EQ(click(bx, by, kButtonAdjust), 1);
  EXPECT_EQ(selected(), Sel({true, false}));
  EXPECT_EQ(click(ex, ey, kButtonAdjust), 1);  // extends: the selection stays
  EXPECT_TRUE(layout_rubber_active());
  EXPECT_EQ(selected(), Sel({true, false}));
  layout_rubber_cancel();
  drag_reset();
  EXPECT_EQ(click(bx, by, kButtonSelectDrag), 1);  // not selected: no drag
  EXPECT_FALSE(layout_drag_active());
  EXPECT_FALSE(layout_rubber_active());
  EXPECT_EQ(click(ex, ey, kButtonSelectDrag), 1);
  EXPECT_TRUE(layout_rubber_active());
  EXPECT_EQ(selected(), Sel({false, false}));
  layout_rubber_cancel();
  drag_reset();
  EXPECT_EQ(click(ax, ay), 1);
  EXPECT_EQ(click(ex, ey), 1);  // Select on empty space: nothing selected
  EXPECT_EQ(selected(), Sel({false, false}));
}

TEST_F(DesignerClipboard, AWholeBoxDragWithShiftCopiesAndLeavesTheOriginals) {
  ASSERT_TRUE(layout_select_frame(chain, objects[0]).ok());
  const std::vector<int32_t> before(objects[0]->box, objects[0]->box + 4);
  int32_t sx = 0, sy = 0;
  screen_of((before[0] + before[2]) / 2, (before[1] + before[3]) / 2, &sx, &sy);
  // A resize handle (the bottom one, 8 OS units below the middle of the
  // bottom edge) dragged with Shift held is still a resize.
  int32_t hx = 0, hy = 0;
  screen_of((before[0] + before[2]) / 2, before[1], &hx, &hy);
  keyboard_set_down(HostKey::kShift, true);
  EXPECT_EQ(click(hx, hy - 8, kButtonSelectDrag), 1);
  ASSERT_TRUE(layout_drag_active());
  EXPECT_EQ(layout_drag_state().mask, 2u);
  EXPECT_FALSE(layout_drag_state().copy);
  layout_drag_cancel();
  drag_reset();
  // The whole box with Shift held: a copy.
  EXPECT_EQ(click(sx, sy, kButtonSelectDrag), 1);
  ASSERT_TRUE(layout_drag_active());
  EXPECT_EQ(layout_drag_state().mask, 15u);
  EXPECT_TRUE(layout_drag_state().copy);
  keyboard_set_down(HostKey::kShift, false);
  pointer_move_to(sx + 120, sy - 40);
  int cancel = 0;
  ASSERT_TRUE(layout_drag_end(0, &cancel).ok());
  EXPECT_EQ(cancel, 1);
  std::vector<LayoutObject*> now = all();
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(std::vector<int32_t>(objects[0]->box, objects[0]->box + 4), before);
  EXPECT_FALSE(objects[0]->flags & kObjSelected);
  LayoutObject* copy = now.back();
  ASSERT_NE(copy, objects[0]);
  ASSERT_NE(copy, objects[1]);
  EXPECT_EQ(copy->frame->text, "Name");
  EXPECT_EQ(copy->box[0], before[0] + 120 * 400);
  EXPECT_EQ(copy->box[1], before[1] - 40 * 400);
  EXPECT_TRUE(layout_object_is_selected(copy));
  EXPECT_FALSE(copy->flags & kObjHidden);
  shot("designer-shift-drag-copy.png");
  // Without Shift the same drag moves.
  pointer_move_to(sx + 120, sy - 40);
  ASSERT_TRUE(layout_select_frame(chain, objects[1]).ok());
  const std::vector<int32_t> second(objects[1]->box, objects[1]->box + 4);
  screen_of((second[0] + second[2]) / 2, (second[1] + second[3]) / 2, &sx, &sy);
  EXPECT_EQ(click(sx, sy, kButtonSelectDrag), 1);
  ASSERT_TRUE(layout_drag_active());
  EXPECT_FALSE(layout_drag_state().copy);
  pointer_move_to(sx + 40, sy);
  ASSERT_TRUE(layout_drag_end(0, &cancel).ok());
  EXPECT_EQ(all().size(), 3u);
  EXPECT_EQ(objects[1]->box[0], second[0] + 40 * 400);
}

// Selecting draws the outline and handles over what the window shows, and
// deselecting takes them away again: nothing of them is left behind, and
// the frames are drawn as they were.
TEST_F(DesignerClipboard, ASelectionChangeLeavesNoMarksBehind) {
  const QImage before = shot("designer-unselected.png");
  ASSERT_FALSE(before.isNull());
  ASSERT_TRUE(layout_select_frame(chain, objects[0]).ok());
  const QImage selected = shot("designer-selected-marks.png");
  EXPECT_NE(selected, before);  // the outline and handles show
  ASSERT_TRUE(layout_toggle_object(chain, objects[1]).ok());
  EXPECT_NE(shot("designer-two-selected.png"), selected);
  ASSERT_TRUE(layout_clear_selection(chain).ok());
  EXPECT_EQ(shot("designer-unselected-again.png"), before);
}

}  // namespace QB_FILE_NS
