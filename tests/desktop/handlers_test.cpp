// The handler registry and idle procedures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "host/services/upcalls.h"
#include "platform/clock.h"

namespace QB_FILE_NS {

std::vector<std::string> g_calls;

// Passed to recording_handler as its handle, so that one function can play several handlers: the
// name goes into the log, and the flags say whether it claims or removes itself.
struct Tag {
  const char* name;
  bool claim = false;
  bool remove_self = false;
  WindowHandle window = 0;
};

Err recording_handler(WimpEvent* e, void* handle, int* claimed) {
  auto* tag = static_cast<Tag*>(handle);
  // The removal notice is answered first and returns at once. Were it to go on, a tag with
  // remove_self would try to remove itself again from within its own removal.
  if (e->word[0] == wimp::kRemoved) {
    g_calls.push_back(std::string(tag->name) + " removed " + std::to_string(e->word[1]));
    return Err();
  }
  g_calls.push_back(tag->name);
  if (tag->remove_self) QB_TRY(wind_deregister_event_handler(tag->window, recording_handler, tag));
  *claimed = tag->claim;
  return Err();
}

// Each test starts with an empty log and leaves no handlers, queued events or fixed clock to the
// next one.
class HandlersTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  void TearDown() override {
    wind_free_all();
    wimp_queue_reset();
    clock_use_host();
  }
  static WimpEvent event(int32_t reason, int32_t window) {
    WimpEvent e;
    e.word[0] = reason;
    e.word[1] = window;
    return e;
  }
  // The event is passed by value, so whatever routing writes into it stays in the copy and the
  // caller can route the same event again.
  static Err route(WimpEvent e) {
    int claimed;
    return wind_process_event(&e, &claimed);
  }
};

TEST_F(HandlersTest, NewestFirstAndAClaimHidesTheEventFromOlderHandlers) {
  Tag older{"older"}, newer{"newer", true};
  ASSERT_TRUE(wind_register_event_handler(7, nullptr, nullptr, recording_handler, &older).ok());
  ASSERT_TRUE(wind_register_event_handler(7, nullptr, nullptr, recording_handler, &newer).ok());
  ASSERT_TRUE(route(event(wimp::kCloseWindow, 7)).ok());
  EXPECT_EQ(g_calls, std::vector<std::string>{"newer"});
  // The registration keeps a pointer to the tag, so the change takes effect without registering
  // again.
  newer.claim = false;
  g_calls.clear();
  ASSERT_TRUE(route(event(wimp::kCloseWindow, 7)).ok());
  EXPECT_EQ(g_calls, (std::vector<std::string>{"newer", "older"}));
}

TEST_F(HandlersTest, AHandlerThatRemovesItselfMidWalkLetsTheWalkGoOn) {
  // Only b has remove_self, with window 7, the one it must name to deregister.
  Tag a{"a"}, b{"b", false, true, 7}, c{"c"};
  ASSERT_TRUE(wind_register_event_handler(7, nullptr, nullptr, recording_handler, &a).ok());
  ASSERT_TRUE(wind_register_event_handler(7, nullptr, nullptr, recording_handler, &b).ok());
  ASSERT_TRUE(wind_register_event_handler(7, nullptr, nullptr, recording_handler, &c).ok());
  ASSERT_TRUE(route(event(wimp::kCloseWindow, 7)).ok());
  // The notice "b removed 7" is sent from inside the deregistering call, so it comes before a is
  // reached. The walk then has to go on from a registration that is no longer there.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"c", "b", "b removed 7", "a"}));
  g_calls.clear();
  ASSERT_TRUE(route(event(wimp::kCloseWindow, 7)).ok());
  EXPECT_EQ(g_calls, (std::vector<std::string>{"c", "a"}));
}

