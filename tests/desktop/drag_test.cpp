// Drag and drop between two windows of the program: Dragging, DragClaim,
// the drop through the data transfer protocol, auto-scroll by the set
// clock, and the keys of a drag.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbwindows/views/desktop_hooks.h"
#include "dbwindows/files/entity_save.h"
#include "desktop/core/pointer_shapes.h"
#include "desktop/core/transfer_messages.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window_object.h"
#include "layouts/designer/drag_hooks.h"
#include "transfer_support.h"

namespace QB_FILE_NS {

using testsupport::Received;
using testsupport::WindowSpy;

const int32_t kText[] = {0xFFF, -1};

// What one window hears of a drag: each Dragging once (a message reaches a
// window's handlers both as a message of the program and through
// drag_receive), and whether it claims.
struct DragTarget {
  std::vector<WimpEvent> draggings;
  std::set<int32_t> seen;
  int claims_left = 0;  // the next Draggings it claims
  uint32_t claim_flags = 0;

  static Err handler(WimpEvent* e, void* handle, int*) {
    auto* t = static_cast<DragTarget*>(handle);
    if (e->word[0] < wimp::kUserMessage || xfer::action_of(e) != drag::kDragging) return Err();
    if (!t->seen.insert(xfer::my_ref_of(e)).second) {
      if (t->claims_left > 0) {
        --t->claims_left;
        drag_set_flags(t->claim_flags, kText);
      }
      return Err();
    }
    t->draggings.push_back(*e);
    return Err();
  }
};

// The layout code's drag hooks as the desktop calls them, each call noted
// ("hook W", "unhook W", "confirm A", "complete") and passed on.
std::vector<std::string>& hook_calls() {
  static std::vector<std::string> calls;
  return calls;
}

void install_noting_hooks() {
  UpperHooks h{};
  h.drag_hook = [](WindowHandle window, DragEventHandler handler) {
    hook_calls().push_back((handler ? "hook " : "unhook ") + std::to_string(window));
    return layout_drag_hook(window, handler);
  };
  h.drop_confirm = [](int aborted, int* cancel) {
    hook_calls().push_back("confirm " + std::to_string(aborted));
    return layout_drop_confirm(aborted, cancel);
  };
  h.drop_complete = [](Err so_far) {
    hook_calls().push_back("complete");
    return layout_drop_complete(std::move(so_far));
  };
  set_upper_hooks(h);
}

class DragTest : public testsupport::TransferFixture {
 protected:
  void SetUp() override {
    TransferFixture::SetUp();
    hook_calls().clear();
    install_noting_hooks();
    entity_save_calls().clear();
    ASSERT_TRUE(wind_register_event_handler(0, nullptr, nullptr, dbwin_drag_handler, nullptr).ok());
  }
  void TearDown() override {
    layouts_install_desktop_hooks();  // the program's own again
    TransferFixture::TearDown();
  }

  // The pointer over window `w` at (x, y), screen OS units, a button held or not.
  void pointer_over(WindowHandle w, int32_t x, int32_t y, bool held) {
    WindowState s;
    ASSERT_TRUE(wimp_get_window_state(w, &s).ok());
    window_mouse_move(window_lookup(w), held ? HostWindowReceiver::kKeyLeft : 0, (x - s.visible[0]) / 2,
                      (s.visible[3] - y) / 2);
  }

  void start_drag_from_source() {
    pointer_over(source_, 300, 300, true);
    int32_t p[5];
    ASSERT_TRUE(wimp_get_pointer_info(p).ok());
    const int32_t offsets[4] = {-20, -10, 20, 10}, box[4] = {1, 2, 3, 4};
    ASSERT_FALSE(drag_start(0, drag::kBoxShown, p, offsets, box, kText, 24, 0));
  }

  // A window that scrolls by itself during drags, its events recorded.
  WindowHandle scroller(WindowSpy* spy, WindowState* state) {
    const WindowHandle w = make("scroller", 200, 200);
    watch(w, spy);
    EXPECT_TRUE(wimp_get_window_state(w, state).ok());
    return w;
  }
  // A Dragging from this program over window `w` at (x, y), of text.
  static WimpEvent dragging(WindowHandle w, int32_t x, int32_t y, int32_t my_ref) {
    WimpEvent e;
    e.word[0] = wimp::kUserMessage;
    xfer::set(&e, 0, 64);
    xfer::set(&e, 4, 1);
    xfer::set(&e, 8, my_ref);
    xfer::set(&e, 16, drag::kDragging);
    xfer::set(&e, 20, w);
    xfer::set(&e, 28, x);
    xfer::set(&e, 32, y);
    xfer::set(&e, 56, 0xFFF);
    xfer::set(&e, 60, -1);
    return e;
  }

