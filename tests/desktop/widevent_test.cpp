// Icon events for widgets: the table of icon handlers of a window and how
// each event of the window is routed to them.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "desktop/core/redraw.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/widgets/widevent.h"
#include "host/base/flex.h"
#include "qt_window_support.h"
#include "transfer_support.h"

namespace QB_FILE_NS {

// One icon's handler: records what it gets; may claim or fail.
struct IconLog {
  // Shared by the icons of a test, so one list shows the order of calls across different handlers.
  std::vector<std::string>* log;
  std::string name;
  bool claim = true;
  // Empty means success; a set error makes the handler fail.
  Err fail;

  // Each call adds one entry made of the name and the event's reason, so a mouse click on icon 3
  // reads "i3:6".
  static Err handler(WimpEvent* e, void* handle, int* claimed) {
    auto* l = static_cast<IconLog*>(handle);
    l->log->push_back(l->name + ":" + std::to_string(e->word[0]));
    // The removal notice is logged, but it neither writes claimed nor returns the error set in
    // fail.
    if (e->word[0] == wimp::kRemoved) return Err();
    // A failing handler leaves claimed as it was.
    if (l->fail) return l->fail;
    *claimed = l->claim ? 1 : 0;
    return Err();
  }
};

// Registers IconLog handlers on the fixture's windows and sends them hand-made events through
// wind_process_event, so the tests see the whole route from window event to icon. The order of
// entries in log_ is what they compare.
class WideventTest : public testsupport::TransferFixture {
 protected:
  void TearDown() override {
    // The focus is not part of the fixture, so it is cleared here lest the next test start with an
    // icon of this one in focus.
    widevent_set_focus(0, 0, 0);
    TransferFixture::TearDown();
  }
  IconLog* icon(WindowHandle w, int32_t i, bool claim = true) {
    // The table gets the bare address of the IconLog as its handle. Holding each one by unique_ptr
    // keeps that address valid when logs_ grows.
    logs_.push_back(std::make_unique<IconLog>(IconLog{&log_, "i" + std::to_string(i), claim, Err()}));
    EXPECT_FALSE(widevent_register(w, i, IconLog::handler, logs_.back().get()));
    return logs_.back().get();
  }
  // Takes the event by value, so a test can send the same one twice. The result is 1 when a
  // handler claimed it and 0 when it passed through.
  int dispatch(WimpEvent e) {
    int claimed = 0;
    EXPECT_FALSE(wind_process_event(&e, &claimed));
    return claimed;
  }
  static WimpEvent event(int32_t reason) {
    WimpEvent e;
    e.word[0] = reason;
    return e;
  }
  // A click carries its window in word 4 and its icon in word 5, whereas a key event has them in
  // words 1 and 2.
  static WimpEvent click(WindowHandle w, int32_t i) {
    WimpEvent e = event(wimp::kMouseClick);
    e.word[3] = 4;
    e.word[4] = w;
    e.word[5] = i;
    return e;
  }

