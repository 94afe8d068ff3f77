// The poll: null events, waits that leave the processor idle, quitting.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "desktop/core/coroutine.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/qt/application.h"

namespace QB_FILE_NS {

// Drives wimp_poll and wind_poll_once directly and checks the value they return and the reason
// they leave in word[0]. The fixture starts the Qt application and the coroutine turn, then runs
// the event pump a few times so that start-up work is not counted in the measurements. Handlers,
// queued events, the idle hook and a quit request all outlive a test, so the tear-down clears each
// of them. The timing test sets processor time against wall time, which tells a wait that sleeps
// from one that spins.
double process_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class PollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    coroutine_init();
    // Let the window system settle before measuring.
    for (int i = 0; i < 5; ++i) event_pump_run(0);
  }
  void TearDown() override {
    set_app_idle_hook(nullptr);
    wind_free_all();
    wimp_queue_reset();
    // A quit request stays on after a poll has reported it, so without this reset the polls of the
    // next test would return 1 at once.
    event_pump_reset_quit();
  }
};

int g_idle_hook_runs = 0;

TEST_F(PollTest, WithNothingQueuedThePollRunsTheIdleHookOnceAndGivesANullEvent) {
  g_idle_hook_runs = 0;
  set_app_idle_hook([](int count) {
    EXPECT_EQ(count, 0);
    ++g_idle_hook_runs;
  });
  WimpEvent e;
  // A value that is not the expected reason, so the check below proves that the poll wrote the
  // word.
  e.word[0] = 99;
  EXPECT_EQ(wimp_poll(0, &e), 0);
  EXPECT_EQ(e.word[0], wimp::kNull);
  EXPECT_EQ(g_idle_hook_runs, 1);
}

TEST_F(PollTest, QueuedEventsComeFirst) {
  int32_t close[1] = {123};
  ASSERT_TRUE(wimp_queue_event(wimp::kCloseWindow, close, 0).ok());
  WimpEvent e;
  EXPECT_EQ(wimp_poll(1, &e), 0);
  EXPECT_EQ(e.word[0], wimp::kCloseWindow);
  EXPECT_EQ(e.word[1], 123);
}

struct IdleClock {
  int runs = 0;
};

Err one_second_idle(void* handle, uint32_t* due) {
  ++static_cast<IdleClock*>(handle)->runs;
  *due += 1000;
  return Err();
}

TEST_F(PollTest, PollingWithNothingToDoLeavesTheProcessorIdle) {
  IdleClock idle;
  // The wall clock starts first: the millisecond tick can stand up to a
  // millisecond behind it.
  const auto wall_before = std::chrono::steady_clock::now();
  const uint32_t start = clock_tick_ms();
  ASSERT_TRUE(wind_idle_claim(one_second_idle, &idle, start + 1000).ok());
  const double cpu_before = process_seconds();
  int polls = 0;
  // The count bounds the loop: if the claim never ran, the test would fail on the checks below and
  // not hang.
  while (idle.runs == 0 && polls < 100000) {
    int claimed = 0;
    WimpEvent e;
    ASSERT_TRUE(wind_poll_once(0, &e, &claimed).ok());
    ++polls;
  }
  const double cpu = process_seconds() - cpu_before;
  const auto wall = std::chrono::steady_clock::now() - wall_before;
  EXPECT_EQ(idle.runs, 1);
  EXPECT_GE(wall, std::chrono::milliseconds(990));  // ran on time, not early
  EXPECT_LT(cpu, 0.15) << "process time over a second of polling, in " << polls << " polls";
  RecordProperty("polls", polls);
  RecordProperty("cpu_ms", static_cast<int>(cpu * 1000));
}

TEST_F(PollTest, AnEventQueuedByAnotherThreadEndsTheWait) {
  std::thread other([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    coroutine_acquire();  // the poll gave the turn up while it waits
    int32_t close[1] = {456};
    wimp_queue_event(wimp::kCloseWindow, close, 0).ignore();
    coroutine_release();
  });
  WimpEvent e;
  const auto before = std::chrono::steady_clock::now();
  int polls = 0;
  do {
    // Other events may arrive before the queued one, so the loop polls until the close event
    // comes, giving up after 1000 polls.
    ASSERT_EQ(wimp_poll(1, &e), 0);  // null events masked: waits
  } while (e.word[0] != wimp::kCloseWindow && ++polls < 1000);
  other.join();
  EXPECT_EQ(e.word[1], 456);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
  EXPECT_TRUE(coroutine_turn_held());
}

TEST_F(PollTest, AQuitRequestEndsEveryPoll) {
  event_pump_request_quit();
  WimpEvent e;
  EXPECT_EQ(wimp_poll(0, &e), 1);
  EXPECT_EQ(wimp_poll(0, &e), 1);  // the request stays
  int claimed;
  EXPECT_EQ(wind_poll_once(0, &e, &claimed).status_code(), 1);
}

}  // namespace
