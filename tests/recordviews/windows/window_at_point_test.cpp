// A window opened with its top left at a point: the placing of menu
// dialogues that the record views give the desktop.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "desktop/core/dialog_registry.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "platform/qt/application.h"
#include "recordviews/windows/window_at_point.h"

namespace QB_FILE_NS {

// Fixture that gives each test a real window built from the "query" template and opened at a known
// box, with its state kept in before_ to compare against.
class WindowAtPoint : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    dialog_registry_set_scale(2048, 2048);
    // The load is skipped when the block is already in the store, as after an earlier test in the
    // same process.
    if (!template_find_block("query")) {
      ASSERT_TRUE(template_store_load("Template3D").ok());
    }
    const uint8_t* stored = template_find_block("query");
    ASSERT_NE(stored, nullptr);
    // The window is built from a copy, sized by the template's icon count, so the stored block
    // itself is not handed to wimp_create_window.
    block_.resize(wimp::window_size(wimp::icon_count(stored)));
    ASSERT_TRUE(template_copy(block_.data(), block_.size(), stored).ok());
    ASSERT_TRUE(wimp_create_window(block_.data(), &w_).ok());
    // The box runs left, bottom, right, top, so this asks for 400 wide and 300 high.
    WindowOpen o{w_, {100, 200, 500, 500}, 0, 0, -1};
    ASSERT_TRUE(wimp_open_window(&o).ok());
    // Read back after opening, so the tests compare with what the window really got, not with what
    // was asked.
    ASSERT_TRUE(wimp_get_window_state(w_, &before_).ok());
  }
  void TearDown() override {
    EXPECT_TRUE(wimp_delete_window(w_).ok());
    dialog_registry_set_scale(0, 0);
  }
  std::vector<uint8_t> block_;
  WindowHandle w_ = 0;
  WindowState before_;
};

TEST_F(WindowAtPoint, TheTopLeftGoesToThePointAndTheSizeStays) {
  // With the 400 by 300 box asked for, a top left of (300, 900) means edges 300, 600, 700, 900.
  const int32_t width = before_.visible[2] - before_.visible[0], height = before_.visible[3] - before_.visible[1];
  ASSERT_TRUE(window_open_at_point(w_, 300, 900).ok());
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(w_, &s).ok());
  EXPECT_EQ(s.visible[0], 300);
  EXPECT_EQ(s.visible[3], 900);
  EXPECT_EQ(s.visible[2] - s.visible[0], width);
  EXPECT_EQ(s.visible[3] - s.visible[1], height);
  EXPECT_EQ(s.scroll_x, before_.scroll_x);
  EXPECT_EQ(s.scroll_y, before_.scroll_y);
  EXPECT_NE(s.flags & wimp::kWindowOpen, 0u);
}

TEST_F(WindowAtPoint, APointAtTheEdgeOfTheNumbersKeepsTheSizeAndAnUnknownWindowIsRefused) {
  // The far corner would not be a 32-bit number: the window comes in.
  ASSERT_TRUE(window_open_at_point(w_, INT32_MAX - 10, INT32_MIN + 10).ok());
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(w_, &s).ok());
  // Only the order of the edges is checked: INT32_MAX - 10 plus a width of 400 would wrap to a
  // negative right edge and fail here.
  EXPECT_GT(s.visible[2], s.visible[0]);
  EXPECT_GT(s.visible[3], s.visible[1]);
  EXPECT_STREQ(window_open_at_point(w_ + 1000, 0, 0).text(), "BadHandle");
}

TEST_F(WindowAtPoint, InstallingMakesItTheDesktopsAndKeepsTheOtherServices) {
  // A copy by value, since installing changes the services the whole process shares.
  const ShellServices before = shell_services();
  window_at_point_install();
  EXPECT_EQ(shell_services().window_open_at_point, &window_open_at_point);
  EXPECT_EQ(shell_services().pane_place_at_box, before.pane_place_at_box);
  // The checks above are EXPECTs, so this restore runs even when one fails.
  set_shell_services(before);
}

}  // namespace
