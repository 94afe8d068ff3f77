// Dragging a report section's divider in a design window: a Select drag
// with the divider in reach starts the drag (divider mode on, the window's
// events claimed), null events keep the divider pointer, the drag's end
// sets the section's height on the locked grid, Escape leaves it; either
// way the mode bits come back.  Out of the window's visible area the
// window scrolls towards the pointer and the drop lands where the scrolled
// window shows it.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <string>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/design/designer_hooks.h"
#include "dbwindows/views/catalogue_windows.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/design/page_follow.h"
#include "dbwindows/views/pointer_events.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/design/section_drag_events.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/drag_drop.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/pointer.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "desktop/core/wimp_calls.h"
#include "layouts/model/layout_coords.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/designer/designer_move.h"
#include "layouts/model/layout_object.h"
#include "platform/clock.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"

namespace QB_FILE_NS {

class DividerDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    ASSERT_TRUE(dbwin_create(0, nullptr, true, nullptr, "/data/Divider.qb1", &w_).ok());
    const int32_t box[4] = {0, -720000, 595000, 0};
    ASSERT_TRUE(dbwin_chain_new(&chain_, nullptr, nullptr, box).ok());
    LayoutObject* o = nullptr;
    const int32_t text[4] = {10000, -50000, 200000, -20000};
    ASSERT_TRUE(dbwin_add_object(chain_, 0, nullptr, text, 0, &o, 0, kObjHidden).ok());
    chain_->flags &= ~0x10000000u;
    w_->view->first_chain = chain_;
    w_->scale = kLayoutScale100;
    w_->zoom = 100;
    ASSERT_TRUE(section_open(chain_, kSectionFooter, 0).ok());
    ASSERT_EQ(section_bottom(chain_), -86000);
    window_mouse_move(window_lookup(w_->handle), 0, 20, 20);
  }
  void TearDown() override {
    if (section_divider_drag_active()) {
      WimpEvent escape;
      escape.word[0] = wimp::kKeyPressed;
      escape.word[7] = 27;
      int claimed = 0;
      section_drag_event(&escape, nullptr, &claimed).ignore();
    }
    dbwin_install_designer_hooks();  // the program's grid look-up again
    w_->view->first_chain = nullptr;
    EXPECT_TRUE(dbwin_delete_chain(chain_, Err()).ok());
    EXPECT_TRUE(dbwin_close(w_, Err()).ok());
    window_delete_all();
  }
  // The screen point of chain height y at x = 300000, the pointer there.
  void point_at(int32_t y, int32_t* sx, int32_t* sy) {
    const int32_t box[4] = {300000, y, 300000, y};
    int32_t out[4];
    ASSERT_TRUE(layout_box_to_screen(chain_, uint32_t(w_->handle), w_->scale, box, out).ok());
    *sx = out[0];
    *sy = out[1];
    pointer_move_to(*sx, *sy);
  }
  int send(int reason, int32_t y = 0, int key = 0) {
    WimpEvent ev;
    ev.word[0] = reason;
    ev.word[1] = 0;
    ev.word[2] = y;
    ev.word[3] = 0;
    ev.word[4] = y;
    ev.word[7] = key;
    int claimed = 0;
    Err e = section_drag_event(&ev, nullptr, &claimed);
    EXPECT_TRUE(e.ok()) << e.text();
    return claimed;
  }
  DocumentWindow* w_ = nullptr;
  WindowRecord* chain_ = nullptr;
};

