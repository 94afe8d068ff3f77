// A window's drawing context made current outside its redraw passes.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <string>

#include "desktop/core/coords.h"
#include "desktop/core/render_hooks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window_context.h"
#include "desktop/core/window_object.h"
#include "qt_window_support.h"
#include "render/graphics/palette.h"

namespace QB_FILE_NS {

// The window's backing store as an image.
QImage store_of(WindowHandle w) {
  const std::string path = testing::TempDir() + "window_context.png";
  if (!window_lookup(w)->host()->save_image(path.c_str())) return QImage();
  QImage image(QString::fromStdString(path));
  std::remove(path.c_str());
  return image;
}

// The desktop colour as the store holds it.
QRgb desktop_rgb(int colour) {
  const uint32_t word = desktop_palette()[colour];
  return qRgb((word >> 8) & 255, (word >> 16) & 255, (word >> 24) & 255);
}

class WindowContextTest : public testsupport::QtWindowTest {
 protected:
  void TearDown() override {
    while (wind_context_depth() > 0) wind_release_context(Err()).ignore();
    testsupport::QtWindowTest::TearDown();
  }
  // Opens the window with its visible area at the box (screen OS units).
  void open_at(WindowHandle w, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    WindowOpen o{w, {x0, y0, x1, y1}, 0, 0, -1};
    ASSERT_TRUE(wimp_open_window(&o).ok());
    QApplication::processEvents();
  }
};

TEST_F(WindowContextTest, DrawingAfterASelectionGoesIntoTheWindowAtItsVisibleTopLeft) {
  WindowHandle w = make("Editor");
  open_at(w, 200, 200, 840, 680);
  ASSERT_EQ(output_state().device, nullptr);

  wind_select_context(w);
  ASSERT_NE(output_state().device, nullptr);
  EXPECT_EQ(output_state().origin_x, 200);
  EXPECT_EQ(output_state().origin_y, 678);
  // A box 40 OS units in from the top left, 20 x 10 pixels.
  wimp_set_colour(11);
  render().bbc_fill_rect(240, 620, 280, 640);
  EXPECT_STREQ(wind_release_context(err_make(1, "BadHandle")).text(), "BadHandle");
  EXPECT_EQ(output_state().device, nullptr) << "the output before the selection is back";
  EXPECT_EQ(wind_context_depth(), 0u);

  const QImage image = store_of(w);
  ASSERT_FALSE(image.isNull());
  // OS (240, 638) is pixel (20, 20); the fill covers pixels 20-39 by 20-29.
  EXPECT_EQ(image.pixel(20, 20), desktop_rgb(11));
  EXPECT_EQ(image.pixel(39, 29), desktop_rgb(11));
  EXPECT_NE(image.pixel(40, 20), desktop_rgb(11));
  EXPECT_NE(image.pixel(20, 30), desktop_rgb(11));
}

TEST_F(WindowContextTest, AWindowThatCannotBeDrawnSelectsNoOutputAndStillNests) {
  WindowHandle open = make("Editor"), closed = make("Editor");
  open_at(open, 200, 200, 840, 680);

  wind_select_context(open);
  DeviceContext* outer = output_state().device;
  ASSERT_NE(outer, nullptr);
  wind_select_context(closed);  // never opened
  EXPECT_EQ(output_state().device, nullptr);
  wind_select_context(closed + 1000);  // no such window
  EXPECT_EQ(output_state().device, nullptr);
  EXPECT_EQ(wind_context_depth(), 3u);

  EXPECT_FALSE(wind_release_context(Err()));
  EXPECT_FALSE(wind_release_context(Err()));
  EXPECT_EQ(output_state().device, outer) << "the outer window's context is current again";
  EXPECT_EQ(output_state().origin_y, 678);
  EXPECT_FALSE(wind_release_context(Err()));
  EXPECT_EQ(output_state().device, nullptr);
  // A release without a selection only hands the error back.
  EXPECT_STREQ(wind_release_context(err_make(1, "BadHandle")).text(), "BadHandle");
}

TEST_F(WindowContextTest, AWindowResizedWhileSelectedKeepsItsContextAndWhatWasDrawn) {
  WindowHandle w = make("Editor");
  open_at(w, 200, 200, 520, 440);
  wind_select_context(w);
  DeviceContext* dc = output_state().device;
  ASSERT_NE(dc, nullptr);
  WindowOpen bigger{w, {200, 100, 840, 440}, 0, 0, -1};
  ASSERT_TRUE(wimp_open_window(&bigger).ok());
  QApplication::processEvents();
  ASSERT_EQ(output_state().device, dc);
  // Across the old bottom edge (y 200).
  wimp_set_colour(11);
  render().bbc_fill_rect(400, 120, 440, 400);
  EXPECT_FALSE(wind_release_context(Err()));
  QApplication::processEvents();

  const QImage image = store_of(w);
  ASSERT_GT(image.height(), 150) << "the store grew with the window";
  EXPECT_EQ(image.pixel(105, 30), desktop_rgb(11));
  EXPECT_EQ(image.pixel(105, 150), desktop_rgb(11)) << "drawn into the grown store";
}

// A window selected before it could be drawn (not open yet), then opened
// and selected again inside that selection: the inner selection began the
// drawing outside a paint and ends it, so that paints reach the window
// again (a store left taken is never painted: the window stays blank).
TEST_F(WindowContextTest, ADrawingBegunInsideASelectionThatCouldNotDrawIsEnded) {
  WindowHandle w = make("big");
  wind_select_context(w);  // never opened yet: nothing to draw into
  EXPECT_EQ(output_state().device, nullptr);
  open_at(w, 200, 200, 840, 680);
  wind_select_context(w);
  ASSERT_NE(output_state().device, nullptr);
  wimp_set_colour(11);
  render().bbc_fill_rect(240, 620, 280, 640);
  EXPECT_FALSE(wind_release_context(Err()));
  EXPECT_FALSE(wind_release_context(Err()));
  EXPECT_EQ(wind_context_depth(), 0u);

  // A paint of the whole window now reaches it: the box goes.
  ASSERT_TRUE(wimp_force_redraw(w, nullptr).ok());
  QApplication::processEvents();
  const QImage image = store_of(w);
  ASSERT_FALSE(image.isNull());
  EXPECT_NE(image.pixel(20, 20), desktop_rgb(11)) << "the window was not painted again";
}

}  // namespace
