// Windows with tabs: the strip over its icon, its two phases, pages shown
// one at a time, and what closing the parent takes with it.
#include <gtest/gtest.h>

#include <QTabBar>

#include <string>
#include <vector>

#include "desktop/widgets/pane_window.h"
#include "desktop/widgets/tab_strip.h"
#include "platform/tab_strip.h"
#include "widget_support.h"

namespace QB_FILE_NS {

// Checks windows with tabs from both sides: through the QTabBar the user sees and through the
// state of the page windows behind it. make_borders() builds the window with its pages and leaves
// it in pane_, which TearDown deletes. A test that closes that window itself must clear pane_
// first, or it would be deleted twice. Tests that need just a strip or a pane use plain windows
// and leave pane_ null.
class TabsTest : public testsupport::WidgetTest {
 protected:
  void TearDown() override {
    if (pane_) panewin_delete(pane_).ignore();
    WidgetTest::TearDown();
  }
  void make_borders() {
    pane_ = frame_style();
    ASSERT_NE(pane_, nullptr);
  }
  // A handle whose state can't be read counts as not open.
  static bool is_open(WindowHandle w) {
    WindowState s;
    return !wimp_get_window_state(w, &s) && (s.flags & wimp::kWindowOpen);
  }
  PaneWindow* pane_ = nullptr;
};

TEST_F(TabsTest, TheStripOverIconSixIsNamedElevenHundredAndSixAndShowsThePageTitles) {
  make_borders();
  QTabBar* bar = nullptr;
  // The strip is a Qt widget found by its object name, 1100 plus the icon number.
  for (QWidget* w : QApplication::allWidgets())
    if (auto* b = qobject_cast<QTabBar*>(w); b && b->objectName() == "1106") bar = b;
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->count(), 3);
  EXPECT_EQ(bar->tabText(0), "Border");
  EXPECT_EQ(bar->tabText(2), "Colours");
  // Two units make a pixel: (584 - 16) / 2 is 284, and one more on either side gives 286. The
  // height is 212 + 1, and x is 8 - 1.
  EXPECT_EQ(bar->width(), (584 - 16) / 2 + 2) << "a pixel wider to the left and right";
  EXPECT_EQ(bar->height(), (440 - 16) / 2 + 1) << "reaching down to the area's bottom, and a pixel more";
  EXPECT_EQ(bar->x(), 16 / 2 - 1);
  EXPECT_TRUE(is_open(pane_->pages[0])) << "the first page is shown without a tab event";
  EXPECT_FALSE(is_open(pane_->pages[1]));
  EXPECT_FALSE(wimp::uword(window_definition(pane_->pages[0]), wimp::kFlags) & (1u << 26)) << "no title bar";

  bar->setCurrentIndex(2);
  EXPECT_TRUE(is_open(pane_->pages[2]));
  EXPECT_FALSE(is_open(pane_->pages[0])) << "the page shown before is closed";
  WindowState page, parent;
  ASSERT_FALSE(wimp_get_window_state(pane_->pages[2], &page));
  ASSERT_FALSE(wimp_get_window_state(pane_->window, &parent));
  EXPECT_EQ(page.visible[0], parent.visible[0] + 16) << "over the area icon";
  EXPECT_EQ(page.visible[3], parent.visible[3] - 64);
  // QTabBar signals no change when the index is already current, so the page must still be open
  // afterwards.
  bar->setCurrentIndex(2);
  EXPECT_TRUE(is_open(pane_->pages[2])) << "choosing the shown tab closes nothing";
}

