// Where windows show: a document window's frame inside the main window's
// area, an editor's frame beside it, a window of its own on the screen.
// Before it is first shown, a document window's frame takes the area's next
// place (from the top left, a title bar's step apart), whatever screen place
// its window's template names.  Placed while maximised, it comes back to the
// place the program last gave it when it is shown normally again.  A place
// too small to use, or outside the area, gives way to three quarters of the
// area at its top left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QScreen>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <memory>

#include "platform/host_window.h"
#include "platform/qt/window_system_qt.h"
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

// A frame that waits for its first showing, in `area`.
struct WaitingFrame {
  std::unique_ptr<HostWindow> window = qt_host_window_factory(HostWindow::Kind::kDialogue, "frame", false, 0);
  QMdiSubWindow* frame = nullptr;
  explicit WaitingFrame(QMdiArea* area) {
    EXPECT_TRUE(window->create());
    frame = area->addSubWindow(qt_host_widget(window.get()));
    frame->setProperty("qb_waiting", true);
  }
  void show() {
    frame->setProperty("qb_waiting", false);
    frame->show();
    QApplication::processEvents();
  }
};

TEST(FrameGeometryFirst, NewFramesCascadeFromTheAreasTopLeftAtAUsableSize) {
  qt_application();
  QMdiArea area;
  area.resize(800, 600);
  area.show();
  QApplication::processEvents();
  const QPoint origin = area.viewport()->mapToGlobal(QPoint(0, 0));
  // A template's place near the bottom of the screen, 400 x 300.
  const PixelRect low{origin.x() + 50, origin.y() + 500, origin.x() + 450, origin.y() + 800};
  WaitingFrame first(&area);
  first.window->place(low, nullptr, true);
  first.show();
  EXPECT_EQ(first.frame->pos(), QPoint(0, 0));
  EXPECT_EQ(first.window->client_rect().right - first.window->client_rect().left, 400);
  EXPECT_EQ(first.window->client_rect().bottom - first.window->client_rect().top, 300);

  WaitingFrame second(&area);
  second.window->place(low, nullptr, true);
  second.show();
  EXPECT_GT(second.frame->pos().x(), 0);
  EXPECT_EQ(second.frame->pos().x(), second.frame->pos().y());

  // A box too small to use.
  WaitingFrame tiny(&area);
  tiny.window->place(PixelRect{origin.x(), origin.y(), origin.x() + 92, origin.y() + 2}, nullptr, true);
  tiny.show();
  EXPECT_EQ(tiny.frame->size(), area.viewport()->size() * 3 / 4);

  // Once shown, the frame goes where the program puts it.
  const PixelRect moved{origin.x() + 120, origin.y() + 90, origin.x() + 420, origin.y() + 290};
  first.window->place(moved, nullptr, false);
  EXPECT_EQ(first.window->client_rect().left, moved.left);
  EXPECT_EQ(first.window->client_rect().top, moved.top);
  for (WaitingFrame* f : {&first, &second, &tiny}) f->window.reset();
}

// An editor's frame, a window of its own, belongs to the program's main
// window: a transient of it (as dialogues are), so that the window manager
// keeps it in front of the main window; its title bar keeps its buttons.
TEST(FrameGeometryEditor, AnEditorsFrameStaysWithTheMainWindow) {
  qt_application();
  QMainWindow main;
  main.resize(640, 480);
  main.show();
  std::unique_ptr<HostWindow> frame = qt_host_window_factory(HostWindow::Kind::kFrame, "", false, 0);
  ASSERT_TRUE(frame->create());
  frame->place(PixelRect{100, 100, 400, 300}, nullptr, true);
  QWidget* widget = qt_host_widget(frame.get());
  EXPECT_TRUE(widget->isWindow());
  EXPECT_EQ(widget->parentWidget(), &main);
  EXPECT_EQ(widget->windowType(), Qt::Dialog);
  EXPECT_TRUE(widget->windowFlags() & Qt::WindowMaximizeButtonHint);
  frame.reset();
}

