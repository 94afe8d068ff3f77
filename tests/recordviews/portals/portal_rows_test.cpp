// Portals of related records on a form: the shop's customers with a portal
// of their orders (through the relation Orders.Customer = Customers.Id).
// The grid's geometry, the rows shown for each customer, the focus walk
// stepping through them, and a picture (winshots/portal_rows.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/design/design_tools.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/pointer_events.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "dbwindows/views/window_modes.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "desktop/widgets/widevent.h"
#include "host/services/upcalls.h"
#include "layouts/frames/field_focus.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "platform/keyboard.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_captions.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/portals/portal_dialogue.h"
#include "recordviews/portals/portal_edit.h"
#include "platform/qt/application.h"
#include "recordviews/portals/portal_rows.h"
#include "recordviews/portals/portal_scroll.h"
#include "recordviews/portals/portal_scroll_drag.h"
#include "render/graphics/borders.h"
#include "render/graphics/desktop_services.h"
#include "recordviews/portal_shop.h"
#include "recordviews/portal_fixture.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

TEST(PortalGrid, RowsAndCellsFollowTheFrameAndTheFlags) {
  LayoutFrame frame;
  SubView sv;
  sv.frame = &frame;
  const int32_t box[4] = {0, -60000, 120000, 0};
  std::copy(box, box + 4, frame.box);
  struct Case {
    int32_t row_height;
    uint32_t flags;
    int32_t index;
    int32_t want_height, want_row, want_column, want_cell_width;
  };
  const Case cases[] = {
      {1000, 0, 0, 2834, 0, 0, 120000},                // below the least height
      {90000, 0, 0, 60000, 0, 0, 120000},              // above the frame's height
      {20000, 2u << 4, 7, 20000, 2, 1, 40000},         // three columns down: index 7 in row 2, column 1
      {20000, (2u << 4) | 0x8, 7, 20000, 1, 2, 40000}, // across: three rows visible, index 7 in column 2
      {20000, 0x4, 1, 20000, 1, 0, 108000},            // the scroll strip narrows the cells
  };
  for (const Case& c : cases) {
    sv.words[0] = c.row_height;
    sv.words[1] = int32_t(c.flags);
    const PortalGrid g = portal_grid(&sv);
    int32_t row = -1, column = -1;
    portal_cell(g, c.index, &row, &column);
    EXPECT_EQ(g.row_height, c.want_height) << c.row_height;
    EXPECT_EQ(row, c.want_row) << c.index;
    EXPECT_EQ(column, c.want_column) << c.index;
    EXPECT_EQ(g.cell_width, c.want_cell_width) << c.flags;
  }
}

using portal_fixture::Portals;

TEST_F(Portals, EachCustomerShowsTheirOwnOrders) {
  EXPECT_EQ(frame_of("Name")->frame->text, "Smith");
  EXPECT_EQ(count(), 2) << "orders 10 and 12";
  const QImage smith = picture("portal_rows.png");
  ASSERT_FALSE(smith.isNull());
  // Between the first two cells of each row: the first row on the
  // window's white, the second on the alternate grey, nothing below.
  constexpr int32_t kGapX = 205000, kRow1 = -130000, kRow2 = -150000, kRow3 = -170000;
  EXPECT_EQ(colour_at(smith, kGapX, kRow1), 0xFFFFFFu);
  EXPECT_EQ(colour_at(smith, kGapX, kRow2), 0xEEEEEEu);
  EXPECT_EQ(colour_at(smith, kGapX, kRow3), 0xFFFFFFu);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  EXPECT_EQ(frame_of("Name")->frame->text, "Jones");
  EXPECT_EQ(count(), 1);
  const QImage jones = picture("portal_rows_jones.png");
  EXPECT_NE(smith, jones);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveLast).ok());
  EXPECT_EQ(frame_of("Name")->frame->text, "Brown");
  EXPECT_EQ(count(), 0);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// Flag 0x10000 draws rows past the last record down to the frame's
