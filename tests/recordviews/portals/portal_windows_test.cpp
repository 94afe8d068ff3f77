// Two windows on one file show its one layout, and so one portal: each
// window scrolls the portal and picks its row on its own.  Pictures:
// winshots/portal_two_windows_first.png and _second.png.
#include <gtest/gtest.h>

#include <QImage>

#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/pointer_events.h"
#include "dbwindows/records/record_navigation.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/portal_fixture.h"
#include "recordviews/portals/portal_windows.h"

namespace QB_FILE_NS {

class PortalWindows : public portal_fixture::PortalEdits {
 protected:
  void click_in(DocumentWindow* w, int32_t x, int32_t y, int buttons = kButtonSelect) {
    bool claimed = false;
    ASSERT_FALSE(dbwin_pointer_click(w->view->first_chain, buttons, x, y, &claimed, uint32_t(w->handle)));
    EXPECT_TRUE(claimed);
  }
  QImage picture_of(DocumentWindow* w, const char* leaf) {
    w_ = w;
    return picture(leaf);
  }
};

// Rows twice as tall as the shop's: two show, while Smith's two orders and
// the blank row need three.  Row centres unscrolled: -140000 (order 10),
// -180000 (order 12); the down arrow at the strip's foot.
TEST_F(PortalWindows, TwoWindowsOnOneLayoutKeepTheirOwnRowAndScroll) {
  SubView* sv = object_subview(portal());
  sv->words[0] = 40000;
  sv->words[1] |= 0x4;
  DocumentWindow* first = w_;
  DocumentWindow* second = nullptr;
  ASSERT_FALSE(dbwin_open_file(-1, path_.c_str(), nullptr, true, &second));
  ASSERT_NE(second, nullptr);
  ASSERT_FALSE(dbwin_refresh(second, kMoveFirst));
  ASSERT_EQ(second->view->first_chain, first->view->first_chain) << "one layout, one portal";

  // The first window scrolls a row down and picks the row now on top.
  click_in(first, 415000, -195000);
  EXPECT_EQ(sv->scroll[1], 40000);
  click_in(first, 160000, -130000);
  EXPECT_EQ(sv->current, 1) << "the second order";
  // The second window starts from home with no row, and picks its first.
  click_in(second, 160000, -130000);
  EXPECT_EQ(sv->scroll[1], 0);
  EXPECT_EQ(sv->current, 0) << "the first order";

  const QImage a = picture_of(first, "portal_two_windows_first.png");
  const QImage b = picture_of(second, "portal_two_windows_second.png");
  // Each window's top row is its current row, on the highlight; below it
  // the first window shows the blank row, the second its second order on
  // the alternate colour.
  w_ = first;
  EXPECT_EQ(colour_at(a, 205000, -125000), 0xD0E8FFu);
  const QRgb below_first = colour_at(a, 205000, -195000);
  w_ = second;
  EXPECT_EQ(colour_at(b, 205000, -125000), 0xD0E8FFu);
  const QRgb below_second = colour_at(b, 205000, -195000);
  EXPECT_EQ(below_first, 0xFFFFFFu);
  EXPECT_NE(below_second, below_first);

  // Drawing one window leaves the other's state as it was.
  portal_use_window(sv, first);
  EXPECT_EQ(sv->scroll[1], 40000);
  EXPECT_EQ(sv->current, 1);
  portal_use_window(sv, second);
  EXPECT_EQ(sv->scroll[1], 0);
  EXPECT_EQ(sv->current, 0);

  // Adjust on the first window's down arrow scrolls it home; the second
  // stays.
  click_in(first, 415000, -195000, kButtonAdjust);
  EXPECT_EQ(sv->scroll[1], 0);
  portal_use_window(sv, second);
  EXPECT_EQ(sv->scroll[1], 0);
  EXPECT_EQ(sv->current, 0);
  portal_use_window(sv, first);
  EXPECT_EQ(sv->current, 1);

  // A window closed takes its state with it.
  w_ = first;
  ASSERT_FALSE(dbwin_close(second, Err()));
  EXPECT_EQ(portal_window(sv), first);
  portal_forget_closed(sv);
  EXPECT_TRUE(sv->others.empty());
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

}  // namespace QB_FILE_NS
