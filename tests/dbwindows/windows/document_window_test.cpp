/*
 * Exercises the life of document windows: creating, finding, fitting, scrolling and closing them,
 * and the helpers that work out extents and names. Creation links a window into a global list,
 * newest first, with a view that another window may share; closing unlinks it and gives up its use
 * of the view. Closing also calls out through a global table of hooks, which one test replaces to
 * record the sequence. This state outlives a test, so the fixture resets it around each of its
 * own.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <string>
#include <vector>

#include "desktop/core/window.h"
#include "dbwindows/views/document_window.h"
#include "platform/qt/application.h"
#include "platform/screen.h"
#include "render/graphics/desktop_services.h"

namespace QB_FILE_NS {

std::vector<std::string>& steps() {
  static std::vector<std::string> s;
  return s;
}

class DocumentWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    dbwin_cascade_reset();
    steps().clear();
  }
  // Closes from the head until the list is empty, which ends only because a window is unlinked
  // even when its close reports an error. The hooks are put back after the loop, so these closes
  // still go through a test's own hooks.
  void TearDown() override {
    while (dbwin_first()) EXPECT_TRUE(dbwin_close(dbwin_first(), Err()).ok());
    document_window_calls() = DocumentWindowCalls();
    window_delete_all();
  }
};

TEST_F(DocumentWindows, NewWindowsCascadeDownTheScreen) {
  std::vector<DocumentWindow*> windows;
  for (int i = 0; i < 3; ++i) {
    DocumentWindow* w = nullptr;
    ASSERT_TRUE(dbwin_create(0, nullptr, true, nullptr, "/data/Orders.qb1", &w).ok());
    std::snprintf(w->title, sizeof w->title, "Orders %d", i + 1);
    windows.push_back(w);
  }
  EXPECT_EQ(dbwin_first(), windows[2]);  // newest first
  EXPECT_EQ(dbwin_take_last_created(), windows[2]);
  EXPECT_EQ(dbwin_take_last_created(), nullptr);
  for (int i = 0; i < 3; ++i) {
    int32_t outline[4];
    ASSERT_TRUE(wimp_get_visible_area(windows[i]->handle, outline).ok());
    EXPECT_EQ(windows[i]->visible[0], 100) << i;
    // Each window opens 80 units below the last, with tops at 900, 820 and 740, while the left
    // edge stays at 100.
    EXPECT_EQ(windows[i]->visible[3], 900 - 80 * i) << i;
  }

  // The screen with the three windows, for a person to look at.
  const ScreenPixels screen = screen_pixels();
  QImage image(screen.width, screen.height, QImage::Format_RGB32);
  image.fill(QColor(0x40, 0x60, 0x80));
  QPainter painter(&image);
  for (DocumentWindow* w : windows) {
    // OS units, y up, 2 per pixel.
    const int x0 = w->visible[0] / 2, y0 = screen.height - w->visible[3] / 2;
    const int width = (w->visible[2] - w->visible[0]) / 2, height = (w->visible[3] - w->visible[1]) / 2;
    painter.fillRect(x0, y0 - 20, width, 20, QColor(0xDD, 0xDD, 0xDD));
    painter.fillRect(x0, y0, width, height, Qt::white);
    painter.setPen(Qt::black);
    // An outline drawn with a one pixel pen covers one pixel more than the size given, so height +
    // 19 spans the 20 pixel title bar and the area exactly.
    painter.drawRect(x0, y0 - 20, width - 1, height + 19);
    painter.drawText(x0 + 6, y0 - 5, QString::fromLatin1(w->title));
  }
  painter.end();
  const std::string path = std::string(QB_TEST_TMP) + "/cascade.png";
  EXPECT_TRUE(image.save(QString::fromStdString(path)));
}

// The two spellings of a.qb1 count as one file, c.qb1 is the second, and b.qb1 is unmodified,
// which gives 2.
TEST_F(DocumentWindows, UnsavedFilesAreCountedOnceWhateverTheCaseOfTheirNames) {
  const struct {
    const char* file;
    bool modified;
  } files[] = {{"/d/a.qb1", true}, {"/D/A.QB1", true}, {"/d/b.qb1", false}, {"/d/c.qb1", true}};
  for (const auto& f : files) {
    DocumentWindow* w = nullptr;
    ASSERT_TRUE(dbwin_create(0, nullptr, false, nullptr, f.file, &w).ok());
    w->view->modified = f.modified;
  }
  EXPECT_EQ(dbwin_unsaved_count(), 2);
}

TEST_F(DocumentWindows, APaneHandleFindsItsWindow) {
  DocumentWindow* a = nullptr;
  DocumentWindow* b = nullptr;
  ASSERT_TRUE(dbwin_create(0, nullptr, true, nullptr, nullptr, &a).ok());
  ASSERT_TRUE(dbwin_create(0, nullptr, true, a->view, nullptr, &b).ok());
  EXPECT_EQ(a->view->users, 2);
  DocumentWindow* pane_owner = nullptr;
  ASSERT_TRUE(dbwin_create(0, nullptr, true, nullptr, nullptr, &pane_owner).ok());
  // Borrow a third window's handle as a pane of the first.
  const WindowHandle pane = pane_owner->handle;
  // Clearing the handle keeps the close from deleting the emulated window, so it can pass to pane
  // slot 3 of the first window, which then deletes it on closing.
  pane_owner->handle = 0;
  ASSERT_TRUE(dbwin_close(pane_owner, Err()).ok());
  redraw_slot_set(a->panes, 3, pane, nullptr, nullptr);
  EXPECT_EQ(dbwin_find_by_handle(pane), a);
  EXPECT_EQ(dbwin_find_by_handle(b->handle), b);
  EXPECT_EQ(dbwin_find_by_handle(0), nullptr);
  // Closing one of the two windows keeps the shared view; the pane goes
  // with its window.
  ASSERT_TRUE(dbwin_close(a, Err()).ok());
  EXPECT_EQ(b->view->users, 1);
  EXPECT_EQ(window_lookup(pane), nullptr);
  EXPECT_FALSE(dbwin_is_window(a));
}

TEST_F(DocumentWindows, ClosingRunsTheTenStepsInOrderAndKeepsTheFirstError) {
  DocumentWindowCalls& calls = document_window_calls();
  calls.release_focus = [](DocumentWindow*) { steps().push_back("focus"); };
  calls.texteditor_close = [](DocumentWindow*) {
    steps().push_back("editor");
    return err_make(0, "flex2");
  };
  calls.join_detach = [](DocumentWindow* w) {
    // Notes whether the window is still in the list at this step; the plain "join" expected below
    // means that it is unlinked later.
    steps().push_back(std::string("join") + (dbwin_is_window(w) ? "" : " unlinked"));
    return err_make(0, "BadLay");
  };
  calls.view_release = [](DocumentViewData*) {
    steps().push_back("view");
    return Err();
  };
  calls.rebuild_titles = [] { steps().push_back("titles"); };
  calls.close_dialogues = [] { steps().push_back("dialogues"); };
  DocumentWindow* w = nullptr;
  ASSERT_TRUE(dbwin_create(0, nullptr, true, nullptr, nullptr, &w).ok());
  dbwin_set_current(w);
  const WindowHandle handle = w->handle;
  int editor = 0;
  w->editor = &editor;
  Err e = dbwin_close(w, Err());
  // The editor's flex2 error comes before the join's BadLay, and the later one is dropped. Neither
  // stops the close: the remaining steps run, and the emulated window, the current window and the
  // list entry are gone.
  EXPECT_STREQ(e.text(), "Not enough memory available");  // the first error
  EXPECT_EQ(steps(), (std::vector<std::string>{"focus", "editor", "join", "view", "titles", "dialogues"}));
  EXPECT_EQ(window_lookup(handle), nullptr);
  EXPECT_EQ(dbwin_current(), nullptr);
  EXPECT_EQ(dbwin_first(), nullptr);
}

TEST_F(DocumentWindows, AWindowWithoutAnEmulatedWindowCloses) {
  DocumentWindow* w = nullptr;
  ASSERT_TRUE(dbwin_create(3, nullptr, false, nullptr, nullptr, &w).ok());
  EXPECT_EQ(w->handle, 0);
  EXPECT_TRUE(dbwin_close(w, Err()).ok());
}

TEST_F(DocumentWindows, LongFileNamesAreRefusedBeforeAnythingIsMade) {
  const std::string name(256, 'a');
  DocumentWindow* w = nullptr;
  Err e = dbwin_create(0, nullptr, false, nullptr, name.c_str(), &w);
  EXPECT_EQ(e.number(), 0x81A08u);
  EXPECT_EQ(dbwin_first(), nullptr);
}

TEST(DocumentWindowList, ExtentAndNames) {
  DocumentWindow w;
  w.left_extent = 300;
  w.margins[0] = 20;
  w.margins[1] = 40;
  w.margins[2] = 10;
  w.margins[5] = 5;
  int32_t extent[4];
  dbwin_extent(&w, extent);
  // The left is -(300 + 20) and the top 10 + 5. The other sides come from a default page of 720000
  // millipoints at scale 0.0025, which is 1800, with margins[1] added below.
  EXPECT_EQ(extent[0], -320);
  EXPECT_EQ(extent[1], -1800 - 40);
  EXPECT_EQ(extent[2], 1800);
  EXPECT_EQ(extent[3], 15);
  w.scale = 1e10;  // clamps, never overflows
  dbwin_extent(&w, extent);
  EXPECT_EQ(extent[2], INT32_MAX);
  EXPECT_EQ(extent[1], INT32_MIN);
  char out[16];
  dbwin_normalise_name("Ab-c 9\x81\xA1\x7F", out, sizeof out);
  EXPECT_STREQ(out, "abc9\x81\xA1");
  // The size limits the characters read, not those kept: size 8 reads as far as the 0x81 byte, and
  // the dropped hyphen and space are not made up for.
  dbwin_normalise_name("Ab-c 9\x81\xA1\x7F", out, 8);  // seven characters read
  EXPECT_STREQ(out, "abc9\x81");
  dbwin_normalise_name("ABCDEFGHIJ", out, 4);
  EXPECT_STREQ(out, "abc");
}

}  // namespace

namespace QB_FILE_NS {

TEST_F(DocumentWindows, FittingSetsTheExtentAndScrollingMovesByPagesOrSteps) {
  DocumentWindow* w = nullptr;
  ASSERT_TRUE(dbwin_create(0, nullptr, true, nullptr, nullptr, &w).ok());
  const int32_t page[4] = {0, -1200000, 800000, 0};  // 2000 x 3000 OS units at 100%
  // Re-opened at its stored outline, kept on the screen.
  const int32_t outline[4] = {100, 400 + 2000, 900, 1000 + 2000};  // above the top of the screen
  std::copy(outline, outline + 4, w->placement);
  ASSERT_TRUE(dbwin_fit(w, page).ok());
  // The stored top of 3000 is pulled down to the screen's height, at two units a pixel, and the
  // bottom moves with it to keep the height of 600.
  EXPECT_EQ(w->visible[3], screen_pixels().height * 2);
  EXPECT_EQ(w->visible[3] - w->visible[1], 600);
  int32_t extent[4];
  WindowState s;
  ASSERT_TRUE(wimp_get_window_state(w->handle, &s).ok());
  dbwin_extent(w, extent);
  EXPECT_EQ(extent[2], 2000);
  EXPECT_EQ(extent[1], -3000);
  EXPECT_EQ(w->page_scroll_y, -3000);
  EXPECT_EQ(w->scroll[1], 0);
  ASSERT_TRUE(dbwin_scroll(w, 0, -1).ok());
  // A scroll of -1 is a step of 32 units; -2 is a page, the visible height of 600, which brings
  // the offset to -632.
  EXPECT_EQ(w->scroll[1], -32);
  ASSERT_TRUE(dbwin_scroll(w, 0, -2).ok());
  EXPECT_EQ(w->scroll[1], -32 - (w->visible[3] - w->visible[1]));
  int32_t shown[4];
  dbwin_visible_page(w, shown);
  EXPECT_EQ(shown[3], w->scroll[1] * 400);
  EXPECT_EQ(shown[0], 0);
  DocumentWindow bare;
  dbwin_visible_page(&bare, shown);
  EXPECT_EQ(shown[1], -720000);  // the page box without a window
}

}  // namespace
