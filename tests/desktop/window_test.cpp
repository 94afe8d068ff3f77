// Window objects and handles, on recorded window-system windows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "desktop/core/dialog_registry.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/template_store.h"
#include "desktop/classes/view.h"
#include "desktop/core/window.h"
#include "desktop_test_support.h"
#include "platform/screen.h"

namespace QB_FILE_NS {

using testsupport::FakeHostWindow;
using testsupport::fakes;
using testsupport::ScopedResource;

// Runs the window calls against fake host windows that record what they are told, so placement and
// visibility can be checked without a window system. A test copies a template block, creates a
// window from it and then reads both the corrected request and the newest entry of fakes(). Screen
// size, scale, host factory and view chooser are shared by the process: SetUp fixes the ones that
// the arithmetic and the creation depend on, and TearDown puts back what would leak into other
// tests.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The height is needed to turn OS y, which grows upwards, into pixel y, which grows downwards:
    // 600 pixels are 1200 OS units.
    screen_set_pixels(800, 600);
    dialog_registry_set_scale(2048, 2048);  // keeps coordinates as they are: c / 2 * 2
    // Has to be in place before the first window is created, since creation already asks for a
    // host.
    set_host_window_factory(testsupport::fake_factory);
    ASSERT_TRUE(template_store_load("TestTemplates").ok());
  }
  void TearDown() override {
    // The windows go first, while the factory and the templates they were made with are still
    // there.
    window_delete_all();
    set_host_window_factory(nullptr);
    set_view_chooser(nullptr);
    templates_release_all();
    dialog_registry_set_scale(0, 0);
    // Events still queued would otherwise be taken by the next test.
    wimp_queue_reset();
  }

  // A private copy of a stored template (creation adjusts its block).
  std::vector<uint8_t> copy_of(const char* name) {
    uint8_t* block = template_find_block(name);
    EXPECT_NE(block, nullptr) << name;
    std::vector<uint8_t> copy(wimp::window_size(wimp::icon_count(block)));
    EXPECT_TRUE(template_copy(copy.data(), copy.size(), block).ok());
    return copy;
  }

  // As a member it exists before SetUp loads the templates from it and lasts until after TearDown.
  ScopedResource file_{"TestTemplates", testsupport::test_templates()};
};

TEST_F(WindowTest, ACreatedWindowIsClosedHasAnOddHandleAndASecondDeleteIsBadHandle) {
  std::vector<uint8_t> big = copy_of("big");
  // The template has the open flag set, so the closed state found below must come from creation
  // clearing it.
  ASSERT_TRUE(wimp::uword(big.data(), wimp::kFlags) & wimp::kWindowOpen);  // the template says open
  WindowHandle w;
  ASSERT_TRUE(wimp_create_window(big.data(), &w).ok());
  EXPECT_EQ(w & 1, 1);
  EXPECT_NE(w, 1);
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(w, &s).ok());
  EXPECT_EQ(s.handle, w);
  EXPECT_EQ(s.flags & wimp::kWindowOpen, 0u);
  EXPECT_EQ(fakes().back()->kind(), HostWindow::Kind::kDialogue);
  // The host's name is derived from the template's name, "big".
  EXPECT_EQ(fakes().back()->name, "IDD_BIG");
  EXPECT_TRUE(wimp_delete_window(w).ok());
  Err again = wimp_delete_window(w);
  EXPECT_STREQ(again.text(), "BadHandle");
  EXPECT_STREQ(wimp_get_window_state(w, &s).text(), "BadHandle");
  // Covers zero, negative and even values, the odd value 1, and w + 2, which has the form of a
  // handle but belongs to no window.
  for (WindowHandle h : {0, 1, -1, -2, 2, w + 2}) EXPECT_EQ(window_lookup(h), nullptr) << h;
}

TEST_F(WindowTest, AStaleHandleStaysBadWhenItsSlotIsUsedAgain) {
  std::vector<uint8_t> a = copy_of("big");
  WindowHandle first, second;
  ASSERT_TRUE(wimp_create_window(a.data(), &first).ok());
  ASSERT_TRUE(wimp_delete_window(first).ok());
  // No other window is made in between, so the freed slot can be taken again; the new handle must
  // differ all the same, or old holders would reach the wrong window.
  ASSERT_TRUE(wimp_create_window(a.data(), &second).ok());
  EXPECT_NE(first, second);
  EXPECT_EQ(window_lookup(first), nullptr);
  EXPECT_NE(window_lookup(second), nullptr);
}