// A window of its own shown at a place off the screen (a template's place
// on a larger screen) comes onto the screen, title bar and all; once shown it
// goes where it is put.
TEST(FrameGeometryScreen, AWindowShownOffTheScreenComesOntoIt) {
  qt_application();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  std::unique_ptr<HostWindow> box = qt_host_window_factory(HostWindow::Kind::kDialogue, "box", false, 0);
  ASSERT_TRUE(box->create());
  box->set_decorations(HostWindow::kCaption);
  const PixelRect off{screen.right() - 50, screen.bottom() - 20, screen.right() + 250, screen.bottom() + 180};
  box->place(off, nullptr, true);
  const PixelRect shown = box->client_rect();
  EXPECT_EQ(shown.right - shown.left, 300);
  EXPECT_EQ(shown.bottom - shown.top, 200);
  EXPECT_LE(shown.right, screen.right() + 1);
  EXPECT_LE(shown.bottom, screen.bottom() + 1);
  EXPECT_GE(shown.top, screen.top());
  box->place(off, nullptr, false);
  EXPECT_EQ(box->client_rect().left, off.left) << "shown, it goes where it is put";
  box.reset();
}

// A dialogue box with a title bar is a dialogue that the window manager
// frames; one without (a list dropped down from a frame) has no frame and
// goes where it is put, off the screen's edge too.
TEST(FrameGeometryScreen, AWindowWithoutATitleBarIsNotFramed) {
  qt_application();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const bool titled : {true, false}) {
    std::unique_ptr<HostWindow> box = qt_host_window_factory(HostWindow::Kind::kDialogue, "box", false, 0);
    ASSERT_TRUE(box->create());
    box->set_decorations(titled ? HostWindow::kCaption : 0);
    QWidget* widget = qt_host_widget(box.get());
    EXPECT_EQ(widget->windowType(), titled ? Qt::Dialog : Qt::Tool);
    EXPECT_EQ(widget->windowFlags().testFlag(Qt::FramelessWindowHint), !titled);
    const PixelRect low{screen.left() + 10, screen.bottom() - 20, screen.left() + 210, screen.bottom() + 80};
    box->place(low, nullptr, true);
    EXPECT_EQ(box->client_rect().top == low.top, !titled);
    box.reset();
  }
}

// A titled box of fixed size narrower than its title grows to show it: the
// widget is wide enough for the title, while the client area keeps the
// size and place the program asked for.  A box wider than its title keeps
// its width.
TEST(FrameGeometryScreen, ABoxNarrowerThanItsTitleGrowsToShowIt) {
  qt_application();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QFont bold = QApplication::font();
  bold.setBold(true);
  struct TitleCase {
    const char* title;
    int width;   // of the client area asked for
    bool grows;
  };
  for (const TitleCase& c : {TitleCase{"Print to PDF file: 48 pages of the database", 120, true},
                             TitleCase{"Box", 300, false}}) {
    const char* title = c.title;
    std::unique_ptr<HostWindow> box = qt_host_window_factory(HostWindow::Kind::kDialogue, "box", false, 0);
    ASSERT_TRUE(box->create());
    box->set_decorations(HostWindow::kCaption);
    box->set_title(title);
    const PixelRect asked{screen.left() + 100, screen.top() + 100, screen.left() + 100 + c.width, screen.top() + 160};
    box->place(asked, nullptr, true);
    const PixelRect client = box->client_rect();
    EXPECT_EQ(client.right - client.left, c.width) << title;
    EXPECT_EQ(client.bottom - client.top, 60) << title;
    const int width = qt_host_widget(box.get())->width();
    const int letters = QFontMetrics(bold).horizontalAdvance(QString::fromLatin1(title));
    if (c.grows)
      EXPECT_GE(width, letters + 60) << title;
    else
      EXPECT_EQ(width, c.width) << title;
    box->place(asked, nullptr, false);
    EXPECT_EQ(box->client_rect().left, asked.left) << title << ": shown, its client area goes where it is put";
    box.reset();
  }
}

}  // namespace QB_FILE_NS
