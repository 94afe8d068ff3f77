// A document window's frame inside the main window's area: placed while
// maximised, it comes back to the place the program last gave it when it is
// shown normally again; a place too small to use, or outside the area, gives
// way to three quarters of the area at its top left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <memory>

#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "platform/qt/host_window_qt.h"

namespace QB_FILE_NS {

struct PlaceCase {
  const char* what;
  int x, y, width, height;  // the client area asked for, in area pixels
  bool kept;                // false: three quarters of the area instead
};

class FrameGeometry : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(FrameGeometry, RestoredFromMaximisedToTheLastPlaceOrToAUsableOne) {
  const PlaceCase& c = GetParam();
  qt_application();
  QMdiArea area;
  area.resize(800, 600);
  area.show();
  std::unique_ptr<HostWindow> window = qt_host_window_factory(HostWindow::Kind::kDialogue, "frame", false, 0);
  ASSERT_TRUE(window->create());
  QMdiSubWindow* frame = area.addSubWindow(qt_host_widget(window.get()));
  // The first opening's small box, then maximised, then the program's place.
  const QPoint origin = area.viewport()->mapToGlobal(QPoint(0, 0));
  window->place(PixelRect{origin.x(), origin.y(), origin.x() + 60, origin.y() + 20}, nullptr, true);
  frame->showMaximized();
  QApplication::processEvents();
  const PixelRect asked{origin.x() + c.x, origin.y() + c.y, origin.x() + c.x + c.width, origin.y() + c.y + c.height};
  window->place(asked, nullptr, false);
  EXPECT_TRUE(frame->isMaximized()) << c.what;

  frame->showNormal();
  QApplication::processEvents();
  const PixelRect client = window->client_rect();
  if (c.kept) {
    EXPECT_EQ(client.left, asked.left) << c.what;
    EXPECT_EQ(client.top, asked.top) << c.what;
    EXPECT_EQ(client.right, asked.right) << c.what;
    EXPECT_EQ(client.bottom, asked.bottom) << c.what;
  } else {
    const QSize room = area.viewport()->size();
    EXPECT_EQ(frame->geometry(), QRect(QPoint(0, 0), room * 3 / 4)) << c.what;
  }
  window.reset();
}

INSTANTIATE_TEST_SUITE_P(Places, FrameGeometry,
                         ::testing::Values(PlaceCase{"a usable place", 40, 30, 300, 200, true},
                                           PlaceCase{"a box too small to use", 0, 0, 95, 25, false},
                                           PlaceCase{"too low", 0, 0, 400, 40, false}));

}  // namespace QB_FILE_NS
