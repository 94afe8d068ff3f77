// Panes on Qt: a pane opened with its window is part of that window's
// widget, never a window of its own, whichever way it was opened; it moves,
// hides and shows with its window, and closes when its window goes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <vector>

#include "desktop/core/wimp_calls.h"
#include "desktop/core/window_object.h"
#include "platform/qt/host_window_qt.h"
#include "qt_window_support.h"
#include "render/graphics/redraw_slots.h"

namespace QB_FILE_NS {

using testsupport::QtWindowTest;

// The pane along the top of the window it is opened with, by plain opening
// (the slot makes it a pane).
Err open_along_top(RedrawSlot* slot, WindowOpen* parent, void*, int, int, void*) {
  WindowOpen o{slot->pane, {parent->visible[0], parent->visible[3] - 60, parent->visible[2], parent->visible[3]},
               0, 0, parent->behind};
  slot->opened = slot->pane;
  return wimp_open_window(&o);
}

enum class Way { kSlot, kNested };

int shown_top_levels() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) ++n;
  return n;
}

QWidget* widget_of(WindowHandle w) { return qt_host_widget(window_lookup(w)->outer()); }

class PaneOnQt : public QtWindowTest, public ::testing::WithParamInterface<Way> {
 protected:
  // Opens `parent` at its template's place and `pane` along its top.
  void open_with_pane(WindowHandle parent, WindowHandle pane) {
    const uint8_t* def = window_definition(parent);
    WindowOpen o{parent, {wimp::word(def, 0), wimp::word(def, 4), wimp::word(def, 8), wimp::word(def, 12)}, 0, 0, -1};
    if (GetParam() == Way::kSlot) {
      RedrawSlot slot{pane, 0, open_along_top, nullptr};
      ASSERT_TRUE(redraw_window_slots(&o, &slot, 1, 0, 0, nullptr).ok());
    } else {
      ASSERT_TRUE(wimp_open_window(&o).ok());
      WindowOpen p{pane, {o.visible[0], o.visible[3] - 60, o.visible[2], o.visible[3]}, 0, 0, -1};
      ASSERT_TRUE(wimp_open_window_nested(&p, parent).ok());
    }
    QApplication::processEvents();
  }
};

