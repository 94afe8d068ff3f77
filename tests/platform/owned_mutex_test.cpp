#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/owned_mutex.h"

namespace QB_FILE_NS {

using namespace std::chrono_literals;

TEST(OwnedMutex, ReleaseAllGivesUpEveryLevelAndAcquireLevelsRestoresThem) {
  OwnedMutex m(true);
  m.acquire();
  m.acquire();
  EXPECT_EQ(m.depth_of_caller(), 3);
  EXPECT_EQ(m.release_all(), 3);
  EXPECT_FALSE(m.owned_by_caller());
  std::atomic<bool> got{false};
  std::thread([&] {
    got = m.try_acquire();
    if (got) m.release();
  }).join();
  EXPECT_TRUE(got.load());
  m.acquire_levels(3);
  EXPECT_EQ(m.depth_of_caller(), 3);
  EXPECT_EQ(m.release_all(), 3);
  EXPECT_EQ(m.release_all(), 0);
}

// A yield (release then acquire at once) lets the threads that were already
// waiting go first.
TEST(OwnedMutex, WaitersAreServedInTurnSoThatAYieldLetsThemIn) {
  OwnedMutex m(true);
  std::vector<int> order;
  std::atomic<int> waiting{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      ++waiting;
      m.acquire();
      order.push_back(i);
      m.release();
    });
    while (waiting.load() != i + 1) std::this_thread::yield();
    std::this_thread::sleep_for(10ms);  // let it queue before the next
  }
  m.release();
  m.acquire();  // queues behind the three
  order.push_back(99);
  m.release();
  for (auto& t : threads) t.join();
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 99}));
}

}  // namespace
