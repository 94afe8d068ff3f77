// A counting semaphore with a ceiling and a timed wait.
//
// Signalling a semaphore that is already at its ceiling changes nothing and
// says so, as the host semaphores that the program was written for do.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class CountingSemaphore {
 public:
  CountingSemaphore(int initial, int ceiling);
  CountingSemaphore(const CountingSemaphore&) = delete;
  CountingSemaphore& operator=(const CountingSemaphore&) = delete;

  // Adds one; false when the count is already at the ceiling.
  bool signal();
  // Waits until the count is above 0, then takes one.
  void wait();
  // As wait, but gives up after `ms` milliseconds; true when it took one.
  // 0 milliseconds only looks.
  bool wait_for(uint32_t ms);
  int count() const;

 private:
  mutable std::mutex guard_;
  std::condition_variable signalled_;
  int count_;
  const int ceiling_;
};
