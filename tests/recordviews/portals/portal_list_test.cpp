// Portals in list rows and on the pages of the page view: a click on a
// portal row in another record's row (or cell) makes that record current,
// then the related record; what is typed there is stored into that
// related record, as in a form window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/records/record_list.h"
#include "layouts/model/layout_coords.h"
#include "recordviews/portal_fixture.h"

namespace QB_FILE_NS {

class PortalLists : public portal_fixture::PortalEdits {
 protected:
  // A point of the first chain's layout in the list's row (or page cell)
  // `row`, on the screen.
  void on_screen(int32_t row, int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    int32_t cell[4], first[4];
    dbwin_list_row_box(w_, row, cell);
    dbwin_list_row_box(w_, 0, first);
    const int32_t* home = w_->list.paged ? w_->list.format.record_box : first;
    const int32_t point[4] = {x + cell[0] - home[0], y + cell[3] - home[3], x + cell[0] - home[0],
                              y + cell[3] - home[3]};
    WindowRecord* chain = w_->view->first_chain;
    const int32_t saved[2] = {chain->origin[0], chain->origin[1]};
    chain->origin[0] -= w_->list.shifted_x;
    chain->origin[1] += w_->list.shifted;
    int32_t screen[4];
    Err e = layout_box_to_screen(chain, uint32_t(w_->handle), w_->scale, point, screen);
    chain->origin[0] = saved[0];
    chain->origin[1] = saved[1];
    ASSERT_TRUE(e.ok()) << e.text();
    *sx = screen[0];
    *sy = screen[1];
  }
  int event(int reason, int32_t x, int32_t y, int32_t key) {
    WimpEvent ev;
    ev.word[0] = reason;
    ev.word[1] = x;
    ev.word[2] = y;
    ev.word[3] = 1024;
    ev.word[4] = int32_t(w_->handle);
    ev.word[5] = -1;
    ev.word[7] = key;
    int claimed = 0;
    Err e = dbwin_window_events(&ev, w_, &claimed);
    EXPECT_FALSE(e.is_error()) << e.text();
    return claimed;
  }
  int click_row(int32_t row, int32_t x, int32_t y) {
    int32_t sx = 0, sy = 0;
    on_screen(row, x, y, &sx, &sy);
    return event(wimp::kMouseClick, sx, sy, 0);
  }
  void keys(const char* text) {
    for (const char* p = text; *p; ++p) EXPECT_EQ(event(wimp::kKeyPressed, 0, 0, static_cast<unsigned char>(*p)), 1);
  }
};

TEST_F(PortalLists, TypingIntoAPortalRowOfAListRowStoresIntoItsRelatedRecord) {
  struct Case {
    int32_t kind;
    const char* picture;
  };
  const Case cases[] = {{2, "portal_list_rows.png"}, {3, "portal_list_pages.png"}};
  const char* typed[] = {"7", "4"};
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    tall_ = true;
    ASSERT_TRUE(dbwin_switch_show(w_, c.kind).ok());
    ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
    settle();
    ASSERT_TRUE(dbwin_shows_list(w_));
    EXPECT_EQ(frame_of("Name")->frame->text, "Smith");
    // Jones (the second row) has one order, 11, quantity 1: its Quantity
    // in the portal's first row.
    EXPECT_EQ(click_row(1, 250000, -130000), 1);
    EXPECT_EQ(w_->list.highlighted, 1);
    EXPECT_EQ(frame_of("Name")->frame->text, "Jones");
    SubView* sv = object_subview(portal());
    EXPECT_EQ(sv->current, 0);
    ASSERT_EQ(texted_state().frame, row_frame("Quantity"));
    keys(typed[k]);
    EXPECT_EQ(w_->view->editing, 0) << "the window's own record is not edited";
    picture(c.picture);
    EXPECT_EQ(row_frame("Quantity")->text, std::string(k ? "17" : "1") + typed[k]);
    ASSERT_FALSE(texted_finish_edit());
    EXPECT_EQ(row_frame("Quantity")->text, std::string(k ? "17" : "1") + typed[k]);
    ++k;
  }
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  const std::string orders = records("Orders");
  EXPECT_TRUE(has(orders, "11\t2\t174\t")) << orders;
  EXPECT_TRUE(has(orders, "10\t1\t3\t")) << orders;
}

}  // namespace QB_FILE_NS
