// The pointer on Qt windows: button types, drags, auto-repeat, radio
// groups and drag boxes, timed by the set clock.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "desktop/core/pointer.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window_object.h"
#include "qt_window_support.h"

namespace QB_FILE_NS {

using testsupport::area_named;
using testsupport::EventLog;

// A move with the left button held (QTest's own moves carry no buttons).
void drag_to(QWidget* v, QPoint p) {
  // In a move event the changed button is NoButton and the held one goes in the button state.
  // sendEvent delivers before it returns, so the log can be checked straight away.
  QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(v->mapToGlobal(p)), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(v, &move);
}

class PointerTest : public testsupport::QtWindowTest {
 protected:
  void SetUp() override {
    QtWindowTest::SetUp();
    pointer_reset();
    // Time stands still at 1000 until a test moves it, so delays are exact and do not depend on
    // how fast the test runs.
    clock_set_fixed_tick(1000);
  }
  void TearDown() override {
    pointer_reset();
    QtWindowTest::TearDown();
  }

  // Opens the named window with a recording handler; its Qt viewport.
  QWidget* show(const char* template_name, const char* object_name, WindowHandle* w) {
    *w = make(template_name);
    // Every window shown in a test records into the same log_, so a test that shows several clears
    // it between them.
    EXPECT_TRUE(wind_register_event_handler(*w, nullptr, nullptr, EventLog::record, &log_).ok());
    open(*w);
    QAbstractScrollArea* area = area_named(object_name);
    // A window that cannot be found gives null, which the tests assert against before sending it
    // any mouse event.
    viewport_ = area ? area->viewport() : nullptr;
    return viewport_;
  }

