// The layout windows' event handler: which events it takes by reason and
// window mode, the pointer tracking and its null-event claim, the pointer
// handling it hands clicks and null events to, and a layout dropped on a
// locked layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/core/handlers.h"
#include "frame_support.h"
#include "layout_tree.h"
#include "layouts/designer/designer_place.h"
#include "layouts/designer/designer_select.h"
#include "layouts/drawing/layout_view_click.h"

namespace QB_FILE_NS {

// The pointer handler installed in SetUp is a lambda without captures, so it can't reach the
// fixture and logs each event's reason here instead. The list outlives a single test, which is why
// SetUp clears it.
std::vector<int32_t>& pointer_reasons() {
  static std::vector<int32_t> r;
  return r;
}

class LayoutViewClick : public frametest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    top = t.chain(1);
    // Corners run x0, y0, x1, y1 with y falling below zero down the page, so the section is 600000
    // wide and 400000 high, and a's box lies inside it.
    const int32_t section[4] = {0, -400000, 600000, 0};
    std::copy(section, section + 4, top->box);
    a = t.add(top, "a", {10000, -100000, 110000, -50000});
    a->flags |= kObjSelected;
    pointer_reasons().clear();
    layout_set_pointer_handler([](WindowRecord*, double, uint32_t, WimpEvent* e, int* claimed) {
      pointer_reasons().push_back(e->reason());
      *claimed = e->reason() == wimp::kMouseClick;
      return Err();
    });
  }
  void TearDown() override {
    // The handler outlasts the fixture, so it is removed here. Tracking is forgotten while top
    // still exists, or a null claim and a pointer to it could pass into the next test.
    layout_set_pointer_handler(nullptr);
    layout_pointer_forget(top);
    FrameTest::TearDown();
  }
  int send(int32_t reason, int32_t word7 = 0, int32_t word1 = 0) {
    WimpEvent e;
    e.word[0] = reason;
    e.word[1] = word1;
    e.word[7] = word7;
    // Neither 0 nor 1, so an event whose claim is never written shows up as a failure.
    int claimed = -1;
    last = layout_view_click(top, 0.0025, 0, &e, &claimed);
    return claimed;
  }
  LayoutTree t;
  WindowRecord* top = nullptr;
  LayoutObject* a = nullptr;
  Err last;
};

TEST_F(LayoutViewClick, KeysMoveTheSelectionOutsideDataEntryAndNotInWindowsThatTakeNone) {
  struct Case {
    uint32_t flags;
    int key;
    int claimed;
    int32_t dy;
  } cases[] = {
      {0x881, 415, 1, 3200},    // Shift-Up
      {0x881, 398, 1, -800},    // Down
      {0x885, 415, 0, 0},       // data entry: nothing moves
      {0xC81, 415, 0, 0},       // takes no keys
      {0x881, 'q', 0, 0},       // not a designer key
  };
  for (const Case& c : cases) {
    top->flags = c.flags;
    // The object keeps its position between cases, so each move is measured from where the last
    // one left it: up 3200, then down 800, ends 2400 above the start.
    const int32_t y0 = a->box[1];
    EXPECT_EQ(send(wimp::kKeyPressed, c.key), c.claimed) << std::hex << c.flags << " " << c.key;
    EXPECT_TRUE(last.ok()) << last.text();
    EXPECT_EQ(a->box[1] - y0, c.dy) << std::hex << c.flags << " " << c.key;
  }
}

TEST_F(LayoutViewClick, ClicksAndNullEventsGoToThePointerHandlingOthersDoNot) {
  EXPECT_EQ(send(wimp::kMouseClick), 1);
  EXPECT_EQ(send(wimp::kNull), 0);
  EXPECT_EQ(send(wimp::kScrollRequest), 0);
  EXPECT_EQ(pointer_reasons(), (std::vector<int32_t>{wimp::kMouseClick, wimp::kNull}));
}

TEST_F(LayoutViewClick, TheCaretComingAndGoingGoesToTheFrameEditor) {
  static std::vector<std::string> seen;
  seen.clear();
  EXPECT_EQ(send(wimp::kLoseCaret, 0, 77), 0);  // nothing installed: nothing happens
  EXPECT_TRUE(last.ok());
  layout_set_caret_handler([](uint32_t window, bool gained) {
    seen.push_back(std::to_string(window) + (gained ? " gained" : " lost"));
    return gained ? Err() : err_make(1, "ErCaret", "");
  });
  send(wimp::kLoseCaret, 0, 77);
  EXPECT_TRUE(last.is_error());  // the editor's error is returned
  send(wimp::kGainCaret, 0, 77);
  EXPECT_TRUE(last.ok());
  // TearDown doesn't reset this handler, so the test has to.
  layout_set_caret_handler(nullptr);
  // The events carry 77 in word 1, yet the handler is expected to get window 0: the number isn't
  // taken from that word.
  EXPECT_EQ(seen, (std::vector<std::string>{"0 lost", "0 gained"}));
  EXPECT_TRUE(pointer_reasons().empty());
}

TEST_F(LayoutViewClick, TrackingHoldsOneNullClaimUntilThePointerLeavesOrTheRecordGoes) {
  // The count is shared by all claimants, so the test compares against its starting value.
  const int before = wind_null_claims();
  send(wimp::kPointerEntering);
  // A repeated entry must not claim again, since one leaving has to bring the count back.
  send(wimp::kPointerEntering);
  EXPECT_EQ(wind_null_claims(), before + 1);
  EXPECT_EQ(layout_pointer_tracking().record, top);
  send(wimp::kPointerLeaving);
  EXPECT_EQ(wind_null_claims(), before);
  EXPECT_EQ(layout_pointer_tracking().record, nullptr);
  // A placing window computes its feedback box on entering; the record
  // going forgets both.
  top->flags |= kPlaceLabel;
  send(wimp::kPointerEntering);
  EXPECT_EQ(placing_feedback().record, top);
  layout_pointer_forget(top);
  EXPECT_EQ(wind_null_claims(), before);
  EXPECT_EQ(placing_feedback().record, nullptr);
}

TEST_F(LayoutViewClick, ALayoutDroppedOnALockedLayoutIsRefusedWithBadLay) {
  WimpEvent e;
  e.word[0] = wimp::kUserMessage;
  e.data()[wimp::kMsgAction] = wimp::kActionDataLoad;
  e.data()[10] = kLayoutDragType;
  top->flags |= 0x10000000u;
  int claimed = 0;
  Err r = layout_view_click(top, 0.0025, 0, &e, &claimed);
  // A refused drop still counts as handled: the claim is set alongside the error.
  EXPECT_EQ(claimed, 1);
  ASSERT_TRUE(r.is_error());
  EXPECT_STREQ(r.text(), "Sorry, you are not allowed to modify this layout");
  // Other data is not the layout's.
  e.data()[10] = 0xFFF;
  // The previous call left this at 1. The lock flag stays set, so only the data type differs.
  claimed = 0;
  EXPECT_TRUE(layout_view_click(top, 0.0025, 0, &e, &claimed).ok());
  EXPECT_EQ(claimed, 0);
}

}  // namespace