TEST_F(HandlersTest, WindowZeroHandlersSeeEveryWindowAndTargetZeroReachesEveryHandler) {
  Tag all{"all"}, seven{"seven"}, eight{"eight"};
  ASSERT_TRUE(wind_register_event_handler(0, nullptr, nullptr, recording_handler, &all).ok());
  ASSERT_TRUE(wind_register_event_handler(7, nullptr, nullptr, recording_handler, &seven).ok());
  ASSERT_TRUE(wind_register_event_handler(8, nullptr, nullptr, recording_handler, &eight).ok());
  ASSERT_TRUE(route(event(wimp::kCloseWindow, 7)).ok());
  // The handler for window 8 is left out, and the one for window 0 comes last only because it was
  // registered first.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"seven", "all"}));
  g_calls.clear();
  int claimed;
  WimpEvent e = event(wimp::kCloseWindow, 7);
  // The target is given apart from the event: 0 reaches the handler for window 8 too, although the
  // event itself names window 7.
  ASSERT_TRUE(wind_call_handlers(0, &e, &claimed).ok());
  EXPECT_EQ(g_calls, (std::vector<std::string>{"eight", "seven", "all"}));
}

TEST_F(HandlersTest, RegisteringAgainReplacesAndDeregisteringTellsTheHandler) {
  Tag t{"t"};
  ASSERT_TRUE(wind_register_event_handler(7, nullptr, nullptr, recording_handler, &t).ok());
  ASSERT_TRUE(wind_register_event_handler(7, nullptr, nullptr, recording_handler, &t).ok());
  // The same window, function and handle make the same registration. The old one is told of its
  // removal, and the event below then arrives once, not twice.
  EXPECT_EQ(g_calls, std::vector<std::string>{"t removed 7"});
  g_calls.clear();
  ASSERT_TRUE(route(event(wimp::kCloseWindow, 7)).ok());
  EXPECT_EQ(g_calls, std::vector<std::string>{"t"});
  g_calls.clear();
  // Window 0 and a null handle match the registration whatever its own window and handle. The
  // notice carries the window asked for, 0, not the 7 it was registered with.
  ASSERT_TRUE(wind_deregister_event_handler(0, recording_handler, nullptr).ok());
  EXPECT_EQ(g_calls, std::vector<std::string>{"t removed 0"});
}

TEST_F(HandlersTest, NullEventsGoToTheClaimantsInTurn) {
  Tag a{"a", true}, b{"b", true}, c{"c", true};
  for (Tag* t : {&a, &b, &c}) ASSERT_TRUE(wind_register_event_handler(5, nullptr, nullptr, recording_handler, t).ok());
  // A list of the reasons wanted, ended by -1. Null events are not in it, so deaf gets no turn
  // although it would claim.
  const int32_t messages_only[] = {17, 18, 19, -1};
  Tag deaf{"deaf", true};
  ASSERT_TRUE(wind_register_event_handler(6, messages_only, nullptr, recording_handler, &deaf).ok());
  ASSERT_TRUE(route(event(wimp::kNull, 0)).ok());
  EXPECT_TRUE(g_calls.empty());  // nobody claimed null events
  wind_claim_null_events();
  // Each null event stops at the handler that claims it, and the next one starts with the handler
  // after that. Six events therefore go round the three twice, newest first.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(route(event(wimp::kNull, 0)).ok());
  EXPECT_EQ(g_calls, (std::vector<std::string>{"c", "b", "a", "c", "b", "a"}));
  wind_release_null_events();
  wind_release_null_events();  // never below 0
  EXPECT_EQ(wind_null_claims(), 0);
}

struct IdleLog {
  std::vector<uint32_t> calls;
};

// On entry *due is the time the call was due, and what is left there is the next one. Adding to
// it, not to the present time, keeps the spacing even when a call comes late.
Err idle_proc(void* handle, uint32_t* due) {
  static_cast<IdleLog*>(handle)->calls.push_back(*due);
  *due += 100;
  return Err();
}

