// Views on Qt: scrolling, what a scroll asks to be drawn, the mouse and the
// menu a view installs.
#include <gtest/gtest.h>

#include <QTest>

#include <array>

#include "desktop/classes/view.h"
#include "desktop/core/menu_changes.h"
#include "desktop/core/redraw.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/window_object.h"
#include "platform/qt/window_system_qt.h"
#include "qt_window_support.h"

namespace QB_FILE_NS {

using testsupport::area_named;
using testsupport::EventLog;

// The view chooser is a lambda without captures, so a global is its only way to reach the
// fixture's view.
VedadView* g_view = nullptr;

// Draws every rectangle it is given and keeps their clips; records clicks.
struct Drawing {
  std::vector<std::array<int32_t, 4>> clips;
  std::vector<int32_t> clicks;
  int menu_clicks = 0;
  // Clicks are claimed and sorted by button, with 2 as Menu. A redraw must fetch rectangles until
  // `more` is 0, and each pass keeps one clip. Other events stay unclaimed, so the default
  // handling still sees them.
  static Err handle(WimpEvent* e, void* self, int* claimed) {
    auto* d = static_cast<Drawing*>(self);
    if (e->word[0] == wimp::kMouseClick) {
      if (e->word[3] == 2) {
        ++d->menu_clicks;  // the owner makes its menu here
      } else {
        d->clicks.push_back(e->word[3]);
      }
      *claimed = 1;
      return Err();
    }
    if (e->word[0] != wimp::kRedrawWindow) return Err();
    *claimed = 1;
    RedrawBlock b;
    b.handle = e->word[1];
    int more = 0;
    QB_TRY(wimp_redraw_window(&b, &more));
    while (more) {
      d->clips.push_back({b.clip[0], b.clip[1], b.clip[2], b.clip[3]});
      QB_TRY(wimp_get_rectangle(&b, &more));
    }
    return Err();
  }
};

class ViewTest : public testsupport::QtWindowTest {
 protected:
  void SetUp() override {
    QtWindowTest::SetUp();
    view_ = std::make_unique<VedadView>(qt_host_window_factory(HostWindow::Kind::kView, "IDD_VIEWTEST", false, 0));
    g_view = view_.get();
    // The chooser is asked while the window is made, so it is installed just around make() and
    // then removed; a window made later won't be given this view.
    set_view_chooser([](const uint8_t*) { return ViewChoice{ViewChoice::kView, g_view}; });
    w_ = make("tall");
    set_view_chooser(nullptr);
    ASSERT_TRUE(wind_register_event_handler(w_, nullptr, nullptr, Drawing::handle, &drawing_).ok());
    // The document frame would show the view; here it stands alone.
    view_->host()->place({60, 60, 360, 360}, nullptr, true);
    open(w_);
  }
  // The base class tears down first, while the view still exists, and the view is freed last.
  void TearDown() override {
    QtWindowTest::TearDown();
    view_.reset();
  }

  std::unique_ptr<VedadView> view_;
  WindowHandle w_ = 0;
  Drawing drawing_;
};

TEST_F(ViewTest, ATallDocumentScrollsByThumbToTheExactPixel) {
  int32_t x, y;
  ASSERT_EQ(view_->scroll_limit(1), 40000 - view_->host()->client_rect().height());
  // Scroll limits and thumb positions are in pixels, and one pixel is two OS units. Scrolling down
  // makes the offset negative, so 15000 pixels become -30000.
  view_->host_scroll(1, HostWindowReceiver::kThumbTrack, 15000);
  view_->scroll_position(&x, &y);
  EXPECT_EQ(y, 15000);
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(w_, &s).ok());
  EXPECT_EQ(s.scroll_y, -30000);  // the window's scroll offset follows, in OS units
  EXPECT_EQ(window_lookup(w_)->w(wimp::kScrollY), -30000);
}

TEST_F(ViewTest, AOneLineScrollAsksForTheUncoveredStripOnly) {
  QApplication::processEvents();
  ASSERT_FALSE(drawing_.clips.empty());  // the first paint
  // The first paint is flushed and forgotten, so whatever is recorded from here on comes from the
  // scroll.
  drawing_.clips.clear();
  view_->host_scroll(1, HostWindowReceiver::kLineDown, 0);
  QApplication::processEvents();
  ASSERT_EQ(drawing_.clips.size(), 1u);
  const std::array<int32_t, 4>& strip = drawing_.clips[0];
  // The contents move up by one line, which uncovers 16 pixels, or 32 OS units, along the bottom
  // edge.
  EXPECT_EQ(strip[3] - strip[1], 32);  // 16 pixels
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(w_, &s).ok());
  EXPECT_EQ(strip[1], s.visible[1]);  // at the bottom
}

TEST_F(ViewTest, RightPressAndReleaseAreSelectThenAdjust) {
  QAbstractScrollArea* area = area_named("IDD_VIEWTEST");
  ASSERT_NE(area, nullptr);
  QTest::mousePress(area->viewport(), Qt::RightButton, {}, QPoint(20, 20));
  QTest::mouseRelease(area->viewport(), Qt::RightButton, {}, QPoint(20, 20));
  // The buttons arrive multiplied by 256: 4 * 256 = 1024 is Select on the press, and 1 * 256 = 256
  // is Adjust on the release.
  EXPECT_EQ(drawing_.clicks, (std::vector<int32_t>{1024, 256}));
}

// A menu is asked for by sending the owner a Menu click, and only if the menus changed since the
// last time. The first activation uses up the change, the second finds none, and the
// menu_changed() near the end brings one more click.
TEST_F(ViewTest, ActivatingTwiceWithoutAMenuChangeAsksForTheMenuOnce) {
  menu_changed();  // whatever showing the view did, the menus change now
  shell_record() = ShellRecord{};
  // The hook is a lambda without captures, so the counter has to be static. It is set to 0 again
  // below because a repeated test would keep the old count.
  static int focus_requests = 0;
  focus_requests = 0;
  ShellHooks h{};
  h.layout_set_input_focus = [](WindowHandle) {
    ++focus_requests;
    return Err();
  };
  set_shell_hooks(h);
  drawing_.menu_clicks = 0;
  view_->activate(true);
  view_->activate(true);
  set_shell_hooks(ShellHooks{});
  EXPECT_EQ(drawing_.menu_clicks, 1);
  EXPECT_EQ(shell_record().menus_installed, 1);
  EXPECT_EQ(shell_record().last_menu_view, view_.get());
  EXPECT_EQ(focus_requests, 2);  // the layout takes the focus each time
  menu_changed();
  view_->activate(true);
  EXPECT_EQ(drawing_.menu_clicks, 2);
}

// The width of 40000 OS units is 20000 pixels and is cut to 16000. The height runs from -600 to 0,
// giving 300 pixels, which is under the cap and stays.
TEST(ViewExtent, EachAxisIsCappedAt16000Pixels) {
  std::vector<uint8_t> def(wimp::kHeaderSize, 0);
  wimp::set_word(def.data(), wimp::kExtent + 8, 40000);
  wimp::set_word(def.data(), wimp::kExtent + 4, -600);
  int32_t w, h;
  VedadView::extent_size(def.data(), &w, &h);
  EXPECT_EQ(w, 16000);
  EXPECT_EQ(h, 300);
}

}  // namespace
