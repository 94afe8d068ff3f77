/*
 * Lets a coroutine give its turn up until a request has ended or its time has passed.
 */
#include "net/lock_waits.h"

#include <chrono>

#include "desktop/core/coroutine.h"

void LockWaits::request_ended() {
  std::lock_guard<std::mutex> lock(guard_);
  ++ended_;
  if (waiting_ > 0) changed_.notify_all();
}

void LockWaits::wait(uint64_t seen, int32_t ms) {
  const int levels = coroutine_wait_begin();
  {
    std::unique_lock<std::mutex> lock(guard_);
    ++waiting_;
    // A request that ended between reading `seen` and this line already makes the test true, so
    // its wake-up is not missed.
    changed_.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0), [&] { return ended_ != seen; });
    --waiting_;
  }
  coroutine_wait_end(levels);
}