TEST_F(DividerDrag, ADragEndSetsTheHeightOnTheLockedGridAndEscapeLeavesIt) {
  // The layout's grid, locked: y steps of 7086.
  static int32_t grid[kGridWords];
  grid_init(grid, nullptr);
  grid[kGridLock] = 1;
  layout_set_grid_lookup([](WindowRecord*) { return &grid[0]; });
  ASSERT_EQ(layout_grid_of(chain_), grid);
  const uint32_t mode = chain_->flags & 0x20000870u;
  int32_t sx = 0, sy = 0;
  point_at(-86000 + 2000, &sx, &sy);
  bool claimed = false;
  ASSERT_TRUE(dbwin_pointer_click(chain_, kButtonSelectDrag, 300000, -84000, &claimed).ok());
  EXPECT_TRUE(claimed);
  ASSERT_TRUE(section_divider_drag_active());
  EXPECT_EQ(section_divider_drag_section(), chain_);
  EXPECT_EQ(chain_->flags & 0x20000870u, 0x20u);
  EXPECT_EQ(send(wimp::kNull), 1);
  // 100 OS units lower: 40000 millipoints, the divider to -126000, on the
  // grid -127548.
  EXPECT_EQ(send(wimp::kUserDragBox, sy - 100), 1);
  EXPECT_FALSE(section_divider_drag_active());
  EXPECT_EQ(chain_->flags & 0x20000870u, mode);
  EXPECT_EQ(section_height(chain_), 127548);

  // Escape: the height stays.
  point_at(-127548, &sx, &sy);
  ASSERT_TRUE(dbwin_pointer_click(chain_, kButtonSelectDrag, 300000, -127548, &claimed).ok());
  ASSERT_TRUE(section_divider_drag_active());
  EXPECT_EQ(send(wimp::kKeyPressed, 0, 'a'), 0);
  EXPECT_EQ(send(wimp::kKeyPressed, 0, 27), 1);
  EXPECT_FALSE(section_divider_drag_active());
  EXPECT_EQ(section_height(chain_), 127548);
  EXPECT_EQ(chain_->flags & 0x20000870u, mode);

  // Above the section's objects the divider stops at their lowest edge.
  point_at(-127548, &sx, &sy);
  ASSERT_TRUE(dbwin_pointer_click(chain_, kButtonSelectDrag, 300000, -127548, &claimed).ok());
  ASSERT_TRUE(section_divider_drag_active());
  EXPECT_EQ(send(wimp::kUserDragBox, sy + 1000), 1);
  // On the grid it would be -49602, inside the object: the edge holds.
  EXPECT_EQ(section_height(chain_), 50000);
}

TEST_F(DividerDrag, AClickAwayFromTheDividerStartsNoDrag) {
  bool claimed = false;
  int32_t sx = 0, sy = 0;
  point_at(-40000, &sx, &sy);
  ASSERT_TRUE(dbwin_pointer_click(chain_, kButtonSelectDrag, 300000, -40000, &claimed).ok());
  EXPECT_FALSE(section_divider_drag_active());
  EXPECT_EQ(chain_->flags & 0x20u, 0u);
}