TEST_F(TabsTest, PhaseZeroPrecedesPhaseOne) {
  const WindowHandle w = make_open("widgets");
  static std::vector<std::pair<int, int>> phases;
  phases.clear();
  TabStrip* strip = nullptr;
  ASSERT_FALSE(tabstrip_create(&strip, w, 1, [](void*, int phase, int index) {
    phases.emplace_back(phase, index);
    return Err();
  }, nullptr));
  // A QTabBar makes its first tab current by itself; that change must not reach the callback.
  ASSERT_FALSE(tabstrip_insert(strip, 0, "One"));
  ASSERT_FALSE(tabstrip_insert(strip, 1, "Two"));
  EXPECT_TRUE(phases.empty()) << "the program's own changes report nothing";
  EXPECT_EQ(tabstrip_control(strip)->name(), "1101");
  tabstrip_control(strip)->choose(1);
  // Phase 0 comes with the tab being left, index 0, and phase 1 with the one chosen, index 1.
  EXPECT_EQ(phases, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
  ASSERT_FALSE(tabstrip_delete_item(strip, 0));
  EXPECT_EQ(tabstrip_control(strip)->count(), 1);
  tabstrip_destroy(strip, Err()).ignore();
}

TEST_F(TabsTest, ANinthPageIsRefusedAndClosingTheParentDeletesEveryPage) {
  make_borders();
  // The window starts with three pages, so this fills it to the limit before the ninth is tried.
  for (int i = 3; i < kPaneMaxPages; ++i) {
    WindowHandle page = 0;
    ASSERT_FALSE(panewin_create_page(template_find_block("Border_1"), &page));
    ASSERT_FALSE(panewin_add_page(pane_, page));
  }
  WindowHandle ninth = 0;
  ASSERT_FALSE(panewin_create_page(template_find_block("Border_1"), &ninth));
  EXPECT_STREQ(panewin_add_page(pane_, ninth).text(), "A window with tabs holds at most 8 pages");
  EXPECT_EQ(pane_->page_count, kPaneMaxPages);
  EXPECT_EQ(tabstrip_control(pane_->tabs)->count(), kPaneMaxPages);
  // A refused page still belongs to the caller, and closing the parent would not remove it.
  wimp_delete_window(ninth).ignore();

  // The handles are copied out now, as the record that holds them is gone once the close has been
  // processed.
  std::vector<WindowHandle> pages(pane_->pages, pane_->pages + kPaneMaxPages);
  WimpEvent close;
  close.word[0] = wimp::kCloseWindow;
  close.word[1] = pane_->window;
  const WindowHandle parent = pane_->window;
  pane_ = nullptr;  // the record goes with the window
  EXPECT_EQ(process(close), 1);
  WindowState s;
  EXPECT_TRUE(wimp_get_window_state(parent, &s).is_error()) << "the parent's handle is no longer good";
  for (WindowHandle page : pages) EXPECT_TRUE(wimp_get_window_state(page, &s).is_error()) << "never shown ones too";
}

TEST_F(TabsTest, APaneAlongTheBottomFollowsItsParentDownButNotUp) {
  const WindowHandle parent = make_open("widgets");
  const WindowHandle pane = make_open("arrows");
  WindowState ps;
  ASSERT_FALSE(wimp_get_window_state(pane, &ps));
  // Measured before the pane is placed, to show that placing it keeps its own height.
  const int32_t height = ps.visible[3] - ps.visible[1];
  RedrawSlot slot{pane, 0, pane_place_along_bottom, nullptr};
  // The block gives the window, its visible box, the two scroll offsets and the window to open
  // behind, where -1 means on top. The placing function is called directly, so the parent itself
  // isn't moved.
  WindowOpen at{parent, {100, 300, 500, 900}, 40, 0, -1};  // as wide as the pane's work area
  ASSERT_FALSE(pane_place_along_bottom(&slot, &at, nullptr, 0, 0, nullptr));
  ASSERT_FALSE(wimp_get_window_state(pane, &ps));
  EXPECT_EQ(ps.visible[0], 100);
  EXPECT_EQ(ps.visible[1], 300);
  EXPECT_EQ(ps.visible[2], 500);
  EXPECT_EQ(ps.visible[3], 300 + height);
  EXPECT_EQ(slot.opened, pane);
  WindowOpen higher{parent, {100, 350, 500, 900}, 40, 0, -1};
  // The earlier block goes in as the previous position. The bottom rises from 300 to 350, and the
  // pane must keep 300.
  ASSERT_FALSE(pane_place_along_bottom(&slot, &higher, &at, 0, 0, nullptr));
  ASSERT_FALSE(wimp_get_window_state(pane, &ps));
  EXPECT_EQ(ps.visible[1], 300) << "the parent's bottom moved up: the pane stays";
}

}  // namespace