TEST_F(WindowTest, AnOpenRequestLargerThanTheWorkAreaIsCutAtX1AndY0AndTheScrollIsClamped) {
  std::vector<uint8_t> big = copy_of("big");  // extent 0, -300, 400, 0
  WindowHandle w;
  ASSERT_TRUE(wimp_create_window(big.data(), &w).ok());
  // Asks for 800 by 601 units with an odd top edge, against an extent of 400 by 300.
  WindowOpen open{w, {100, 100, 900, 701}, 50, 20, -1};
  ASSERT_TRUE(wimp_open_window(&open).ok());
  EXPECT_EQ(open.visible[0], 100);
  EXPECT_EQ(open.visible[2], 500);  // x1 = x0 + 400
  EXPECT_EQ(open.visible[3], 700);  // y1 kept, made even
  EXPECT_EQ(open.visible[1], 400);  // y0 = y1 - 300
  EXPECT_EQ(open.scroll_x, 0);      // nothing to scroll: clamped to the extent
  EXPECT_EQ(open.scroll_y, 0);
  FakeHostWindow* host = fakes().back();
  EXPECT_TRUE(host->made);
  EXPECT_TRUE(host->shown);
  // In pixels, x is halved: 100 and 500 give 50 and 250. For y the top is 599 - 700 / 2 = 249 and
  // the bottom 599 - 400 / 2 = 399.
  EXPECT_EQ(host->client, (PixelRect{50, 249, 250, 399}));

  // A smaller window scrolls inside the extent, clamped at both ends.
  WindowOpen small{w, {100, 400, 300, 600}, 1000, -1000, -1};  // 200 x 200
  ASSERT_TRUE(wimp_open_window(&small).ok());
  // With 200 by 200 visible of 400 by 300, x may scroll from 0 to 200 and y from -100 to 0. The
  // request of 1000, -1000 lies beyond both far ends.
  EXPECT_EQ(small.scroll_x, 200);   // extent x1 - width
  EXPECT_EQ(small.scroll_y, -100);  // extent y0 + height
  // The same size again, now asked to scroll past the opposite ends.
  WindowOpen low{w, {100, 400, 300, 600}, -50, 50, -1};
  ASSERT_TRUE(wimp_open_window(&low).ok());
  EXPECT_EQ(low.scroll_x, 0);
  EXPECT_EQ(low.scroll_y, 0);
  // The window system's contents moved with the scroll offsets.
  EXPECT_EQ(host->scrolled_x, 0);
  EXPECT_EQ(host->scrolled_y, 0);
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(w, &s).ok());
  EXPECT_NE(s.flags & wimp::kWindowOpen, 0u);
  ASSERT_TRUE(wimp_close_window(w).ok());
  EXPECT_FALSE(host->shown);
  ASSERT_TRUE(wimp_get_window_state(w, &s).ok());
  EXPECT_EQ(s.flags & wimp::kWindowOpen, 0u);
}

TEST_F(WindowTest, MarginsLetTheVisibleAreaExceedTheExtent) {
  std::vector<uint8_t> big = copy_of("big");
  WindowHandle w;
  ASSERT_TRUE(wimp_create_window(big.data(), &w).ok());
  // The extent is 400 by 300. The margins add 10 + 30 = 40 to the width and 20 + 40 = 60 to the
  // height, which gives 440 by 360.
  const int32_t margins[4] = {10, 20, 30, 40};
  ASSERT_TRUE(wimp_set_window_margins(w, margins).ok());
  WindowOpen open{w, {100, 100, 900, 900}, 0, 0, -1};
  ASSERT_TRUE(wimp_open_window(&open).ok());
  EXPECT_EQ(open.visible[2] - open.visible[0], 440);
  EXPECT_EQ(open.visible[3] - open.visible[1], 360);
}

TEST_F(WindowTest, APopUpMenuButtonIsMergedIntoTheFieldBeforeIt) {
  std::vector<uint8_t> popup = copy_of("popup");
  WindowHandle w;
  ASSERT_TRUE(wimp_create_window(popup.data(), &w).ok());
  const uint8_t* def = window_definition(w);
  const uint8_t* field = wimp::icon(def, 0);
  const uint8_t* button = wimp::icon(def, 1);
  // The field's right edge now takes in the button's space.
  EXPECT_EQ(wimp::word(field, 8), 240);
  // The top four bits of the icon flags hold the field's new kind.
  EXPECT_EQ(wimp::uword(field, wimp::kIconFlags) >> 28, 2u);
  // The button keeps its place in the icon array and is only marked deleted, so the numbers of
  // later icons would not shift.
  EXPECT_NE(wimp::uword(button, wimp::kIconFlags) & wimp::kIconDeleted, 0u);
}