  static std::vector<std::string> calls() { return hook_calls(); }
  std::string hooked(const char* what) { return std::string(what) + " " + std::to_string(source_); }
};

TEST_F(DragTest, ADropOnAWindowThatNeverClaimsSavesThereDirectly) {
  DragTarget target;
  ASSERT_TRUE(wind_register_event_handler(target_, nullptr, nullptr, DragTarget::handler, &target).ok());
  Received r;
  WindowSpy spy;
  spy.received = &r;
  watch(target_, &spy);
  entity_set_dragged_text(source_, "dragged words");
  start_drag_from_source();
  EXPECT_TRUE(drag_active());
  EXPECT_EQ(pointer_current_shape(), 24);

  pointer_over(target_, 1000, 300, true);  // a null event: a Dragging to the window under the pointer
  pointer_over(target_, 1002, 300, false);  // released there
  ASSERT_EQ(target.draggings.size(), 2u);
  const WimpEvent& moving = target.draggings[0];
  const WimpEvent& dropped = target.draggings[1];
  EXPECT_EQ(moving.word[0], wimp::kUserMessage);
  EXPECT_EQ(dropped.word[0], wimp::kUserMessageRecorded) << "once the button is up it goes recorded";
  EXPECT_EQ(xfer::get(&moving, 20), target_);
  EXPECT_EQ(xfer::get(&moving, 28), 1000);
  EXPECT_EQ(xfer::get(&moving, 32), 300);
  EXPECT_EQ(xfer::get(&moving, 40), 1);
  EXPECT_EQ(xfer::size_of(&moving), 64) << "just past the list's -1";
  EXPECT_EQ(xfer::get(&moving, 56), 0xFFF);
  EXPECT_EQ(xfer::get(&moving, 60), -1);
  EXPECT_EQ(pointer_current_shape(), kPointerDefault);

  // Nobody claimed the last one: its bounce drops the data on that window.
  EXPECT_FALSE(drag_active());
  EXPECT_EQ(calls(), (std::vector<std::string>{hooked("hook"), hooked("unhook"), "confirm 0", "complete"}));
  ASSERT_EQ(entity_save_calls().size(), 1u);
  const EntitySaveCall& c = entity_save_calls()[0];
  EXPECT_EQ(c.window, target_);
  EXPECT_EQ(c.type, 0xFFF);
  EXPECT_EQ(c.flags, drag::kMove) << "dropped on another window than its own";
  EXPECT_EQ(c.x, 1002);
  EXPECT_EQ(r.data, "dragged words");
}

TEST_F(DragTest, AClaimantThatStopsAnsweringIsForgotten) {
  DragTarget target;
  target.claims_left = 1;
  ASSERT_TRUE(wind_register_event_handler(target_, nullptr, nullptr, DragTarget::handler, &target).ok());
  start_drag_from_source();
  pointer_over(target_, 1000, 300, true);  // claimed: the DragClaim names this program as claimant
  pointer_over(target_, 1010, 300, true);  // to the claimant, recorded; it does not answer
  ASSERT_EQ(target.draggings.size(), 3u);
  EXPECT_EQ(target.draggings[0].word[0], wimp::kUserMessage);
  EXPECT_EQ(target.draggings[1].word[0], wimp::kUserMessageRecorded);
  EXPECT_EQ(xfer::your_ref_of(&target.draggings[1]), xfer::my_ref_of(&target.draggings[0]))
      << "the claimant's reference";
  // The bounce: sent again to the window under the pointer, as before the claim.
  EXPECT_EQ(target.draggings[2].word[0], wimp::kUserMessage);
  EXPECT_EQ(xfer::your_ref_of(&target.draggings[2]), 0);
  EXPECT_EQ(xfer::get(&target.draggings[2], 28), 1010);
  EXPECT_TRUE(drag_active());
}

TEST_F(DragTest, AClaimedDropGoesToTheClaimantsChosenTypeAndAMoveWhenItAsks) {
  DragTarget target;
  target.claims_left = 2;
  target.claim_flags = drag::kClaimMove;
  ASSERT_TRUE(wind_register_event_handler(target_, nullptr, nullptr, DragTarget::handler, &target).ok());
  entity_set_dragged_text(source_, "x");
  pointer_over(source_, 300, 300, true);
  int32_t p[5];
  ASSERT_TRUE(wimp_get_pointer_info(p).ok());
  const int32_t offsets[4] = {}, box[4] = {};
  const int32_t types[] = {0xC27, 0xFFF, -1};
  // Asked as a move: a drop on another window would make it a copy, but
  // the claimant asks for a move.
  ASSERT_FALSE(drag_start(drag::kMove, drag::kBoxShown, p, offsets, box, types, 24, 0));
  pointer_over(target_, 1000, 300, true);
  pointer_over(target_, 1004, 300, false);
  ASSERT_EQ(entity_save_calls().size(), 1u);
  EXPECT_EQ(entity_save_calls()[0].type, 0xFFF) << "the claimant's first type that the source has";
  EXPECT_EQ(entity_save_calls()[0].flags, drag::kMove);
  ASSERT_EQ(target.draggings.size(), 2u);
  EXPECT_EQ(entity_save_calls()[0].claimant_ref, xfer::my_ref_of(&target.draggings[1]))
      << "the reference of the claim that answered the last Dragging";
}

TEST_F(DragTest, AutoScrollStartsAfterThePauseAndStepsGrowToTheLargest) {
  WindowSpy spy;
  WindowState st;
  const WindowHandle w = scroller(&spy, &st);
  const int32_t* visible = st.visible;
  WimpEvent claims_seen;
  const auto dragging_at = [&](uint32_t t) {
    clock_set_fixed_tick(50000 + t);
    // 10 units inside the top edge.
    WimpEvent e = dragging(w, (visible[0] + visible[2]) / 2, visible[3] - 10, 7000 + static_cast<int32_t>(t));
    int claimed = 0;
    EXPECT_FALSE(drag_receive(&e, &claimed));
    while (wimp_take_event(&claims_seen)) {
      if (claims_seen.word[0] == wimp::kUserMessage && xfer::action_of(&claims_seen) == drag::kDragClaim) continue;
      int c = 0;
      EXPECT_FALSE(wind_process_event(&claims_seen, &c));
    }
  };
  std::vector<int32_t> steps;
  const auto scrolled = [&]() {
    std::vector<WimpEvent> opens;
    for (const WimpEvent& e : spy.events)
      if (e.word[0] == wimp::kOpenWindow) opens.push_back(e);
    steps.clear();
    for (const WimpEvent& e : opens) steps.push_back(e.word[7]);  // scroll y asked for
    return steps;
  };
  dragging_at(0);
  EXPECT_EQ(drag_autoscroll_window(), w);
  EXPECT_TRUE(scrolled().empty());
  dragging_at(499);
  EXPECT_TRUE(scrolled().empty()) << "not before the pause";
  dragging_at(500);
  EXPECT_EQ(scrolled(), (std::vector<int32_t>{16}));
  EXPECT_EQ(pointer_current_shape(), 23) << "the pointer shows the way it scrolls";
  EXPECT_EQ(xfer::get(&claims_seen, 20) & 1, 1) << "and the claim says so";
  dragging_at(566);
  EXPECT_EQ(scrolled().size(), 1u) << "a step comes more than 66 ms after the last";
  for (uint32_t t = 567; t < 567 + 67 * 40; t += 67) dragging_at(t);
  ASSERT_GE(scrolled().size(), 30u);
  EXPECT_EQ(std::vector<int32_t>(steps.begin(), steps.begin() + 4), (std::vector<int32_t>{16, 24, 32, 40}));
  EXPECT_EQ(*std::max_element(steps.begin(), steps.end()), 240);
  EXPECT_EQ(steps.back(), 240);
}

TEST_F(DragTest, LeavingTheWindowBeforeThePauseEndsAutoScrollWithoutAScroll) {
  WindowSpy spy;
  WindowState st;
  const WindowHandle w = scroller(&spy, &st);
  const int32_t* visible = st.visible;
  for (const auto& [t, y] : {std::pair<uint32_t, int32_t>{0, visible[3] - 10}, {100, visible[3] + 100}}) {
    clock_set_fixed_tick(1000 + t);
    WimpEvent e = dragging(w, visible[0] + 100, y, 0);
    int claimed = 0;
    EXPECT_FALSE(drag_receive(&e, &claimed));
  }
  EXPECT_EQ(drag_autoscroll_window(), 0);
  wimp_drain_queue();
  EXPECT_TRUE(std::none_of(spy.events.begin(), spy.events.end(),
                           [](const WimpEvent& e) { return e.word[0] == wimp::kOpenWindow; }));
}

// A receiving window set by the layout code takes the Draggings that name
// another window; unset, the named window has them again.
TEST_F(DragTest, ASetReceivingWindowTakesDraggingsInPlaceOfTheOneNamed) {
  DragTarget target, source;
  ASSERT_TRUE(wind_register_event_handler(target_, nullptr, nullptr, DragTarget::handler, &target).ok());
  ASSERT_TRUE(wind_register_event_handler(source_, nullptr, nullptr, DragTarget::handler, &source).ok());
  int claimed = 0;
  layout_set_drag_receiver(target_);
  WimpEvent e = dragging(source_, 100, 100, 41);
  EXPECT_FALSE(drag_receive(&e, &claimed));
  layout_set_drag_receiver(0);
  e = dragging(source_, 100, 100, 42);
  EXPECT_FALSE(drag_receive(&e, &claimed));
  wimp_drain_queue();
  ASSERT_EQ(target.draggings.size(), 1u);
  EXPECT_EQ(xfer::my_ref_of(&target.draggings[0]), 41);
  ASSERT_EQ(source.draggings.size(), 1u);
  EXPECT_EQ(xfer::my_ref_of(&source.draggings[0]), 42);
}

TEST_F(DragTest, ADraggingWhoseTypeListDoesNotEndIsRefused) {
  WimpEvent e = dragging(target_, 0, 0, 0);
  xfer::set(&e, 60, 0xFFF);  // no -1 before the message ends
  int claimed = 0;
  EXPECT_STREQ(drag_receive(&e, &claimed).text(),
               "A drag message was refused: its list of file types does not end inside it");
}

TEST_F(DragTest, CursorKeysMoveThePointerByOneFourOrSixteenPixels) {
  pointer_over(target_, 1000, 300, false);
  struct Case {
    int32_t key;
    int32_t dx, dy;
    bool claimed;
  } cases[] = {
      {396, -2, 0, true},   // Left
      {412, -8, 0, true},   // Shift+Left
      {429, 32, 0, true},   // Ctrl+Right
      {398, 0, -2, true},   // Down
      {415, 0, 8, true},    // Shift+Up
      {65, 0, 0, false},    // any other key
  };
  for (const Case& c : cases) {
    int32_t before[5], after[5];
    ASSERT_TRUE(wimp_get_pointer_info(before).ok());
    WimpEvent key;
    key.word[0] = wimp::kKeyPressed;
    key.word[7] = c.key;
    int claimed = -1, aborted = -1;
    ASSERT_FALSE(drag_key_move(&key, &claimed, &aborted));
    ASSERT_TRUE(wimp_get_pointer_info(after).ok());
    EXPECT_EQ(after[0] - before[0], c.dx) << c.key;
    EXPECT_EQ(after[1] - before[1], c.dy) << c.key;
    EXPECT_EQ(claimed, c.claimed ? 1 : 0) << c.key;
    EXPECT_EQ(aborted, 0);
  }
}

TEST_F(DragTest, TheDragEndsWithTheWindowItBeganIn) {
  entity_set_dragged_text(source_, "never");
  const int claims = wind_null_claims();
  start_drag_from_source();
  ASSERT_TRUE(drag_active());
  ASSERT_FALSE(wind_delete_window(source_));
  EXPECT_FALSE(drag_active());
  EXPECT_EQ(wind_null_claims(), claims) << "idle time is no longer taken for Draggings";
  EXPECT_EQ(pointer_drag_window(), nullptr);
  EXPECT_TRUE(entity_save_calls().empty()) << "nothing is dropped";
}

TEST_F(DragTest, EscapeAbortsAndTheTargetSeesTheLastDraggingMarkedSo) {
  DragTarget target;
  ASSERT_TRUE(wind_register_event_handler(target_, nullptr, nullptr, DragTarget::handler, &target).ok());
  entity_set_dragged_text(source_, "never");
  start_drag_from_source();
  pointer_over(target_, 1000, 300, true);
  WimpEvent key;
  key.word[0] = wimp::kKeyPressed;
  key.word[1] = source_;  // the caret is in the window the drag began in
  key.word[7] = 27;
  int claimed = 0;
  wimp_dispatch_event(&key, &claimed);
  EXPECT_EQ(claimed, 1);
  ASSERT_EQ(target.draggings.size(), 2u);
  EXPECT_EQ(xfer::get(&target.draggings[1], 36) & drag::kAborted, drag::kAborted);
  EXPECT_EQ(target.draggings[1].word[0], wimp::kUserMessageRecorded);
  EXPECT_FALSE(drag_active());
  EXPECT_TRUE(entity_save_calls().empty()) << "nothing is dropped";
  EXPECT_EQ(calls(), (std::vector<std::string>{hooked("hook"), hooked("unhook"), "confirm 1", "complete"}));
  EXPECT_EQ(pointer_drag_window(), nullptr) << "the drag box is gone";
}

}  // namespace