  std::vector<std::string> log_;
  std::vector<std::unique_ptr<IconLog>> logs_;
};

TEST_F(WideventTest, TheTableGrowsToTheIconPlusSixteen) {
  // A window that has no table yet reports -1, not 0.
  EXPECT_EQ(widevent_table_length(source_), -1);
  icon(source_, 0);
  EXPECT_EQ(widevent_table_length(source_), 16);
  icon(source_, 20);
  EXPECT_EQ(widevent_table_length(source_), 36);
  // Icon 35 is the last that fits a table of 36, so nothing grows.
  icon(source_, 35);
  EXPECT_EQ(widevent_table_length(source_), 36);
}

TEST_F(WideventTest, OnlyIconsFromZeroOnCanBeRegistered) {
  EXPECT_STREQ(widevent_register(source_, -1, IconLog::handler, nullptr).text(),
               "Only icon handles >= 0 can be registered");
  // The refusal comes before a table is made.
  EXPECT_EQ(widevent_table_length(source_), -1);
}

TEST_F(WideventTest, WithoutMemoryTheTableKeepsItsLength) {
  icon(source_, 2);
  // Icon 2 made a table of 18 entries, so icon 40 needs a larger one and the failing allocation is
  // sure to be met.
  FlexFailNext fail(1);
  EXPECT_STREQ(widevent_register(source_, 40, IconLog::handler, nullptr).text(), "Not enough memory available");
  EXPECT_EQ(widevent_table_length(source_), 18);
  EXPECT_EQ(dispatch(click(source_, 2)), 1) << "what was registered still works";
}

TEST_F(WideventTest, ClicksGoToTheIconClickedAndOthersPassOn) {
  testsupport::WindowSpy older;  // the window's own handler, registered first
  watch(source_, &older);
  icon(source_, 1);
  icon(source_, 3);
  EXPECT_EQ(dispatch(click(source_, 3)), 1);
  EXPECT_EQ(log_, (std::vector<std::string>{"i3:6"}));
  EXPECT_TRUE(older.events.empty());
  log_.clear();
  dispatch(click(source_, 2));  // an icon without a handler
  EXPECT_TRUE(log_.empty());
  ASSERT_EQ(older.events.size(), 1u) << "not claimed: the window's other handlers get it";
}

TEST_F(WideventTest, KeysGoToTheCaretsIconAndIdleTimeToTheFocus) {
  icon(source_, 1);
  icon(source_, 2);
  WimpEvent key = event(wimp::kKeyPressed);
  key.word[1] = source_;
  // The caret's icon decides the route: icon 1 has a handler too but must hear nothing.
  key.word[2] = 2;
  key.word[7] = 'x';
  dispatch(key);
  EXPECT_EQ(log_, (std::vector<std::string>{"i2:8"}));
  log_.clear();

  // Static so that the lambda below can use it without a capture, and so that it outlives the test
  // body: TearDown changes the focus again while this hook is still installed.
  static std::vector<std::string> focus_calls;
  ASSERT_FALSE(widevent_init(nullptr, [](WindowHandle w, int32_t i, int on) {
    focus_calls.push_back(std::to_string(w) + "," + std::to_string(i) + "," + std::to_string(on));
  }));
  // Drops calls made during the set-up, and those of an earlier run in the same process.
  focus_calls.clear();
  WimpEvent drag_end = event(wimp::kUserDragBox);
  // The drag end built here names no window, so the owner set here tells which window it belongs
  // to.
  wind_set_drag_owner(source_);
  dispatch(drag_end);
  EXPECT_TRUE(log_.empty()) << "no icon has the focus";
  widevent_set_focus(source_, 1, 1);
  dispatch(drag_end);
  // The idle event is sent between claim and release, while null events are asked for.
  wind_claim_null_events();
  dispatch(event(wimp::kNull));
  wind_release_null_events();
  EXPECT_EQ(log_, (std::vector<std::string>{"i1:7", "i1:0"}));
  widevent_set_focus(source_, 1, 0);
  EXPECT_EQ(focus_calls, (std::vector<std::string>{std::to_string(source_) + ",1,1", std::to_string(source_) + ",1,0"}));
}

TEST_F(WideventTest, OtherEventsGoToEachIconInTurnUntilOneClaims) {
  // The icons are registered as 4, 1, 7, 9 but called as 1, 4, 7: the icon number sets the order,
  // not the time of registration. Icon 7 claims, so 9 is not reached.
  icon(source_, 4, false);
  icon(source_, 1, false);
  icon(source_, 7, true);
  icon(source_, 9, true);
  WimpEvent gain = event(wimp::kGainCaret);
  gain.word[1] = source_;
  EXPECT_EQ(dispatch(gain), 1);
  EXPECT_EQ(log_, (std::vector<std::string>{"i1:12", "i4:12", "i7:12"}));
}

TEST_F(WideventTest, RemovingTheWindowTellsEachIconHandlerOnce) {
  icon(source_, 0);
  icon(source_, 5);
  icon(target_, 2);
  ASSERT_FALSE(wind_delete_window(source_));
  // The removal notice has reason -2 and comes once for each registered icon, not for the empty
  // entries between them. The other window's icon hears nothing.
  EXPECT_EQ(log_, (std::vector<std::string>{"i0:-2", "i5:-2"}));
  EXPECT_EQ(widevent_table_length(source_), -1);
  EXPECT_EQ(widevent_table_length(target_), 18);
  WimpEvent e = event(3);
  EXPECT_STREQ(widevent_dummy_handler(&e, nullptr, nullptr).text(), "widevent_dummy_handler called with event 3");
}

TEST_F(WideventTest, APaneOpensOverItsParentsHeightAtItsLeftEdge) {
  const WindowHandle parent = make("scroller", 100, 100), pane = make("scroller", 0, 0);
  // Gives the pane a width of 240, which the placement must keep, and a height of 100, which it
  // must replace.
  WindowOpen narrow{pane, {0, 0, 240, 100}, 0, 0, -1};
  ASSERT_FALSE(wimp_open_window(&narrow));
  PaneDescriptor d{pane, 0};
  const WindowOpen at{parent, {300, 120, 900, 520}, 0, 0, -1};
  ASSERT_FALSE(pane_open_at_parent(&d, &at, nullptr));
  WindowState s;
  ASSERT_FALSE(wimp_get_window_state(pane, &s));
  // The left edge is the parent's 300 and the right edge 300 + 240 = 540; bottom and top, 120 and
  // 520, are the parent's.
  EXPECT_EQ(std::vector<int32_t>(s.visible, s.visible + 4), (std::vector<int32_t>{300, 120, 540, 520}));
  EXPECT_EQ(d.last_placed, pane);
  const WindowOpen right{parent, {400, 120, 1000, 520}, 0, 0, -1};
  // The third argument is the parent's place before the move. With none given, as in the first
  // call, the pane is placed outright.
  ASSERT_FALSE(pane_open_at_parent(&d, &right, &at)) << "moved right: the pane stays";
  ASSERT_FALSE(wimp_get_window_state(pane, &s));
  EXPECT_EQ(s.visible[0], 300);
}

class WideventRedrawTest : public testsupport::QtWindowTest {};

TEST_F(WideventRedrawTest, EveryIconIsRedrawnForEveryRectangle) {
  const WindowHandle w = make("controls");
  open(w);
  std::vector<std::string> log;
  IconLog a{&log, "a", true, Err()}, b{&log, "b", true, Err()};
  // Registered in the reverse of icon order, so the check below can tell the two orders apart.
  ASSERT_FALSE(widevent_register(w, 11, IconLog::handler, &b));
  ASSERT_FALSE(widevent_register(w, 0, IconLog::handler, &a));
  WimpEvent e;
  e.word[0] = wimp::kRedrawWindow;
  e.word[1] = w;
  int claimed = 0;
  ASSERT_FALSE(wind_process_event(&e, &claimed));
  EXPECT_EQ(claimed, 1);
  ASSERT_FALSE(log.empty()) << "at least one rectangle";
  // How many rectangles come depends on the window system, so only the pattern is checked: two
  // handlers give two entries for each rectangle.
  ASSERT_EQ(log.size() % 2, 0u);
  for (size_t i = 0; i < log.size(); i += 2) {
    EXPECT_EQ(log[i], "a:1") << "in icon order";
    EXPECT_EQ(log[i + 1], "b:1");
  }

  // A failing icon ends the pass at once with its error.
  log.clear();
  // The text after the colon is what text() gives back.
  a.fail = err_make(9, "Broken:Broken icon");
  Err failed = wind_process_event(&e, &claimed);
  EXPECT_STREQ(failed.text(), "Broken icon");
  // Handler b is not called, not even for the rectangle in which a failed.
  EXPECT_EQ(log, (std::vector<std::string>{"a:1"}));
  EXPECT_EQ(redraw_pass_window(), nullptr) << "the pass was ended";
  wind_process_event(&e, &claimed).ignore();  // the latch swallows the repeat
  WimpEvent null;
  wind_process_event(&null, &claimed).ignore();
}

}  // namespace
