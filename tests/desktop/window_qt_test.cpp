// A window made from the program's own Template resource, shown by Qt on
// the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <vector>

#include "desktop/core/dialog_registry.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "platform/qt/application.h"
#include "platform/screen.h"

namespace QB_FILE_NS {

// Takes one window through its whole life on a real Qt host: copied from the stored template,
// created, opened, queried, closed and deleted. Creation makes only the window object; the Qt
// window appears at the first opening and is merely hidden by closing. Each step relies on the
// state left by the one before.
TEST(WindowOnQt, QueryIsCreatedOpenedClampedReadClosedAndDeleted) {
  qt_application();
  const ScreenPixels screen = screen_pixels();
  ASSERT_GT(screen.height, 0);
  dialog_registry_set_scale(2048, 2048);  // template coordinates as authored
  ASSERT_TRUE(template_store_load("Template3D").ok());
  uint8_t* query = template_find_block("query");
  ASSERT_NE(query, nullptr);
  // The block's size follows from its icon count, and the copy keeps the stored template untouched
  // by creation.
  std::vector<uint8_t> block(wimp::window_size(wimp::icon_count(query)));
  ASSERT_TRUE(template_copy(block.data(), block.size(), query).ok());

  WindowHandle w;
  ASSERT_TRUE(wimp_create_window(block.data(), &w).ok());
  HostWindow* host = window_host(w);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->kind(), HostWindow::Kind::kDialogue);
  EXPECT_FALSE(host->exists());  // made when it first opens

  // Ask for more than the work area (600 x 240): cut at x1 and y0.
  WindowOpen open{w, {200, 300, 1200, 900}, 0, 0, -1};
  // The request is corrected in place: x1 becomes 200 + 600 = 800 and y0 becomes 900 - 240 = 660,
  // while x0 and y1 stay.
  ASSERT_TRUE(wimp_open_window(&open).ok());
  EXPECT_EQ(open.visible[0], 200);
  EXPECT_EQ(open.visible[2], 800);
  EXPECT_EQ(open.visible[3], 900);
  EXPECT_EQ(open.visible[1], 660);
  ASSERT_TRUE(host->exists());
  EXPECT_TRUE(host->visible());
  QApplication::processEvents();

  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(w, &s).ok());
  EXPECT_EQ(s.handle, w);
  EXPECT_EQ(s.visible[0], 200);
  EXPECT_EQ(s.visible[1], 660);
  EXPECT_EQ(s.visible[2], 800);
  EXPECT_EQ(s.visible[3], 900);
  EXPECT_EQ(s.behind, -1);
  EXPECT_NE(s.flags & wimp::kWindowOpen, 0u);
  const PixelRect client = host->client_rect();
  // Two OS units make one pixel, so the 600 by 240 area is 300 by 120 pixels.
  EXPECT_EQ(client.right - client.left, 300);  // 600 OS units
  EXPECT_EQ(client.bottom - client.top, 120);

  ASSERT_TRUE(wimp_close_window(w).ok());
  EXPECT_FALSE(host->visible());
  ASSERT_TRUE(wimp_get_window_state(w, &s).ok());
  EXPECT_EQ(s.flags & wimp::kWindowOpen, 0u);

  ASSERT_TRUE(wimp_delete_window(w).ok());
  // The handle is dead after the first deletion, and a second one reports that as an error.
  EXPECT_STREQ(wimp_delete_window(w).text(), "BadHandle");
  templates_release_all();
  // The scale is shared by the process, so it is put back for later tests.
  dialog_registry_set_scale(0, 0);
}

}  // namespace