// The pointer below the window's visible area: the window scrolls down by
// the pointer's distance (no sooner than a step allows), the drag's limits
// follow on screen, and the drop sets the height where the scrolled window
// shows the pointer.  Back inside, the window stops scrolling.
TEST_F(DividerDrag, BelowTheWindowTheWindowScrollsAndTheDropFollowsIt) {
  layout_set_grid_lookup([](WindowRecord*) -> int32_t* { return nullptr; });
  int32_t sx = 0, sy = 0;
  point_at(-86000 + 2000, &sx, &sy);
  bool claimed = false;
  ASSERT_TRUE(dbwin_pointer_click(chain_, kButtonSelectDrag, 300000, -84000, &claimed).ok());
  ASSERT_TRUE(section_divider_drag_active());
  // The window shows the whole page when scrolled (1800 OS units).
  const int32_t extent[4] = {0, -1800, 1488, 0};
  ASSERT_TRUE(wimp_set_extent(w_->handle, extent).ok());
  WindowState before;
  ASSERT_TRUE(wimp_get_window_state(w_->handle, &before).ok());
  const int32_t below = before.visible[1] - 100;
  // Select held, the pointer 100 below the window (a null event follows).
  clock_set_fixed_tick(90000);
  window_mouse_move(window_lookup(w_->handle), HostWindowReceiver::kKeyLeft, (sx - before.visible[0]) / 2,
                    (before.visible[3] - below) / 2);
  ASSERT_TRUE(section_divider_drag_active());
  int32_t p[5];
  ASSERT_TRUE(wimp_get_pointer_info(p).ok());
  ASSERT_EQ(p[1], below) << "the drag's limits reach below the window";
  // Where the pointer is in the layout before any scroll.
  WindowRecord* r = chain_;
  int32_t lx = 0, unscrolled = 0;
  ASSERT_TRUE(layout_window_to_layout(&r, uint32_t(w_->handle), w_->scale, sx, below, &lx, &unscrolled).ok());

  const auto null_at = [&](uint32_t t) {
    clock_set_fixed_tick(90000 + t);
    EXPECT_EQ(send(wimp::kNull), 1);
    WimpEvent e;
    while (wimp_take_event(&e)) {
      int c = 0;
      EXPECT_TRUE(wind_process_event(&e, &c).ok());
      // Opened as asked when no handler took it (the program's task does).
      if (!c && e.word[0] == wimp::kOpenWindow) {
        EXPECT_TRUE(wimp_open_window(reinterpret_cast<WindowOpen*>(e.data())).ok());
      }
    }
  };
  EXPECT_EQ(drag_autoscroll_window(), w_->handle);
  null_at(30);  // too soon for a step
  WindowState now;
  ASSERT_TRUE(wimp_get_window_state(w_->handle, &now).ok());
  EXPECT_EQ(now.scroll_y, before.scroll_y);
  null_at(100);
  ASSERT_TRUE(wimp_get_window_state(w_->handle, &now).ok());
  EXPECT_EQ(now.scroll_y, before.scroll_y - 100) << "by the pointer's distance below the window";
  null_at(110);  // the drag box moves with the contents
  ASSERT_TRUE(wimp_get_pointer_info(p).ok());
  EXPECT_EQ(p[1], below);

  r = chain_;
  int32_t scrolled = 0;
  ASSERT_TRUE(layout_window_to_layout(&r, uint32_t(w_->handle), w_->scale, sx, below, &lx, &scrolled).ok());
  EXPECT_EQ(scrolled, unscrolled - 40000);
  EXPECT_EQ(send(wimp::kUserDragBox, below), 1);
  EXPECT_FALSE(section_divider_drag_active());
  EXPECT_EQ(drag_autoscroll_window(), 0) << "the drag's end ends the scrolling";
  // The divider is 2000 below where the drag took hold of it.
  EXPECT_EQ(section_height(chain_), 2000 - scrolled);
  clock_use_host();
}

// Cursor keys move the pointer during the drag (Ctrl: 16 pixels); other
// keys are not the drag's.
TEST_F(DividerDrag, CursorKeysMoveThePointer) {
  int32_t sx = 0, sy = 0;
  point_at(-86000 + 2000, &sx, &sy);
  bool claimed = false;
  ASSERT_TRUE(dbwin_pointer_click(chain_, kButtonSelectDrag, 300000, -84000, &claimed).ok());
  ASSERT_TRUE(section_divider_drag_active());
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(w_->handle, &s).ok());
  window_mouse_move(window_lookup(w_->handle), HostWindowReceiver::kKeyLeft, (sx - s.visible[0]) / 2,
                    (s.visible[3] - sy) / 2);  // Select held there
  int32_t p[5];
  ASSERT_TRUE(wimp_get_pointer_info(p).ok());
  const int32_t y = p[1];
  EXPECT_EQ(send(wimp::kKeyPressed, 0, 430), 1);  // Ctrl-Down
  ASSERT_TRUE(wimp_get_pointer_info(p).ok());
  EXPECT_EQ(p[1], y - 32);
  EXPECT_EQ(p[0], sx);
  EXPECT_EQ(send(wimp::kKeyPressed, 0, 'x'), 0);
  EXPECT_TRUE(section_divider_drag_active());
}

// The window's layout goes while the divider is dragged: the drag ends at
// the next event without touching the section that went.
TEST_F(DividerDrag, ADragWhoseSectionWentEndsQuietly) {
  int32_t sx = 0, sy = 0;
  point_at(-86000 + 2000, &sx, &sy);
  bool claimed = false;
  ASSERT_TRUE(dbwin_pointer_click(chain_, kButtonSelectDrag, 300000, -84000, &claimed).ok());
  ASSERT_TRUE(section_divider_drag_active());
  for (int reason : {int(wimp::kNull), int(wimp::kUserDragBox)}) {
    SCOPED_TRACE(reason);
    if (!section_divider_drag_active()) {
      ASSERT_TRUE(dbwin_pointer_click(chain_, kButtonSelectDrag, 300000, -84000, &claimed).ok());
    }
    ASSERT_TRUE(section_divider_drag_active());
    // The window shows no chain now (as when its layout is dropped).
    w_->view->first_chain = nullptr;
    EXPECT_EQ(send(reason, sy - 100), 1);
    EXPECT_FALSE(section_divider_drag_active());
    w_->view->first_chain = chain_;
    EXPECT_EQ(section_bottom(chain_), -86000);
  }
}

}  // namespace