// bottom, alternate colour and all; without it nothing is drawn there.
TEST_F(Portals, EmptyRowsFillTheFrameOnlyWhenAsked) {
  constexpr int32_t kGapX = 205000, kRow3 = -170000, kRow4 = -190000;
  const QImage plain = picture("portal_rows.png");
  ASSERT_FALSE(plain.isNull());
  EXPECT_EQ(colour_at(plain, kGapX, kRow4), 0xFFFFFFu) << "nothing past the records";
  object_subview(portal())->words[1] |= 0x10000;
  ASSERT_TRUE(dbwin_force_redraw(w_).ok());
  const QImage filled = picture("portal_rows_empty_filled.png");
  ASSERT_FALSE(filled.isNull());
  EXPECT_EQ(colour_at(filled, kGapX, kRow3), 0xFFFFFFu) << "row 2, even";
  EXPECT_EQ(colour_at(filled, kGapX, kRow4), 0xEEEEEEu) << "row 3, odd: the alternate colour";
  EXPECT_EQ(count(), 2) << "the empty rows are no records";
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(Portals, PagesShowEachCustomersOrders) {
  ASSERT_TRUE(dbwin_switch_show(w_, 3).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  tall_ = true;
  const QImage pages = picture("portal_rows_pages.png");
  ASSERT_FALSE(pages.isNull());
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(Portals, TheFocusWalkStepsThroughTheRelatedRecords) {
  SubView* sv = object_subview(portal());
  ASSERT_NE(sv, nullptr);
  EXPECT_EQ(sv->current, -7);
  // Tab from Name reaches the portal: its first order, then the second.
  LayoutFrame* to = nullptr;
  bool moved = false;
  WindowRecord* chain = w_->view->first_chain;
  LayoutFrame* name = frame_of("Name")->frame;
  ASSERT_FALSE(layout_field_move(chain, name, uint32_t(w_->handle), kFocusKeyTab, false, &to, &moved));
  EXPECT_TRUE(moved);
  EXPECT_EQ(sv->current, 0);
  EXPECT_EQ(to, name) << "the caret stays where it was";
  ASSERT_FALSE(layout_field_move(chain, name, uint32_t(w_->handle), kFocusKeyTab, false, &to, &moved));
  EXPECT_EQ(sv->current, 1);
  // The current order stands on the highlight.
  const QImage current = picture("portal_rows_current.png");
  EXPECT_EQ(colour_at(current, 205000, -150000), 0xD0E8FFu);
  EXPECT_EQ(colour_at(current, 205000, -130000), 0xFFFFFFu);
  // Past the last order the portal lets go.
  EXPECT_FALSE(portal_step(portal(), false));
  EXPECT_EQ(sv->current, -7);
  // Backwards from none: the last, then the first, then none.
  const struct {
    bool moves;
    int32_t current;
  } back[] = {{true, 1}, {true, 0}, {false, -7}};
  for (const auto& b : back) {
    EXPECT_EQ(portal_step(portal(), true), b.moves);
    EXPECT_EQ(sv->current, b.current);
  }
  // A click on a row makes its record current; below the last, none.
  const struct {
    int32_t x, y, current;
  } clicks[] = {{130000, -130000, 0}, {400000, -150000, 1}, {200000, -190000, -7}};
  for (const auto& c : clicks) {
    bool claimed = false;
    ASSERT_FALSE(dbwin_pointer_click(chain, kButtonSelect, c.x, c.y, &claimed));
    EXPECT_TRUE(claimed);
    EXPECT_EQ(sv->current, c.current) << c.x << "," << c.y;
  }
  EXPECT_EQ(portal_index_at(sv, 119999, -130000), -1) << "left of the frame";
  // Another record starts with none current; a customer without orders
  // takes no step.
  ASSERT_TRUE(portal_step(portal(), false));
  ASSERT_TRUE(dbwin_refresh(w_, kMoveLast).ok());
  EXPECT_EQ(sv->current, -7);
  EXPECT_FALSE(portal_step(portal(), false));
  EXPECT_FALSE(portal_step(portal(), true));
}

// A portal that may add and delete related records (flags 1 and 2): Smith
// (customer 1) is shown with orders 10 (quantity 3) and 12 (quantity 8),
// then the blank row.  Row y centres: -130000, -150000, -170000; the row
// layout's Id, Quantity and Amount frames are centred at x 160000, 250000
// and 355000.
using portal_fixture::PortalEdits;

TEST_F(PortalEdits, TypingIntoARowStoresIntoThatRelatedRecordOnly) {
  // A click on the second row's Quantity: that order is current and the
  // caret stands at the end of its value.
  click(250000, -150000);
  SubView* sv = object_subview(portal());
  EXPECT_EQ(sv->current, 1);
  ASSERT_EQ(texted_state().frame, row_frame("Quantity"));
  EXPECT_EQ(row_frame("Quantity")->text, "8");
  type("5");
  EXPECT_EQ(w_->view->editing, 0) << "the window's own record is not edited";
  // Painting every row leaves the typed value in the current row.
  const QImage typed = picture("portal_rows_typing.png");
  EXPECT_EQ(row_frame("Quantity")->text, "85");
  EXPECT_EQ(row_frame("Quantity")->caret[0], 2);
  // Tab stores it and goes on to Amount in the same row.
  ASSERT_FALSE(key(kKeyTab));
  EXPECT_EQ(texted_state().frame, row_frame("Amount"));
  EXPECT_EQ(sv->current, 1);
  EXPECT_EQ(frame_of("Name")->frame->text, "Smith");
  EXPECT_EQ(w_->view->editing, 0);
  ASSERT_FALSE(texted_finish_edit());
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  const std::string orders = records("Orders");
  EXPECT_TRUE(has(orders, "12\t1\t85\t")) << orders;
  EXPECT_TRUE(has(orders, "10\t1\t3\t")) << orders;
  EXPECT_TRUE(has(orders, "11\t2\t1\t")) << orders;
  const std::string customers = records("Customers");
  EXPECT_TRUE(has(customers, "1\tSmith\tNorth")) << customers;
}

TEST_F(PortalEdits, DownAndUpKeepTheFieldAndChangeTheRow) {
  click(250000, -130000);
  SubView* sv = object_subview(portal());
  ASSERT_EQ(texted_state().frame, row_frame("Quantity"));
  type("1");
  // Down stores the first order's value and goes to the second's Quantity.
  ASSERT_FALSE(key(kKeyDown));
  EXPECT_EQ(sv->current, 1);
  EXPECT_EQ(texted_state().frame, row_frame("Quantity"));
  EXPECT_EQ(row_frame("Quantity")->text, "8");
  // Down again: the blank row; Up back to the second order.
  ASSERT_FALSE(key(kKeyDown));
  EXPECT_EQ(sv->current, 2);
  EXPECT_EQ(sv->adding, 1);
  ASSERT_FALSE(key(kKeyDown));
  EXPECT_EQ(sv->current, 2) << "no row after the blank one";
  ASSERT_FALSE(key(kKeyUp));
  EXPECT_EQ(sv->current, 1);
  EXPECT_EQ(sv->adding, 0);
  ASSERT_FALSE(texted_finish_edit());
  EXPECT_TRUE(has(records("Orders"), "10\t1\t31\t"));
}

TEST_F(Portals, TabGoesIntoThroughAndOutOfThePortalsRows) {
  // Tab from Name enters the first order's first field; Shift-Tab leaves.
  ASSERT_FALSE(texted_set_caret(w_, frame_of("Name")->frame, 0));
  SubView* sv = object_subview(portal());
  int claimed = 0;
  auto row_field = [&](const char* name) -> LayoutFrame* {
    for (LayoutObject* o = sv->child->objects; o; o = o->next)
      if (o->field && std::strcmp(field_name(o->field), name) == 0) return o->frame;
    return nullptr;
  };
  ASSERT_FALSE(texted_key(kKeyTab, &claimed));
  EXPECT_EQ(sv->current, 0);
  EXPECT_EQ(texted_state().frame, row_field("Id"));
  EXPECT_EQ(row_field("Id")->text, "10");
  ASSERT_FALSE(texted_key(kKeyShiftTab, &claimed));
  EXPECT_EQ(texted_state().frame, frame_of("Name")->frame);
  EXPECT_EQ(sv->current, -7);
  // Forwards through both orders, three fields each; past the last the
  // walk comes round to the window's first field.
  ASSERT_FALSE(texted_key(kKeyTab, &claimed));
  const struct {
    int32_t current;
    const char* field;
  } steps[] = {{0, "Quantity"}, {0, "Amount"}, {1, "Id"}, {1, "Quantity"}, {1, "Amount"}};
  for (const auto& st : steps) {
    ASSERT_FALSE(texted_key(kKeyTab, &claimed));
    EXPECT_EQ(sv->current, st.current) << st.field;
    EXPECT_EQ(texted_state().frame, row_field(st.field)) << st.field;
  }
  EXPECT_EQ(row_field("Id")->text, "12");
  ASSERT_FALSE(texted_key(kKeyTab, &claimed));
  EXPECT_EQ(sv->current, -7);
  EXPECT_EQ(texted_state().frame, frame_of("Id")->frame);
  ASSERT_FALSE(texted_finish_edit());
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(PortalEdits, AddingACustomerStoresWhatWasTypedIntoARowFirst) {
  click(250000, -130000);
  type("4");
  ASSERT_FALSE(dbwin_add_record(w_, 0));
  // The caret leaves the row for the new customer's first field.
  EXPECT_EQ(texted_state().frame, frame_of("Id")->frame);
  EXPECT_EQ(object_subview(portal())->current, -7);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_TRUE(has(records("Orders"), "10\t1\t34\t"));
}

TEST_F(PortalEdits, ARefusedValueKeepsItsTextUntilEscape) {
  click(250000, -130000);
  ASSERT_EQ(texted_state().frame, row_frame("Quantity"));
  type("x");
  const Err e = texted_finish_edit();
  EXPECT_STREQ(e.token(), "BadInt");
  EXPECT_EQ(texted_state().frame, row_frame("Quantity")) << "the caret stays";
  EXPECT_EQ(row_frame("Quantity")->text, "3x");
  ASSERT_FALSE(key(kKeyEscape));
  EXPECT_EQ(row_frame("Quantity")->text, "3");
  ASSERT_FALSE(texted_finish_edit());
  EXPECT_TRUE(has(records("Orders"), "10\t1\t3\t"));
}

TEST_F(PortalEdits, AValueIsNeverStoredIntoAnotherCustomersOrder) {
  // Typing into Smith's first order, then the window's cursor moves to
  // Jones under the editor (no commit on the way): the value is refused,
  // not written into Jones's order that now stands in the first row.
  click(250000, -130000);
  type("7");
  RecordCursor* c = nullptr;
  ASSERT_FALSE(dbwin_view_cursor(w_->view, &c));
  int32_t position = kMoveNext;
  ASSERT_FALSE(cursor_locate(c, &position, nullptr, nullptr));
  const Err e = texted_finish_edit();
  EXPECT_STREQ(e.token(), "PortalGone");
  ASSERT_FALSE(key(kKeyEscape));
  ASSERT_FALSE(texted_finish_edit());
  const std::string orders = records("Orders");
  EXPECT_TRUE(has(orders, "10\t1\t3\t")) << orders;
  EXPECT_TRUE(has(orders, "11\t2\t1\t")) << orders;
}

TEST_F(PortalEdits, TheBlankRowAddsARelatedRecordLinkedToTheShownOne) {
  EXPECT_EQ(count(), 2);
  click(160000, -170000);
  SubView* sv = object_subview(portal());
  EXPECT_EQ(sv->current, 2);
  EXPECT_EQ(sv->adding, 1);
  ASSERT_EQ(texted_state().frame, row_frame("Id"));
  EXPECT_EQ(row_frame("Id")->text, "");
  type("13");
  ASSERT_FALSE(key(kKeyTab));
  // The key is there: the new order is stored at once and is a row.
  EXPECT_EQ(sv->adding, 0);
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(sv->current, 2);
  ASSERT_EQ(texted_state().frame, row_frame("Quantity"));
  type("4");
  ASSERT_FALSE(key(kKeyTab));
  type("2.5");
  // Tab past the row's last frame: on to the next row, the blank one.
  ASSERT_FALSE(key(kKeyTab));
  EXPECT_EQ(sv->current, 3);
  EXPECT_EQ(sv->adding, 1);
  picture("portal_rows_added.png");
  // Left blank, the new row is dropped.
  ASSERT_FALSE(portal_leave_row(sv));
  EXPECT_EQ(sv->adding, 0);
  EXPECT_EQ(count(), 3);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  const std::string orders = records("Orders");
  EXPECT_TRUE(has(orders, "13\t1\t4\t2.5")) << orders;
}

TEST_F(PortalEdits, DeletingAsksAndRemovesOnlyTheCurrentRelatedRecord) {
  // No current row: the window's Delete is the window's own (cancelled).
  answer_ = 1;
  click(160000, -130000);
  ASSERT_FALSE(texted_finish_edit());
  ASSERT_FALSE(dbwin_delete_record(w_));
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_NE(questions_[0].find("'Orders of customers'"), std::string::npos) << questions_[0];
  EXPECT_EQ(count(), 2) << "Cancel deletes nothing";
  answer_ = 0;
  ASSERT_FALSE(dbwin_delete_record(w_));
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(object_subview(portal())->current, -7);
  EXPECT_EQ(frame_of("Name")->frame->text, "Smith");
  // A new record being entered is only dropped, without a question.
  click(160000, -150000);
  EXPECT_EQ(object_subview(portal())->adding, 1);
  type("20");
  ASSERT_FALSE(portal_delete_record(portal()));
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_EQ(object_subview(portal())->adding, 0);
  EXPECT_EQ(texted_state().frame, nullptr);
  // Delete all asks about the portal and leaves the other customers' orders.
  ASSERT_FALSE(portal_delete_all(portal()));
  ASSERT_EQ(questions_.size(), 3u);
  EXPECT_NE(questions_[2].find("subview"), std::string::npos);
  EXPECT_EQ(count(), 0);
  const std::string orders = records("Orders");
  EXPECT_FALSE(has(orders, "10\t1\t")) << orders;
  EXPECT_FALSE(has(orders, "12\t1\t")) << orders;
  EXPECT_TRUE(has(orders, "11\t2\t1\t")) << orders;
  EXPECT_TRUE(has(records("Customers"), "1\tSmith"));
}

TEST_F(Portals, RowsTakeNoTypingWithoutACurrentRowOrPermission) {
  // Without flag 1 there is no blank row to add from.
  bool claimed = false;
  ASSERT_FALSE(dbwin_pointer_click(w_->view->first_chain, kButtonSelect, 160000, -170000, &claimed));
  EXPECT_EQ(object_subview(portal())->current, -7);
  EXPECT_EQ(texted_state().frame, nullptr);
  // Without flag 2 the window's Delete with a current row beeps.
  ASSERT_FALSE(dbwin_pointer_click(w_->view->first_chain, kButtonSelect, 160000, -130000, &claimed));
  ASSERT_FALSE(texted_finish_edit());
  const int beeps = record_view_beeps();
  ASSERT_FALSE(dbwin_delete_record(w_));
  EXPECT_EQ(record_view_beeps(), beeps + 1);
  EXPECT_EQ(count(), 2);
}

TEST(PortalStrip, ArrowsWellAndThumbFollowTheExtent) {
  LayoutFrame frame;
  SubView sv;
  sv.frame = &frame;
  const int32_t box[4] = {0, -60000, 120000, 0};
  std::copy(box, box + 4, frame.box);
  sv.words[0] = 20000;
  sv.words[1] = 0x4;
  // Six rows in a frame of three: the thumb is half the track (60000 less
  // 12800 at each end), at its top.
  PortalStrip s = portal_strip(&sv, 6);
  ASSERT_TRUE(s.shown);
  EXPECT_EQ(s.extent, 120000);
  EXPECT_EQ(s.visible, 60000);
  const int32_t thumb[4] = {108000, -30000, 120000, -12800};
  EXPECT_TRUE(std::equal(thumb, thumb + 4, s.thumb)) << s.thumb[1] << " " << s.thumb[3];
  const struct {
    int32_t x, y;
    int hit;
  } hits[] = {{110000, -5000, -1}, {110000, -55000, 1}, {110000, -20000, 3}, {110000, -40000, 2}, {100000, -40000, 0}};
  for (const auto& h : hits) EXPECT_EQ(portal_strip_hit(s, h.x, h.y), h.hit) << h.x << "," << h.y;
  EXPECT_EQ(portal_index_at(&sv, 110000, -5000), -1) << "the strip holds no row";
  // A page on, then no further; a step back.
  EXPECT_TRUE(portal_scroll(&sv, 6, 2));
  EXPECT_EQ(sv.scroll[1], 60000);
  EXPECT_FALSE(portal_scroll(&sv, 6, 1));
  EXPECT_TRUE(portal_scroll(&sv, 6, -1));
  EXPECT_EQ(sv.scroll[1], 40000);
  s = portal_strip(&sv, 6);
  EXPECT_GT(s.thumb[1], -60000 + 12800 - 1);
  EXPECT_LT(s.thumb[3], -12800);
  EXPECT_EQ(portal_strip_hit(s, 110000, -20000), -2) << "above the thumb now";
  // Fewer rows than the frame shows: nothing scrolls.
  sv.scroll[1] = 0;
  EXPECT_FALSE(portal_scroll(&sv, 2, 1));
  // Across, the strip lies along the bottom and the rows above it.
  sv.words[1] = 0x4 | 0x8;
  s = portal_strip(&sv, 6);
  EXPECT_EQ(s.strip[1], -60000);
  EXPECT_EQ(s.strip[3], -48000);
  EXPECT_EQ(portal_grid(&sv).visible_rows, 2);
  EXPECT_EQ(portal_strip_hit(s, 5000, -55000), -1);
}

TEST(PortalStrip, AFrameShorterThanTheLeastRowKeepsOneClippedRowAndNoThumb) {
  LayoutFrame frame;
  SubView sv;
  sv.frame = &frame;
  // 2000 high: shorter than a row may be, and than the two track ends.
  const int32_t box[4] = {0, -2000, 120000, 0};
  std::copy(box, box + 4, frame.box);
  sv.words[0] = 1000;
  sv.words[1] = 0x4;
  const PortalGrid g = portal_grid(&sv);
  EXPECT_EQ(g.row_height, kPortalMinRowHeight) << "the row keeps the least height, clipped by the frame";
  EXPECT_EQ(g.visible_rows, 1);
  const PortalStrip s = portal_strip(&sv, 5);
  ASSERT_TRUE(s.shown);
  EXPECT_FALSE(s.has_thumb);
  for (int32_t y = -1999; y < 0; y += 100) EXPECT_NE(portal_strip_hit(s, 110000, y), 3) << y;
  // A frame exactly one track long still has none; one unit more has one.
  frame.box[1] = -2 * kPortalTrackEnd;
  EXPECT_FALSE(portal_strip(&sv, 5).has_thumb);
  frame.box[1] = -2 * kPortalTrackEnd - 1;
  EXPECT_TRUE(portal_strip(&sv, 5).has_thumb);
}

TEST_F(PortalEdits, TheScrollBarShowsTheRowsBelow) {
  // Rows twice as tall: two show, Smith's two orders and the blank row
  // need three.
  SubView* sv = object_subview(portal());
  sv->words[0] = 40000;
  sv->words[1] |= 0x4;
  const QImage top = picture("portal_rows_scroll_top.png");
  // A click on the down arrow: a row on; again: no further.
  click(415000, -195000);
  EXPECT_EQ(sv->scroll[1], 40000);
  click(415000, -195000);
  EXPECT_EQ(sv->scroll[1], 40000);
  const QImage scrolled = picture("portal_rows_scroll_down.png");
  EXPECT_NE(top, scrolled);
  // The row under a point follows the scrolling: the top row is the second.
  click(160000, -130000);
  EXPECT_EQ(sv->current, 1);
  ASSERT_FALSE(texted_finish_edit());
  // Adjust on the down arrow goes up.
  bool claimed = false;
  ASSERT_FALSE(dbwin_pointer_click(w_->view->first_chain, kButtonAdjust, 415000, -195000, &claimed));
  EXPECT_TRUE(claimed);
  EXPECT_EQ(sv->scroll[1], 0);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// Rows across: the strip lies along the bottom, the end arrow moves a
// column on, Adjust a column back.
TEST_F(PortalEdits, TheScrollBarAcrossShowsTheColumnsToTheRight) {
  // One row of 40000 above the strip, two columns of 150000: Smith's two
  // orders and the blank row need three columns.
  SubView* sv = object_subview(portal());
  sv->words[0] = 40000;
  sv->words[1] |= 0x4 | 0x8 | (1u << 4);
  const QImage left = picture("portal_rows_across_left.png");
  ASSERT_FALSE(left.isNull());
  click(415000, -195000);
  EXPECT_EQ(sv->scroll[0], 150000);
  click(415000, -195000);
  EXPECT_EQ(sv->scroll[0], 150000) << "no further than the last column";
  const QImage right = picture("portal_rows_across_right.png");
  EXPECT_NE(left, right);
  // The cell under a point follows the scrolling: the left column is the second.
  click(160000, -150000);
  EXPECT_EQ(sv->current, 1);
  ASSERT_FALSE(texted_finish_edit());
  bool claimed = false;
  ASSERT_FALSE(dbwin_pointer_click(w_->view->first_chain, kButtonAdjust, 415000, -195000, &claimed));
  EXPECT_TRUE(claimed);
  EXPECT_EQ(sv->scroll[0], 0);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(Portals, TheDesignerMarksTheRowsToCome) {
  ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
  const QImage design = picture("portal_rows_design.png");
  ASSERT_FALSE(design.isNull());
  // Dotted grey lines at the three row boundaries below the row layout:
  // three lines of the picture hold many grey points.
  int lines = 0;
  for (int y = 0; y < design.height(); ++y) {
    int grey = 0;
    for (int x = 0; x < design.width(); ++x)
      if ((design.pixel(x, y) & 0xFFFFFF) == 0x777777u) ++grey;
    if (grey > 60) ++lines;
  }
  EXPECT_EQ(lines, 3);
  // The window's own form shows none.
  ASSERT_TRUE(dbwin_switch_show(w_, 1).ok());
  const QImage form = picture("portal_rows_form_again.png");
  int grey = 0;
  for (int y = 0; y < form.height(); ++y)
    for (int x = 0; x < form.width(); ++x)
      if ((form.pixel(x, y) & 0xFFFFFF) == 0x777777u) ++grey;
  EXPECT_LT(grey, 60);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(PortalEdits, HoldingTheStripRepeatsAndTheThumbFollowsThePointer) {
  SubView* sv = object_subview(portal());
  sv->words[0] = 20000;
  sv->words[1] |= 0x4;
  // Six orders for Smith: with the blank row seven rows in a frame of four.
  for (int id = 20; id < 24; ++id) {
    ASSERT_FALSE(portal_add_record(portal()));
    ASSERT_EQ(sv->adding, 1) << id;
    ASSERT_EQ(texted_state().frame, row_frame("Id"));
    type(std::to_string(id).c_str());
    ASSERT_FALSE(portal_leave_row(sv));
    sv->scroll[1] = 0;
  }
  ASSERT_EQ(count(), 6);
  // Held on the down arrow: a step at once, the next after 250 ms, then
  // every 100 ms; none once the button is up.
  ASSERT_FALSE(portal_strip_hold(sv, w_, 1, 0, 0, 1000));
  const struct {
    uint32_t at;
    int32_t buttons, scroll;
  } ticks[] = {{1100, 4, 0}, {1250, 4, 20000}, {1300, 4, 20000}, {1350, 4, 40000}, {1450, 4, 60000},
               {1550, 4, 60000}, {1650, 0, 60000}};
  for (const auto& t : ticks) {
    ASSERT_FALSE(portal_strip_hold_at(0, 0, t.buttons, t.at));
    EXPECT_EQ(sv->scroll[1], t.scroll) << t.at;
  }
  EXPECT_FALSE(portal_strip_holding());
  // The thumb: the track is 80000 - 25600 long for an extent of 140000, so
  // 20 OS units down (8000 millipoints at 100 %) scroll by 8000 * 140000 /
  // 54400, clamped to 60000 at the end.
  sv->scroll[1] = 0;
  ASSERT_FALSE(portal_strip_hold(sv, w_, 0, 500, 500, 0));
  ASSERT_FALSE(portal_strip_hold_at(500, 480, 4, 10));
  EXPECT_EQ(sv->scroll[1], 20588);
  ASSERT_FALSE(portal_strip_hold_at(500, 100, 4, 20));
  EXPECT_EQ(sv->scroll[1], 60000);
  ASSERT_FALSE(portal_strip_hold_at(500, 500, 4, 30));
  EXPECT_EQ(sv->scroll[1], 0);
  portal_strip_release();
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST(PortalSettings, RowsColumnsAndOptionsGoIntoTheWords) {
  LayoutFrame frame;
  SubView sv;
  sv.frame = &frame;
  const int32_t box[4] = {0, -80000, 300000, 0};
  std::copy(box, box + 4, frame.box);
  sv.words[0] = 20000;
  sv.words[1] = int32_t(0x1 | (2u << 4));
  sv.words[2] = -1;
  sv.words[3] = 0x40000;
  PortalSettings s = portal_settings_of(&sv);
  EXPECT_EQ(s.rows, 4);
  EXPECT_EQ(s.columns, 3);
  EXPECT_TRUE(s.may_add);
  EXPECT_FALSE(s.may_delete);
  EXPECT_FALSE(s.alternate);
  EXPECT_FALSE(portal_settings_apply(&sv, s)) << "nothing changed";
  const struct {
    int32_t rows, columns;
    bool across, scroll_bar, alternate;
    int32_t want_height;
    uint32_t want_flags;
    int32_t want_colour;
  } cases[] = {
      {2, 1, false, true, false, 40000, 0x1 | 0x4, -1},
      {5, 4096, true, false, true, 16000, 0x1 | 0x8 | (4095u << 4), int32_t(0xEEEEEE00u)},
      {999999, 1, false, false, false, kPortalMinRowHeight, 0x1, -1},  // rows too thin: the least height
  };
  for (const auto& c : cases) {
    PortalSettings t = s;
    t.rows = c.rows;
    t.columns = c.columns;
    t.across = c.across;
    t.scroll_bar = c.scroll_bar;
    t.alternate = c.alternate;
    EXPECT_TRUE(portal_settings_apply(&sv, t));
    EXPECT_EQ(sv.words[0], c.want_height) << c.rows;
    EXPECT_EQ(uint32_t(sv.words[1]), c.want_flags) << c.rows;
    EXPECT_EQ(sv.words[2], c.want_colour) << c.rows;
  }
}

TEST_F(Portals, TheSettingsDialogueShowsAndAppliesThePortalsSettings) {
  ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
  // A double click on the portal in the designer opens it.
  WindowRecord* chain = dbwin_shown_chain(w_);
  ASSERT_NE(chain, nullptr);
  chain->flags |= kModeDoubleClickEdit;
  bool claimed = false;
  ASSERT_FALSE(dbwin_pointer_click(chain, kButtonDouble, 200000, -190000, &claimed));
  EXPECT_TRUE(claimed);
  const WindowHandle d = WindowHandle(portaldlg_window());
  ASSERT_NE(d, 0);
  LayoutObject* p = portaldlg_portal();
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(wimp_get_icon_text(d, 4), "Orders of customers");
  EXPECT_STREQ(wimp_get_icon_text(d, 11), "4");
  EXPECT_STREQ(wimp_get_icon_text(d, 19), "1");
  EXPECT_TRUE(wimp_icon_is_selected(d, 23));
  EXPECT_TRUE(wimp_icon_is_selected(d, 16)) << "an alternate colour is set";
  // Two rows and a scroll bar; "+" on the columns; Adjust on OK keeps the
  // dialogue open.
  ASSERT_FALSE(portaldlg_click(12, kButtonSelect));
  ASSERT_FALSE(portaldlg_click(12, kButtonSelect));
  EXPECT_STREQ(wimp_get_icon_text(d, 11), "2");
  ASSERT_FALSE(wimp_set_icon_selected(d, 15, true));
  ASSERT_FALSE(portaldlg_click(21, kButtonSelect));
  HostWindow* host = window_host(d);
  ASSERT_NE(host, nullptr);
  QApplication::processEvents();
  EXPECT_TRUE(host->save_image((std::string(QB_WINSHOTS) + "/portal_dialogue.png").c_str()));
  ASSERT_FALSE(portaldlg_click(1, kButtonAdjust));
  EXPECT_EQ(portaldlg_window(), uint32_t(d));
  SubView* sv = object_subview(p);
  EXPECT_EQ(sv->words[0], 40000);
  EXPECT_EQ(uint32_t(sv->words[1]), 0x4u | (1u << 4));
  // The frame grew by the scroll strip at its right edge.
  EXPECT_EQ(p->frame->box[2], 420000 + kPortalStrip);
  EXPECT_EQ(p->frame->box[0], 120000);
  // The relation menu offers the database's one relation.
  ASSERT_FALSE(portaldlg_click(5, kButtonSelect));
  ASSERT_FALSE(portaldlg_choose_relation(0));
  EXPECT_STREQ(wimp_get_icon_text(d, 4), "Orders of customers");
  // Cancel closes it; opened on no portal, everything is empty and shaded.
  ASSERT_FALSE(portaldlg_click(2, kButtonSelect));
  EXPECT_EQ(portaldlg_window(), 0u);
  ASSERT_FALSE(portaldlg_open_selected(chain));
  EXPECT_EQ(portaldlg_portal(), nullptr) << "no portal selected";
  const WindowHandle e = WindowHandle(portaldlg_window());
  EXPECT_STREQ(wimp_get_icon_text(e, 11), "");
  EXPECT_FALSE(wimp_icon_is_selected(e, 23));
  ASSERT_FALSE(portaldlg_close());
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// Placing with the portal tool gives the new portal its sub-view, ends the
// tool, selects the portal and opens its settings; the field-frame tool
// opens nothing.
TEST_F(Portals, APortalPlacedInTheDesignerOpensItsSettings) {
  tall_ = true;
  struct Case {
    int32_t tool;
    bool portal;
    int32_t x;
  };
  const Case cases[] = {{18, true, 120000}, {2, false, 320000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
    WindowRecord* chain = dbwin_shown_chain(w_);
    ASSERT_NE(chain, nullptr);
    ASSERT_FALSE(dbwin_design_tool(w_, c.tool));
    ASSERT_TRUE(chain->flags & kModePlacing);
    LayoutObject* old = portal();
    std::vector<LayoutObject*> before;
    for (WindowRecord* r = chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next) before.push_back(o);
    bool claimed = false;
    ASSERT_FALSE(dbwin_pointer_click(chain, kButtonSelect, c.x, -260000, &claimed));
    LayoutObject* made = nullptr;
    for (WindowRecord* r = chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (std::find(before.begin(), before.end(), o) == before.end()) made = o;
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, old);
    EXPECT_EQ(made->flags & 0x120000u, 0u) << "neither unplaced nor waiting for a sub-view";
    if (!c.portal) {
      EXPECT_EQ(object_subview(made), nullptr);
      EXPECT_EQ(portaldlg_window(), 0u);
      EXPECT_TRUE(chain->flags & kModePlacing) << "the frame tool stays";
      continue;
    }
    SubView* sv = object_subview(made);
    ASSERT_NE(sv, nullptr);
    ASSERT_NE(sv->child, nullptr);
    EXPECT_EQ(sv->child->parent, sv);
    EXPECT_EQ(made->frame->style.kind, uint32_t(kKindPortal));
    EXPECT_EQ(sv->words[0], made->frame->box[3] - made->frame->box[1]) << "one row the frame's height";
    EXPECT_EQ(sv->words[3], -1) << "no relation yet";
    EXPECT_EQ(chain->flags & kModePlacePortal, 0u) << "the portal tool ends";
    EXPECT_EQ(w_->tool_icons[0], 0) << "and Select is the tool shown";
    EXPECT_TRUE(made->flags & kObjSelected);
    const WindowHandle d = WindowHandle(portaldlg_window());
    ASSERT_NE(d, 0);
    EXPECT_EQ(portaldlg_portal(), made);
    EXPECT_STREQ(wimp_get_icon_text(d, 11), "1");
    EXPECT_STREQ(wimp_get_icon_text(d, 19), "1");
    EXPECT_STRNE(wimp_get_icon_text(d, 4), "") << "says it has no relation";
    picture("portal_placed.png");
    HostWindow* host = window_host(d);
    ASSERT_NE(host, nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(host->save_image((std::string(QB_WINSHOTS) + "/portal_placed_dialogue.png").c_str()));
    // Choosing the relation applies to the new portal.
    ASSERT_FALSE(portaldlg_click(5, kButtonSelect));
    ASSERT_FALSE(portaldlg_choose_relation(0));
    ASSERT_FALSE(portaldlg_click(1, kButtonSelect));
    EXPECT_EQ(portaldlg_window(), 0u);
    EXPECT_EQ(sv->words[3], object_subview(old)->words[3]);
  }
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// In the designer the frames of a portal's row layout show captions as
// the layout's own frames do: the related fields' names.
TEST_F(Portals, TheRowLayoutShowsCaptionsInTheDesigner) {
  struct Restore {
    ~Restore() { caption_choices() = CaptionChoices(); }
  } restore;
  caption_choices().show_tabs = [] { return false; };
  ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
  WindowRecord* rows = object_subview_window(portal());
  ASSERT_NE(rows, nullptr);
  const char* names[] = {"Id", "Quantity", "Amount"};
  int i = 0;
  for (LayoutObject* o = rows->input_objects; o; o = o->next_input, ++i) {
    ASSERT_LT(i, 3);
    SCOPED_TRACE(names[i]);
    EXPECT_NE(o->frame->text.find(names[i]), std::string::npos) << o->frame->text;
  }
  EXPECT_EQ(i, 3);
  EXPECT_NE(frame_of("Name")->frame->text.find("Name"), std::string::npos);
  picture("portal_design_captions.png");
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

}  // namespace QB_FILE_NS