TEST_F(HandlersTest, IdleProceduresRunOnTimeAcrossATickWrap) {
  IdleLog log;
  // Sixteen ticks before the 32-bit count wraps to 0.
  clock_set_fixed_tick(0xFFFFFFF0u);
  ASSERT_TRUE(wind_idle_claim(idle_proc, &log, 0xFFFFFFF1u).ok());  // 1 ms in the future
  EXPECT_TRUE(wind_null_events_wanted());
  ASSERT_TRUE(route(event(wimp::kNull, 0)).ok());
  EXPECT_TRUE(log.calls.empty());
  clock_set_fixed_tick(0x10);  // the tick count wrapped past its due time
  ASSERT_TRUE(route(event(wimp::kNull, 0)).ok());
  // As plain numbers 0x10 is less than 0xFFFFFFF1, but the difference modulo 2^32 is 0x1F, or 31
  // ms past due. The procedure then adds 100, which wraps the next due time to 0x55.
  EXPECT_EQ(log.calls, std::vector<uint32_t>{0xFFFFFFF1u});
  ASSERT_TRUE(route(event(wimp::kNull, 0)).ok());  // next due 0x55: not yet
  EXPECT_EQ(log.calls.size(), 1u);
  // A second claim with the same procedure and handle brings the due time forward from 0x55 to the
  // present tick, so the procedure runs on the next null event.
  ASSERT_TRUE(wind_idle_claim(idle_proc, &log, 0x10).ok());  // only moves the due time
  ASSERT_TRUE(route(event(wimp::kNull, 0)).ok());
  EXPECT_EQ(log.calls.size(), 2u);
  ASSERT_TRUE(wind_idle_release(idle_proc, &log).ok());
  // One release is enough after two claims, as the second made no new entry.
  EXPECT_FALSE(wind_null_events_wanted());
  Err e = wind_idle_release(idle_proc, &log);
  EXPECT_EQ(e.number(), 1u);
  // The text ends with the procedure's address, which differs between runs, so only its beginning
  // is compared; rfind from position 0 matches at the start or not at all.
  EXPECT_EQ(std::string(e.text()).rfind("wind_idle_release failed to find proc 0x", 0), 0u) << e.text();
}

// The handle is a run counter and also the key by which the procedure releases its own claim.
Err self_releasing_idle(void* handle, uint32_t*) {
  ++*static_cast<int*>(handle);
  return wind_idle_release(self_releasing_idle, handle);
}

TEST_F(HandlersTest, AnIdleProcedureMayReleaseItself) {
  int runs = 0, other_runs = 0;
  clock_set_fixed_tick(1000);
  // The two claims share a procedure and differ only in handle, so each release must remove its
  // own and leave the other. Due at 0 with the clock at 1000, both are ready at once.
  ASSERT_TRUE(wind_idle_claim(self_releasing_idle, &other_runs, 0).ok());
  ASSERT_TRUE(wind_idle_claim(self_releasing_idle, &runs, 0).ok());
  ASSERT_TRUE(route(event(wimp::kNull, 0)).ok());
  ASSERT_TRUE(route(event(wimp::kNull, 0)).ok());
  // One run each after two null events: neither release made the walk skip the other, and neither
  // procedure ran again.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(other_runs, 1);
}

int32_t g_loaded_at[2];
Err load_handler(WimpEvent* e, void*, int* claimed) {
  // The message starts at word[1] and its data at the sixth message word, so the third and fourth
  // data words, x and y, are word[8] and word[9].
  g_loaded_at[0] = e->word[8];
  g_loaded_at[1] = e->word[9];
  *claimed = 1;
  return Err();
}