  EventLog log_;
  QWidget* viewport_ = nullptr;
};

TEST_F(PointerTest, ARightPressFollowsTheWorkAreasButtonType) {
  WindowHandle w;
  QWidget* clicks = show("clicks", "IDD_CLICKS", &w);
  ASSERT_NE(clicks, nullptr);
  QTest::mouseClick(clicks, Qt::RightButton, {}, QPoint(380, 180));
  // The same right button is reported as 1 here and as 256 by the type 10 work area below, so a
  // handler can tell the two types apart by the code alone.
  EXPECT_EQ(log_.click_codes(), std::vector<int32_t>{1});  // type 3: an Adjust click

  log_.events.clear();
  WindowHandle w10;
  QWidget* work10 = show("work10", "IDD_WORK10", &w10);
  ASSERT_NE(work10, nullptr);
  QTest::mouseClick(work10, Qt::RightButton, {}, QPoint(20, 20));
  EXPECT_EQ(log_.click_codes(), std::vector<int32_t>{256});  // type 10 keeps it

  log_.events.clear();
  WindowHandle w0;
  QWidget* work0 = show("work0", "IDD_WORK0", &w0);
  ASSERT_NE(work0, nullptr);
  QTest::mouseClick(work0, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_TRUE(log_.of(wimp::kMouseClick).empty());  // type 0 sends nothing
}

TEST_F(PointerTest, ADragStartsAfterMoreThan32UnitsAtThePressPoint) {
  WindowHandle w;
  QWidget* v = show("clicks", "IDD_CLICKS", &w);
  ASSERT_NE(v, nullptr);
  QTest::mousePress(v, Qt::LeftButton, {}, QPoint(50, 30));
  EXPECT_EQ(log_.click_codes(), std::vector<int32_t>{4});
  // Well short of the 250 milliseconds that would start a drag by time, so only the distance moved
  // can start this one.
  clock_advance_ms(100);
  drag_to(v, QPoint(65, 30));  // 30 OS units
  EXPECT_EQ(log_.click_codes(), std::vector<int32_t>{4});
  EXPECT_EQ(pointer_state().over, window_lookup(w));
  EXPECT_EQ(pointer_state().buttons, 4);
  // The window's left edge is at 100 and a pixel is two units: 100 + 2 * 65 = 230.
  EXPECT_EQ(pointer_state().x, 230);
  drag_to(v, QPoint(67, 30));  // 34 OS units
  ASSERT_EQ(log_.click_codes(), (std::vector<int32_t>{4, 64}));
  const WimpEvent drag = log_.of(wimp::kMouseClick).back();
  // The drag is reported at 200, 440, where the button went down, not where the pointer had got
  // to. Screen units run upwards while Qt's run downwards, hence the subtraction in y.
  EXPECT_EQ(drag.word[1], 100 + 2 * 50);  // the press point, screen OS units
  EXPECT_EQ(drag.word[2], 500 - 2 * 30);
  EXPECT_EQ(drag.word[5], 0);  // the icon pressed
}

TEST_F(PointerTest, ADragStartsAfter250MillisecondsWithoutAMove) {
  WindowHandle w;
  QWidget* v = show("clicks", "IDD_CLICKS", &w);
  ASSERT_NE(v, nullptr);
  QTest::mousePress(v, Qt::LeftButton, {}, QPoint(50, 30));
  clock_advance_ms(249);
  // With no mouse event arriving, only the poll can notice that the time has passed; moving the
  // clock by itself sends nothing.
  pointer_idle_poll();
  EXPECT_EQ(log_.click_codes(), std::vector<int32_t>{4});
  clock_advance_ms(1);
  pointer_idle_poll();
  EXPECT_EQ(log_.click_codes(), (std::vector<int32_t>{4, 64}));
}

TEST_F(PointerTest, AHeldRepeatButtonRepeatsAfter250ThenEvery40Milliseconds) {
  WindowHandle w;
  QWidget* v = show("clicks", "IDD_CLICKS", &w);
  ASSERT_NE(v, nullptr);
  QTest::mousePress(v, Qt::LeftButton, {}, QPoint(150, 30));
  // The press at 1000 is the first click. Repeats fall due at 1250, 1290 and 1330, and the steps
  // at 1249 and 1289 check that neither of the first two comes a millisecond early.
  const struct {
    uint32_t at;
    size_t clicks;
  } steps[] = {{1249, 1}, {1250, 2}, {1289, 2}, {1290, 3}, {1330, 4}};
  for (const auto& s : steps) {
    clock_set_fixed_tick(s.at);
    pointer_idle_poll();
    EXPECT_EQ(log_.of(wimp::kMouseClick).size(), s.clicks) << s.at;
  }
  QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(150, 30));
  // Long after the next repeat would have been due at 1370, so an unchanged count shows that the
  // release ended the repeating.
  clock_set_fixed_tick(1500);
  pointer_idle_poll();
  EXPECT_EQ(log_.of(wimp::kMouseClick).size(), 4u);
  for (int32_t code : log_.click_codes()) EXPECT_EQ(code, 4);
}

TEST_F(PointerTest, ARadioIconDeselectsItsGroupOnlyAndOneWithoutAGroupToggles) {
  WindowHandle w;
  QWidget* v = show("clicks", "IDD_CLICKS", &w);
  ASSERT_NE(v, nullptr);
  QTest::mouseClick(v, Qt::LeftButton, {}, QPoint(50, 80));
  EXPECT_TRUE(wimp_icon_is_selected(w, 2));
  EXPECT_FALSE(wimp_icon_is_selected(w, 3));
  // Never clicked here, so it must keep its selection when icon 2 is chosen: only icon 3 gives
  // way.
  EXPECT_TRUE(wimp_icon_is_selected(w, 4));
  clock_advance_ms(1000);
  QTest::mouseClick(v, Qt::LeftButton, {}, QPoint(350, 80));
  EXPECT_TRUE(wimp_icon_is_selected(w, 5));
  // The next click is on the same point as the last, so the clock is moved on to keep the two
  // apart.
  clock_advance_ms(1000);
  QTest::mouseClick(v, Qt::LeftButton, {}, QPoint(350, 80));
  EXPECT_FALSE(wimp_icon_is_selected(w, 5));
  EXPECT_TRUE(wimp_icon_is_selected(w, 2));
}

TEST_F(PointerTest, ARubberBoxKeepsItsFixedCornerAndEndsInUserDragBox) {
  WindowHandle w;
  QWidget* v = show("clicks", "IDD_CLICKS", &w);
  ASSERT_NE(v, nullptr);
  wind_set_drag_owner(w);
  QTest::mousePress(v, Qt::LeftButton, {}, QPoint(300, 150));
  // The box starts as 400, 300 to 420, 320, and the last pair of numbers leaves ample room for the
  // movement below.
  const int32_t drag[10] = {w, 6, 400, 300, 420, 320, 0, 0, 4000, 4000};
  ASSERT_TRUE(wimp_drag_box(drag).ok());
  EXPECT_TRUE(window_lookup(w)->drag_outline);
  drag_to(v, QPoint(305, 155));
  EXPECT_TRUE(window_lookup(w)->drag_outline);
  // Moving only reshapes the outline; the handler hears nothing until the button is released.
  EXPECT_TRUE(log_.of(wimp::kUserDragBox).empty());
  drag_to(v, QPoint(310, 160));
  QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(310, 160));
  const std::vector<WimpEvent> ends = log_.of(wimp::kUserDragBox);
  ASSERT_EQ(ends.size(), 1u);
  // The pointer went from 300, 150 to 310, 160, which is 20 units right and 20 down. The moving
  // corner follows it: x1 goes from 420 to 440 and y0 from 300 to 280.
  EXPECT_EQ(ends[0].word[1], 400);  // x0 stays
  EXPECT_EQ(ends[0].word[2], 280);
  EXPECT_EQ(ends[0].word[3], 440);
  EXPECT_EQ(ends[0].word[4], 320);  // y1 stays
  EXPECT_FALSE(window_lookup(w)->drag_outline);
  EXPECT_EQ(pointer_drag_window(), nullptr);
}

TEST_F(PointerTest, DeletingTheWindowUnderThePointerLeavesNoStateNamingIt) {
  WindowHandle w;
  QWidget* v = show("clicks", "IDD_CLICKS", &w);
  ASSERT_NE(v, nullptr);
  // Pressed on the repeating icon, so a repeat is pending when the window is deleted.
  QTest::mousePress(v, Qt::LeftButton, {}, QPoint(150, 30));
  WindowObject* o = window_lookup(w);
  EXPECT_EQ(pointer_state().over, o);
  ASSERT_TRUE(wimp_delete_window(w).ok());
  EXPECT_EQ(pointer_state().over, nullptr);
  EXPECT_EQ(pointer_state().under, nullptr);
  // The viewport went with its window, so the fixture must not keep pointing at it.
  viewport_ = nullptr;
  // Past the 250 millisecond delay, so a repeat left pending would fall due in this poll.
  clock_advance_ms(500);
  pointer_idle_poll();  // no repeat reaches the deleted window
}

}  // namespace
