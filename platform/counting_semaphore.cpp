#include "platform/counting_semaphore.h"

#include <chrono>

CountingSemaphore::CountingSemaphore(int initial, int ceiling)
    : count_(initial < 0 ? 0 : (initial > ceiling ? ceiling : initial)), ceiling_(ceiling) {}

bool CountingSemaphore::signal() {
  // Notified under the lock: a waiter may destroy the semaphore as soon as
  // it has taken its count.
  std::lock_guard<std::mutex> lock(guard_);
  if (count_ >= ceiling_) return false;
  ++count_;
  signalled_.notify_one();
  return true;
}

void CountingSemaphore::wait() {
  std::unique_lock<std::mutex> lock(guard_);
  signalled_.wait(lock, [&] { return count_ > 0; });
  --count_;
}

bool CountingSemaphore::wait_for(uint32_t ms) {
  std::unique_lock<std::mutex> lock(guard_);
  if (!signalled_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return count_ > 0; })) return false;
  --count_;
  return true;
}

int CountingSemaphore::count() const {
  std::lock_guard<std::mutex> lock(guard_);
  return count_;
}