TEST_F(HandlersTest, DataLoadWithoutAPositionGetsThePointerPosition) {
  set_pointer_reader([](int32_t* x, int32_t* y) {
    *x = 640;
    *y = 480;
    return Err();
  });
  // The event names no window of its own; the handler for 21 is found through the first data word
  // of the message.
  ASSERT_TRUE(wind_register_event_handler(21, nullptr, nullptr, load_handler, nullptr).ok());
  WimpEvent e;
  e.word[0] = wimp::kUserMessage;
  // This points into the event, so setting a message word changes what is routed next.
  int32_t* m = e.word + 1;
  m[wimp::kMsgSize] = 64;
  m[wimp::kMsgAction] = wimp::kActionDataLoad;
  m[wimp::kMsgData] = 21;  // the destination window
  ASSERT_TRUE(route(e).ok());
  EXPECT_EQ(g_loaded_at[0], 640);
  EXPECT_EQ(g_loaded_at[1], 480);
  m[wimp::kMsgData + 2] = 100;
  m[wimp::kMsgData + 3] = 200;
  ASSERT_TRUE(route(e).ok());
  EXPECT_EQ(g_loaded_at[0], 100);  // a real position stays
  m[wimp::kMsgData + 2] = 40000;  // off any screen
  ASSERT_TRUE(route(e).ok());
  // The x put in by the test is out of range, so the pointer's x is used in its place.
  EXPECT_EQ(g_loaded_at[0], 640);
  // TearDown does not touch the pointer reader, so it is cleared here.
  set_pointer_reader(nullptr);
}

WindowHandle g_owner_seen = 0;
Err owner_handler(WimpEvent*, void* handle, int* claimed) {
  // The handle is no real pointer: it carries the window number the handler was registered with.
  g_owner_seen = static_cast<WindowHandle>(reinterpret_cast<intptr_t>(handle));
  *claimed = 1;
  return Err();
}

TEST_F(HandlersTest, MenuDragAndTransferEventsGoToTheirOwners) {
  for (WindowHandle w : {31, 33, 35})
    ASSERT_TRUE(wind_register_event_handler(w, nullptr, nullptr, owner_handler, reinterpret_cast<void*>(intptr_t{w})).ok());
  wind_set_menu_owner(31);
  wind_set_drag_owner(33);
  wind_set_transfer_owner(35);
  // The event gives window 0, so only the menu owner set above can lead it to 31; the drag event
  // below finds 33 in the same way.
  ASSERT_TRUE(route(event(wimp::kMenuSelection, 0)).ok());
  EXPECT_EQ(g_owner_seen, 31);
  ASSERT_TRUE(route(event(wimp::kUserDragBox, 0)).ok());
  EXPECT_EQ(g_owner_seen, 33);
  WimpEvent ack;
  ack.word[0] = wimp::kUserMessageAcknowledge;
  // An acknowledgement of a data save means the save went unanswered, and it is the transfer owner
  // who has to know.
  ack.word[1 + wimp::kMsgAction] = wimp::kActionDataSave;
  ASSERT_TRUE(route(ack).ok());
  EXPECT_EQ(g_owner_seen, 35);
}

Err failing_redraw(WimpEvent*, void*, int*) { return err_make(1, "NoTemp", "R"); }

TEST_F(HandlersTest, AFailingRedrawReportsOnceUntilTheNextNullEvent) {
  ASSERT_TRUE(wind_register_event_handler(9, nullptr, nullptr, failing_redraw, nullptr).ok());
  EXPECT_TRUE(route(event(wimp::kRedrawWindow, 9)).is_error());
  // The first failure sets a latch, so a window that cannot be drawn does not raise the same error
  // at every redraw.
  EXPECT_TRUE(route(event(wimp::kRedrawWindow, 9)).ok());  // swallowed
  // The latch holds a claim on null events, which makes sure that one arrives to clear it.
  EXPECT_EQ(wind_null_claims(), 1);
  ASSERT_TRUE(route(event(wimp::kNull, 0)).ok());  // clears the latch, gives the claim back
  EXPECT_EQ(wind_null_claims(), 0);
  // With the latch cleared, a failure is reported again.
  EXPECT_TRUE(route(event(wimp::kRedrawWindow, 9)).is_error());
}

}  // namespace
