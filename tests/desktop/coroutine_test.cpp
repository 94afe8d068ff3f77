// Coroutines under the one global mutex.  The mutex, once made, lives for
// the rest of the process, so the state before it is tested in a fresh run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/core/coroutine.h"
#include "host/base/os_threads.h"

namespace QB_FILE_NS {

using namespace std::chrono_literals;

TEST(CoroutineBeforeInit, ReleaseAndAcquireDoNothing) {
  // The mutex, once made, lives as long as the process: the steps run in a
  // fresh run of this program, whatever tests ran here before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (coroutine_ready()) std::_Exit(2);
        coroutine_release();
        coroutine_acquire();
        coroutine_yield();
        if (!coroutine_turn_held()) std::_Exit(3);
        std::_Exit(coroutine_wait_begin() == 0 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

// Waits (without the turn) until a condition set by coroutines holds.
class Done {
 public:
  void add() {
    std::lock_guard<std::mutex> lock(m_);
    ++count_;
    cv_.notify_all();
  }
  bool wait_for(int n) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, 20s, [&] { return count_ >= n; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int count_ = 0;
};

class CoroutineTest : public ::testing::Test {
 protected:
  void SetUp() override { coroutine_init(); }
};

TEST_F(CoroutineTest, ACoroutineThatReturnsAtOnceHasRunWhenStartReturns) {
  int ran = 0;
  ASSERT_TRUE(coroutine_start([](void* a) { ++*static_cast<int*>(a); }, &ran, 0).ok());
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(coroutine_turn_held());  // the creator still owns the mutex
}

struct Log {
  std::vector<std::string> entries;  // touched only under the turn
  Done done;
};

TEST_F(CoroutineTest, AYieldingCoroutineRunsAgainOnlyWhenTheCreatorGivesTheTurnUp) {
  Log log;
  ASSERT_TRUE(coroutine_start(
                  [](void* a) {
                    auto* l = static_cast<Log*>(a);
                    l->entries.push_back("coroutine 1");
                    coroutine_yield();
                    l->entries.push_back("coroutine 2");
                    l->done.add();
                  },
                  &log, 0)
                  .ok());
  log.entries.push_back("creator 1");
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(log.entries.size(), 2u);  // the coroutine waits for the turn
  hourglass_on();
  EXPECT_TRUE(hourglass_state());
  ASSERT_TRUE(log.done.wait_for(1));
  hourglass_off();
  EXPECT_FALSE(hourglass_state());
  log.entries.push_back("creator 2");
  EXPECT_EQ(log.entries, (std::vector<std::string>{"coroutine 1", "creator 1", "coroutine 2", "creator 2"}));
}

struct SpawnProbe {
  char text[16];
  const void* seen = nullptr;
  std::string copy;
  Done done;
};
SpawnProbe* g_probe = nullptr;

TEST_F(CoroutineTest, SpawnPassesThePointerOrAPrivateCopy) {
  SpawnProbe probe;
  g_probe = &probe;
  std::strcpy(probe.text, "original");
  auto proc = [](void* a) {
    coroutine_acquire();
    g_probe->seen = a;
    g_probe->copy = static_cast<const char*>(a);
    g_probe->done.add();
  };
  ASSERT_TRUE(coroutine_spawn(proc, probe.text, 0, 0).ok());
  hourglass_on();
  ASSERT_TRUE(probe.done.wait_for(1));
  hourglass_off();
  EXPECT_EQ(probe.seen, probe.text);

  ASSERT_TRUE(coroutine_spawn(proc, probe.text, sizeof probe.text, 0).ok());
  std::strcpy(probe.text, "changed");  // the coroutine has its own copy
  hourglass_on();
  ASSERT_TRUE(probe.done.wait_for(2));
  hourglass_off();
  EXPECT_NE(probe.seen, probe.text);
  EXPECT_EQ(probe.copy, "original");
}

struct Counting {
  long counter = 0;                // touched only under the turn
  std::atomic<int> inside{0};      // threads inside at once
  std::atomic<int> overlaps{0};
  Done done;
};

TEST_F(CoroutineTest, AtMostOneThreadTouchesProgramDataAtAnyTime) {
  Counting c;
  constexpr int kCoroutines = 16, kRounds = 500;
  auto proc = [](void* a) {
    auto* c = *static_cast<Counting**>(a);
    coroutine_acquire();
    for (int i = 0; i < kRounds; ++i) {
      if (c->inside.fetch_add(1) != 0) c->overlaps.fetch_add(1);
      const long before = c->counter;
      std::this_thread::yield();  // invite a race, were there one
      c->counter = before + 1;
      c->inside.fetch_sub(1);
      if (i % 50 == 0) coroutine_yield();
    }
    c->done.add();
  };
  Counting* pc = &c;
  for (int i = 0; i < kCoroutines; ++i) ASSERT_TRUE(coroutine_spawn(proc, &pc, sizeof pc, 0).ok());
  hourglass_on();
  ASSERT_TRUE(c.done.wait_for(kCoroutines));
  hourglass_off();
  EXPECT_EQ(c.counter, long{kCoroutines} * kRounds);
  EXPECT_EQ(c.overlaps.load(), 0);
}

struct TimerProbe {
  std::atomic<int> ticks{0};
  std::atomic<int> outside_turn{0};
};

TEST_F(CoroutineTest, TimerCallbacksRunOnlyInsideTheTurn) {
  TimerProbe probe;
  OsTimer* timer = nullptr;
  ASSERT_TRUE(os_timer_start(
                  [](void* a) {
                    auto* p = static_cast<TimerProbe*>(a);
                    if (!coroutine_turn_held()) ++p->outside_turn;
                    ++p->ticks;
                  },
                  &probe, 2, &timer)
                  .ok());
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(probe.ticks.load(), 0);  // the main thread holds the turn
  hourglass_on();
  for (int i = 0; i < 2000 && probe.ticks.load() < 3; ++i) std::this_thread::sleep_for(1ms);
  hourglass_off();
  os_timer_stop(&timer);
  EXPECT_GE(probe.ticks.load(), 3);
  EXPECT_EQ(probe.outside_turn.load(), 0);
}

TEST_F(CoroutineTest, TheTurnsHolderCanStopATimerWaitingForTheTurn) {
  TimerProbe probe;
  OsTimer* timer = nullptr;
  ASSERT_TRUE(os_timer_start([](void* a) { ++static_cast<TimerProbe*>(a)->ticks; }, &probe, 1, &timer).ok());
  std::this_thread::sleep_for(20ms);  // its thread now waits for the turn
  os_timer_stop(&timer);              // returns although the thread waits
  hourglass_on();
  std::this_thread::sleep_for(20ms);  // the thread gets in, sees the stop, ends
  hourglass_off();
  EXPECT_EQ(probe.ticks.load(), 0);
}

TEST_F(CoroutineTest, AWaitGivesUpEveryLevelAndTakesThemBack) {
  coroutine_acquire();  // depth 2
  const int levels = coroutine_wait_begin();
  EXPECT_EQ(levels, 2);
  EXPECT_FALSE(coroutine_turn_held());
  std::atomic<bool> other{false};
  std::thread t([&] {
    coroutine_acquire();
    other = true;
    coroutine_release();
  });
  t.join();
  EXPECT_TRUE(other.load());
  coroutine_wait_end(levels);
  EXPECT_TRUE(coroutine_turn_held());
  coroutine_release();
  EXPECT_TRUE(coroutine_turn_held());  // still the base level
}

}  // namespace