TEST_F(WindowTest, AWindowWithoutIconsNamedEditorIsAnEditorWindow) {
  std::vector<uint8_t> editor = copy_of("Editor");
  WindowHandle w;
  ASSERT_TRUE(wimp_create_window(editor.data(), &w).ok());
  EXPECT_EQ(fakes().back()->kind(), HostWindow::Kind::kEditor);
  EXPECT_EQ(window_host(w), fakes().back());
  // The lookup works in both directions, from handle to host and from host to handle.
  EXPECT_EQ(window_find_by_host(fakes().back()), w);
}

TEST_F(WindowTest, ADialogueThatCannotBeMadeFailsToOpen) {
  std::vector<uint8_t> big = copy_of("big");
  WindowHandle w;
  ASSERT_TRUE(wimp_create_window(big.data(), &w).ok());
  // Set after creation has succeeded: the host window is really made at the first opening, so that
  // is where the failure shows.
  fakes().back()->can_create = false;
  WindowOpen open{w, {0, 0, 100, 100}, 0, 0, -1};
  EXPECT_STREQ(wimp_open_window(&open).text(), "Couldn't create window");
}

// Global because the view chooser below is a lambda without captures.
VedadView* g_view = nullptr;

TEST_F(WindowTest, TheDatabaseWindowsCanRefuseOrHostAWindow) {
  set_view_chooser([](const uint8_t*) { return ViewChoice{ViewChoice::kRefuse, nullptr}; });
  std::vector<uint8_t> big = copy_of("big");
  // Starts at a value that is not zero, so the check below proves that a refused creation clears
  // the handle.
  WindowHandle w = 99;
  Err refused = wimp_create_window(big.data(), &w);
  EXPECT_EQ(refused.status_code(), 1);
  EXPECT_EQ(w, 0);

  auto fake = std::make_unique<FakeHostWindow>(HostWindow::Kind::kView, "view", false);
  // A view's host window exists before any template is put into it, unlike a dialogue's.
  fake->made = true;
  // Taken before the move: the view then owns the fake, but the object stays at the same address.
  FakeHostWindow& view = *fake;
  VedadView vedad(std::move(fake));
  g_view = &vedad;
  set_view_chooser([](const uint8_t*) { return ViewChoice{ViewChoice::kView, g_view}; });
  ASSERT_TRUE(wimp_create_window(big.data(), &w).ok());
  EXPECT_EQ(window_host(w), &view);
  EXPECT_EQ(vedad.window_object(), window_lookup(w));
  // Deletion must also break the link from the view back to the window object, or the view would
  // point at a dead one. It comes before the local view goes out of scope.
  ASSERT_TRUE(wimp_delete_window(w).ok());
  EXPECT_EQ(vedad.window_object(), nullptr);
  EXPECT_FALSE(view.shown);  // a view is never hidden: its frame is the document's
}

// Filled by the hooks below, which have no captures and so need globals.
std::vector<WindowHandle> g_closed, g_deleted;

TEST_F(WindowTest, DeletingDropsItsQueuedEventsAndTellsTheOtherParts) {
  // The hooks stay registered after the test. The flag keeps a repeated run in one process from
  // adding them twice and recording each handle twice.
  static bool hooked = false;
  if (!hooked) {
    window_on_close([](WindowHandle h) { g_closed.push_back(h); });
    window_on_delete([](WindowHandle h) { g_deleted.push_back(h); });
    hooked = true;
  }
  g_closed.clear();
  g_deleted.clear();
  std::vector<uint8_t> big = copy_of("big");
  WindowHandle w, other;
  ASSERT_TRUE(wimp_create_window(big.data(), &w).ok());
  ASSERT_TRUE(wimp_create_window(big.data(), &other).ok());
  // The body of a redraw event starts with the window handle, which arrives as word 1 of the event
  // taken from the queue.
  int32_t redraw_w[1] = {w}, redraw_other[1] = {other};
  ASSERT_TRUE(wimp_queue_event(wimp::kRedrawWindow, redraw_w, 0).ok());
  ASSERT_TRUE(wimp_queue_event(wimp::kRedrawWindow, redraw_other, 0).ok());
  ASSERT_TRUE(wimp_delete_window(w).ok());
  // The window was never opened, yet deleting it still runs the close hooks as well as the delete
  // hooks.
  EXPECT_EQ(g_closed, std::vector<WindowHandle>{w});
  EXPECT_EQ(g_deleted, std::vector<WindowHandle>{w});
  WimpEvent e;
  // Only the other window's redraw is left, so deletion drops events by handle and does not empty
  // the queue.
  ASSERT_TRUE(wimp_take_event(&e));
  EXPECT_EQ(e.word[1], other);
  EXPECT_FALSE(wimp_take_event(&e));
}