TEST_P(PaneOnQt, LivesInsideItsWindowMovesHidesAndClosesWithIt) {
  const WindowHandle parent = make("big");
  const WindowHandle pane = make("toolpane");  // a template without the pane flag
  open_with_pane(parent, pane);

  QWidget* pane_widget = widget_of(pane);
  QWidget* parent_widget = widget_of(parent);
  ASSERT_NE(pane_widget, nullptr);
  EXPECT_FALSE(pane_widget->isWindow());
  EXPECT_EQ(pane_widget->window(), parent_widget->window());
  EXPECT_TRUE(pane_widget->isVisible());
  EXPECT_EQ(shown_top_levels(), 1);
  // Where it was asked to be: along the top of its window's client area.
  const PixelRect top = window_host(parent)->client_rect();
  PixelRect at = window_host(pane)->client_rect();
  EXPECT_EQ(at.left, top.left);
  EXPECT_EQ(at.top, top.top);
  EXPECT_EQ(at.bottom - at.top, 30);

  // The window moves: its pane goes with it without being opened again.
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(parent, &s).ok());
  WindowOpen moved{parent, {s.visible[0] + 100, s.visible[1] - 40, s.visible[2] + 100, s.visible[3] - 40}, 0, 0, -1};
  ASSERT_TRUE(wimp_open_window(&moved).ok());
  QApplication::processEvents();
  at = window_host(pane)->client_rect();
  EXPECT_EQ(at.left, top.left + 50);
  EXPECT_EQ(at.top, top.top + 20);

  // Closed and opened again, the window shows its pane again.
  ASSERT_TRUE(wimp_close_window(parent).ok());
  EXPECT_FALSE(window_host(pane)->visible());
  EXPECT_EQ(shown_top_levels(), 0);
  ASSERT_TRUE(wimp_open_window(&moved).ok());
  EXPECT_TRUE(window_host(pane)->visible());

  // The window goes: its pane is closed, and stands alone, hidden.
  ASSERT_TRUE(wimp_delete_window(parent).ok());
  ASSERT_TRUE(wimp_get_window_state(pane, &s).ok());
  EXPECT_EQ(s.flags & wimp::kWindowOpen, 0u);
  EXPECT_FALSE(widget_of(pane)->isVisible());
  EXPECT_EQ(shown_top_levels(), 0);
  // Opened with another window, it becomes part of that one.
  const WindowHandle other = make("big");
  open_with_pane(other, pane);
  EXPECT_FALSE(widget_of(pane)->isWindow());
  EXPECT_EQ(widget_of(pane)->window(), widget_of(other)->window());
  EXPECT_EQ(shown_top_levels(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, PaneOnQt, ::testing::Values(Way::kSlot, Way::kNested));

TEST_F(QtWindowTest, PaneOfAPaneStaysInsideTheOuterWindow) {
  const WindowHandle parent = make("big");
  const WindowHandle pane = make("toolpane");
  const WindowHandle inner = make("toolpane");
  const uint8_t* def = window_definition(parent);
  WindowOpen o{parent, {wimp::word(def, 0), wimp::word(def, 4), wimp::word(def, 8), wimp::word(def, 12)}, 0, 0, -1};
  ASSERT_TRUE(wimp_open_window(&o).ok());
  WindowOpen p{pane, {o.visible[0], o.visible[3] - 100, o.visible[0] + 200, o.visible[3]}, 0, 0, -1};
  ASSERT_TRUE(wimp_open_window_nested(&p, parent).ok());
  WindowOpen q{inner, {p.visible[0] + 20, p.visible[3] - 60, p.visible[0] + 120, p.visible[3] - 20}, 0, 0, -1};
  ASSERT_TRUE(wimp_open_window_nested(&q, pane).ok());
  QApplication::processEvents();
  EXPECT_EQ(widget_of(inner)->parentWidget(), widget_of(pane));
  EXPECT_EQ(widget_of(inner)->window(), widget_of(parent)->window());
  EXPECT_EQ(window_host(inner)->client_rect().left, window_host(pane)->client_rect().left + 10);
  EXPECT_EQ(shown_top_levels(), 1);
}

TEST_F(QtWindowTest, PaneParentMustBeAnotherLiveWindow) {
  const WindowHandle w = make("big");
  EXPECT_STREQ(wimp_set_pane_parent(w, w).text(), "BadHandle");
  EXPECT_STREQ(wimp_set_pane_parent(w, 0x7FFF0003).text(), "BadHandle");
  EXPECT_STREQ(wimp_set_pane_parent(0x7FFF0003, w).text(), "BadHandle");
  EXPECT_TRUE(wimp_set_pane_parent(w, 0).ok());
}

// Opening a window with panes: each pane stands in front of the next
// opened one, the last in front of what stood behind the opened panes.
struct OpenCall {
  WindowHandle pane, behind;
};
std::vector<OpenCall> g_opens;
Err record_open(RedrawSlot* slot, WindowOpen* open, void*, int, int, void* data) {
  g_opens.push_back({slot->pane, open->behind});
  slot->opened = slot->pane;
  return data ? Err::block(1, "refused") : Err();
}

class RedrawSlots : public QtWindowTest {};

TEST_F(RedrawSlots, PanesOpenInOrderEachBehindTheNextOpenedOne) {
  const WindowHandle parent = make("big");
  const WindowHandle first = make("toolpane");
  const WindowHandle second = make("toolpane");
  RedrawSlot pane_slots[4];
  redraw_slots_clear(pane_slots, 4);
  WindowOpen open;
  open.handle = parent;
  open.behind = 77;
  g_opens.clear();
  // All empty: nothing opens, the window stays behind what it was given.
  ASSERT_TRUE(redraw_open_panes(&open, pane_slots, 4, 0, 0, nullptr).ok());
  EXPECT_TRUE(g_opens.empty());
  EXPECT_EQ(open.behind, 77);
  redraw_slot_set(pane_slots, 1, first, record_open, nullptr);
  redraw_slot_set(pane_slots, 3, second, record_open, nullptr);
  pane_slots[3].opened = 0;
  ASSERT_TRUE(redraw_open_panes(&open, pane_slots, 4, 0, 0, nullptr).ok());
  ASSERT_EQ(g_opens.size(), 2u);
  EXPECT_EQ(g_opens[0].pane, first);
  EXPECT_EQ(g_opens[0].behind, 77);  // nothing opened after it yet
  EXPECT_EQ(g_opens[1].behind, 77);
  EXPECT_EQ(open.behind, 77);  // no pane was open at the start
  // A pane said to be open that no longer exists.
  pane_slots[3].opened = second + 0x7fff;
  EXPECT_TRUE(redraw_open_panes(&open, pane_slots, 4, 0, 0, nullptr).is_error());
  // An opener's error stops the opening.
  pane_slots[1].opened = pane_slots[3].opened = 0;
  g_opens.clear();
  int refuse = 1;
  redraw_slot_set(pane_slots, 1, first, record_open, &refuse);
  EXPECT_STREQ(redraw_open_panes(&open, pane_slots, 4, 0, 0, nullptr).text(), "refused");
  EXPECT_EQ(g_opens.size(), 1u);
}

}  // namespace QB_FILE_NS