namespace QB_FILE_NS {

// A body dragged taller than its page makes the set-up a custom size
// tall enough for it and ends a fixed number down; a drag given up leaves
// the set-up alone.
TEST_F(DividerDrag, APageTooShortForTheDraggedBodyGrows) {
  LayoutEntry entry;
  const int32_t setup[8] = {0x8, 595275, 100000, 1, 0, 0, 0, 0};  // fixed down, 100000 high
  std::copy(setup, setup + 8, entry.page + 8);
  entry.page[5] = 100;
  w_->view->default_entry = &entry;
  chain_->model_words[1] = 0;
  int32_t sx = 0, sy = 0;
  point_at(-86000 + 2000, &sx, &sy);
  bool claimed = false;
  ASSERT_TRUE(dbwin_pointer_click(chain_, kButtonSelectDrag, 300000, -84000, &claimed).ok());
  ASSERT_TRUE(section_divider_drag_active());
  EXPECT_EQ(send(wimp::kKeyPressed, 0, 27), 1);
  EXPECT_TRUE(std::equal(setup, setup + 8, entry.page + 8)) << "given up: nothing changes";
  point_at(-86000 + 2000, &sx, &sy);
  ASSERT_TRUE(dbwin_pointer_click(chain_, kButtonSelectDrag, 300000, -84000, &claimed).ok());
  EXPECT_EQ(send(wimp::kUserDragBox, sy - 100), 1);
  const int32_t height = section_height(chain_);
  ASSERT_GT(height, 100000);
  EXPECT_EQ(uint32_t(entry.page[8]), 0x2u) << "custom, no longer fixed down";
  EXPECT_EQ(entry.page[9], 595275);
  EXPECT_GE(entry.page[10], height);
  w_->view->default_entry = nullptr;
}

// A frame moved past the page's right edge makes the set-up at once a
// custom size as wide as the layout and its margins; a move that stays on
// the page leaves the set-up alone.
TEST_F(DividerDrag, AFrameMovedPastThePageEdgeWidensThePageAtOnce) {
  dbwin_install_window_list_hooks();
  LayoutEntry entry;
  const int32_t setup[8] = {0, 595275, 841889, 1, 20000, 20000, 20000, 20000};  // A4, margins 20000
  std::copy(setup, setup + 8, entry.page + 8);
  entry.page[5] = 100;
  w_->view->default_entry = &entry;
  LayoutObject* o = chain_->objects;
  ASSERT_NE(o, nullptr);
  o->flags = (o->flags & ~kObjHidden) | kObjSelected;
  // Right 100000: the frame ends at 300000, inside the page's room.
  ASSERT_TRUE(layout_move_objects(chain_, uint32_t(w_->handle), 15, false, 100000, 0).ok());
  EXPECT_TRUE(std::equal(setup, setup + 8, entry.page + 8)) << "still on the page";
  // Right 500000 more: the frame ends at 800000, past the 555275 of room.
  ASSERT_TRUE(layout_move_objects(chain_, uint32_t(w_->handle), 15, false, 500000, 0).ok());
  EXPECT_EQ(o->box[2], 800000);
  int32_t width = 0, height = 0;
  dbwin_page_cell_size(w_, &width, &height);
  EXPECT_EQ(width, 800000);
  EXPECT_EQ(uint32_t(entry.page[8]) & 0x6u, 0x2u) << "custom size";
  EXPECT_EQ(entry.page[9], 800000 + 40000) << "the layout and both margins";
  w_->view->default_entry = nullptr;
}

}  // namespace QB_FILE_NS