TEST_F(WindowTest, InfoCopiesTheWholeDefinitionAfterTheHandle) {
  std::vector<uint8_t> popup = copy_of("popup");
  WindowHandle w;
  ASSERT_TRUE(wimp_create_window(popup.data(), &w).ok());
  // 4 bytes of handle, 88 of window header and two icons of 32 each: 156 bytes.
  std::vector<uint8_t> info(4 + 88 + 2 * 32);
  ASSERT_TRUE(wimp_get_window_info(w, info.data(), info.size()).ok());
  EXPECT_EQ(get_le32s(info.data()), w);
  EXPECT_EQ(std::memcmp(info.data() + 4, window_definition(w), 88 + 64), 0);
  // 50 bytes cannot hold the 156, and the call fails with an error.
  EXPECT_STREQ(wimp_get_window_info(w, info.data(), 50).text(), "Not enough memory available");
}

TEST_F(WindowTest, SettingTheExtentOfAnOpenWindowReopensIt) {
  std::vector<uint8_t> big = copy_of("big");
  WindowHandle w;
  ASSERT_TRUE(wimp_create_window(big.data(), &w).ok());
  WindowOpen open{w, {100, 100, 500, 400}, 0, 0, -1};
  ASSERT_TRUE(wimp_open_window(&open).ok());
  // The count of placements so far; a rise shows that the host was really moved and not just the
  // definition changed.
  const int placed = fakes().back()->placed;
  // Odd values go down to the next even one: -101 to -102, 201 to 200 and 1 to 0.
  const int32_t smaller[4] = {0, -101, 201, 1};  // cut to whole pixels
  ASSERT_TRUE(wimp_set_extent(w, smaller).ok());
  const uint8_t* def = window_definition(w);
  EXPECT_EQ(wimp::word(def, wimp::kExtent + 4), -102);
  EXPECT_EQ(wimp::word(def, wimp::kExtent + 8), 200);
  EXPECT_EQ(wimp::word(def, wimp::kExtent + 12), 0);
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(w, &s).ok());
  // The window was 400 wide, so the smaller extent has cut it.
  EXPECT_EQ(s.visible[2] - s.visible[0], 200);  // re-opened within the new extent
  EXPECT_GT(fakes().back()->placed, placed);
}

TEST_F(WindowTest, DockedPanesTakeTheirSideOffTheVisibleArea) {
  std::vector<uint8_t> parent_block = copy_of("big");
  std::vector<uint8_t> pane_block = copy_of("big");
  // The flag is set in the copy before creation, so this window is a pane although it comes from
  // the same template as its parent.
  put_le32(pane_block.data() + wimp::kFlags, wimp::uword(pane_block.data(), wimp::kFlags) | wimp::kWindowPane);
  WindowHandle parent, pane;
  ASSERT_TRUE(wimp_create_window(parent_block.data(), &parent).ok());
  FakeHostWindow* parent_host = fakes().back();
  ASSERT_TRUE(wimp_create_window(pane_block.data(), &pane).ok());
  FakeHostWindow* pane_host = fakes().back();
  WindowOpen open{parent, {100, 100, 500, 400}, 0, 0, -1};
  ASSERT_TRUE(wimp_open_window(&open).ok());
  // The parent is named only around the pane's opening and then set back to 0, so that windows
  // opened later are not attached to it.
  wimp_set_pending_pane_parent(parent);
  WindowOpen pane_open{pane, {100, 340, 500, 400}, 0, 0, -1};  // a tool bar along the top
  ASSERT_TRUE(wimp_open_window(&pane_open).ok());
  wimp_set_pending_pane_parent(0);
  EXPECT_EQ(pane_host->parent, parent_host);
  // The fake's outer box is 4 pixels wider each side and 20 taller at the top:
  // it reaches the parent's left, top and right edges, so it cuts the top.
  int32_t box[4];
  ASSERT_TRUE(wimp_get_visible_area(parent, box).ok());
  EXPECT_EQ(box[0], 100);
  EXPECT_EQ(box[2], 500);
  EXPECT_EQ(box[1], 100);
  // The pane's bottom edge is at 340, and its 4-pixel border takes 8 more units: 340 - 8 = 332.
  // The other three sides stay as opened.
  EXPECT_EQ(box[3], 332);  // below the pane's bottom edge (plus its 4-pixel border)
}

}  // namespace
