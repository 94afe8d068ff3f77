// Mutexes, semaphores, threads and timers as the network transport and the
// coroutine layer rely on them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/base/os_threads.h"
#include "host/services/upcalls.h"

namespace QB_FILE_NS {

using namespace std::chrono_literals;

// Waits (bounded) for a condition that another thread makes true.
template <class Pred>
bool eventually(Pred pred) {
  // Up to 2000 polls about one millisecond apart, so a condition that stays false fails the test
  // after a few seconds instead of hanging it.
  for (int i = 0; i < 2000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(1ms);
  }
  // One last look, because the condition may have come true during the final sleep.
  return pred();
}

TEST(OsSemaphore, WaitWithTimeoutZeroReturnsAtOnce) {
  OsSemaphore* sem = nullptr;
  ASSERT_TRUE(os_semaphore_create(&sem, false).ok());
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(os_semaphore_wait_timeout(sem, 0));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
  // The signal comes while nobody is waiting and has to be remembered: the next wait takes it, and
  // the one after finds the count back at zero.
  os_semaphore_signal(sem);
  EXPECT_TRUE(os_semaphore_wait_timeout(sem, 0));
  EXPECT_FALSE(os_semaphore_wait_timeout(sem, 0));
  os_semaphore_close(&sem);
  EXPECT_EQ(sem, nullptr);
}

TEST(OsSemaphore, StartsSignalledWhenAskedAndStopsCountingAtOneHundred) {
  OsSemaphore* sem = nullptr;
  ASSERT_TRUE(os_semaphore_create(&sem, true).ok());
  // Takes the initial signal, so the releases below start from an empty semaphore.
  EXPECT_TRUE(os_semaphore_wait(sem, 0));
  // More releases than kSemaphoreMaximum. The surplus is dropped, so draining with zero timeouts
  // counts exactly what the semaphore kept.
  for (int i = 0; i < 150; ++i) os_semaphore_release(sem);
  int taken = 0;
  while (os_semaphore_wait_timeout(sem, 0)) ++taken;
  EXPECT_EQ(taken, kSemaphoreMaximum);
  os_handle_close(&sem);
}

TEST(OsSemaphore, TimedWaitWakesWhenAnotherThreadSignals) {
  OsSemaphore* sem = nullptr;
  ASSERT_TRUE(os_semaphore_create(&sem, false).ok());
  std::thread signaller([&] {
    std::this_thread::sleep_for(20ms);
    os_semaphore_signal(sem);
  });
  // True means signalled and false means timed out. The signal is due after some 20 ms, so the
  // long limit matters only when the wake-up is lost.
  EXPECT_TRUE(os_semaphore_wait_timeout(sem, 10000));
  signaller.join();
  os_semaphore_close(&sem);
}

TEST(OsMutex, CreatedOwnedBlocksAnotherThreadUntilReleased) {
  OsMutex* m = nullptr;
  // The true makes the creating thread the owner at once, which is why it can release below
  // without having waited first.
  ASSERT_TRUE(os_mutex_create(&m, true).ok());
  std::atomic<bool> started{false}, acquired{false};
  std::thread other([&] {
    started = true;
    os_mutex_wait(m);
    acquired = true;
    os_mutex_release(m);
  });
  // Without this wait the check for false below could pass merely because the other thread had not
  // started yet. The pause after it gives that thread time to reach the mutex.
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(acquired.load());
  EXPECT_TRUE(os_mutex_release(m));
  other.join();
  EXPECT_TRUE(acquired.load());
  os_mutex_close(&m);
  EXPECT_EQ(m, nullptr);
}

TEST(OsMutex, IsRecursiveAndOnlyItsOwnerCanRelease) {
  OsMutex* m = nullptr;
  ASSERT_TRUE(os_mutex_create(&m, false).ok());
  os_mutex_wait(m);
  os_mutex_wait(m);  // the owner takes it again without blocking
  // Starts as true, so the false expected below can come only from the refused release.
  std::atomic<bool> released_by_other{true};
  std::thread([&] { released_by_other = os_mutex_release(m); }).join();
  EXPECT_FALSE(released_by_other.load());
  // Two waits need two releases: this one takes the hold count from 2 to 1, and the mutex stays
  // owned.
  EXPECT_TRUE(os_mutex_release(m));
  // Still held once: another thread cannot have it yet.
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    os_mutex_wait(m);
    acquired = true;
    os_mutex_release(m);
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(acquired.load());
  EXPECT_TRUE(os_mutex_release(m));
  other.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_FALSE(os_mutex_release(m));  // not owned any more
  os_mutex_close(&m);
}

TEST(OsThread, SuspendedThreadRunsOnlyWhenResumed) {
  std::atomic<int> runs{0};
  OsThread* t = nullptr;
  // The lambda captures nothing so that it can be passed as a plain function; the counter reaches
  // it through the void pointer.
  ASSERT_TRUE(os_thread_create([](void* c) { ++*static_cast<std::atomic<int>*>(c); }, &runs, 64 * 1024,
                               true, &t)
                  .ok());
  // Gives a thread that was wrongly started time to count, so that the zero below means something.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runs.load(), 0);
  os_thread_resume(t);
  // Waiting for the count also keeps the local counter alive until the thread has made its one use
  // of it.
  EXPECT_TRUE(eventually([&] { return runs.load() == 1; }));
  os_thread_resume(t);  // resuming a running thread changes nothing
  os_thread_close(&t);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(runs.load(), 1);
}

TEST(OsThread, RunningThreadStartsAtOnceAndSurvivesItsHandle) {
  OsSemaphore* done = nullptr;
  ASSERT_TRUE(os_semaphore_create(&done, false).ok());
  OsThread* t = nullptr;
  ASSERT_TRUE(os_thread_create(
                  [](void* c) {
                    os_thread_priority(2);  // refused without privileges, never fatal
                    os_sleep(10);
                    os_semaphore_signal(static_cast<OsSemaphore*>(c));
                  },
                  done, 0, false, &t)
                  .ok());
  // The handle goes while the thread may still be in its short sleep. The signal awaited next
  // shows that closing a handle does not end the thread.
  os_thread_close(&t);
  EXPECT_TRUE(os_semaphore_wait_timeout(done, 10000));
  os_semaphore_close(&done);
}

// The timer's callback runs inside the program's turn.
std::atomic<int> g_turn_depth{0};
std::atomic<int> g_outside_turn{0};
void enter_turn() { ++g_turn_depth; }
void leave_turn() { --g_turn_depth; }

struct TimerProbe {
  std::atomic<int> ticks{0};
};

TEST(OsTimer, CallbackRunsPeriodicallyInsideTheProgramTurnUntilStopped) {
  // The hooks go in before the timer starts, so that the first tick already finds them.
  set_program_turn_hooks(enter_turn, leave_turn);
  TimerProbe probe;
  OsTimer* timer = nullptr;
  ASSERT_TRUE(os_timer_start(
                  [](void* c) {
                    // Exactly 1 is wanted: 0 would mean the tick ran without entering the turn, 2
                    // that turns overlapped or nested. Misses are counted here and checked on the
                    // test's thread.
                    if (g_turn_depth.load() != 1) ++g_outside_turn;
                    ++static_cast<TimerProbe*>(c)->ticks;
                  },
                  &probe, 5, &timer)
                  .ok());
  EXPECT_TRUE(eventually([&] { return probe.ticks.load() >= 3; }));
  // The callback writes to a probe on this stack, so no tick may come after the stop returns; the
  // unchanged count below checks that.
  os_timer_stop(&timer);
  EXPECT_EQ(timer, nullptr);
  const int after_stop = probe.ticks.load();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(probe.ticks.load(), after_stop);
  EXPECT_EQ(g_outside_turn.load(), 0);
  EXPECT_EQ(g_turn_depth.load(), 0);
  // The hooks outlast the test, so they are taken out again for the tests that follow.
  set_program_turn_hooks(nullptr, nullptr);
}

}  // namespace
