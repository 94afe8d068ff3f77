/*
 * Retries a refused lock attempt from two sides: the waiting coroutine after each time slice, and
 * request_ended for the waiters in list order. The list relies on the program's turn, while guard_
 * covers the answered flag across the sleep, when the turn is given up.
 */
#include "net/server/lock_waits.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "desktop/core/coroutine.h"
#include "platform/clock.h"
#include "net/layer.h"

namespace qb::net {

namespace {

bool refused_as_locked(const Err& e) { return e.is(ErrKind::kLocked); }

}  // namespace

// Leaves w.result untouched while the lock is still refused; any other outcome, errors included,
// ends the wait.
bool LockWaits::try_for(Waiter& w) {
  Err e = (*w.attempt)();
  if (refused_as_locked(e)) return false;
  w.result = e;
  return true;
}

Err LockWaits::wait_for(const std::function<Err()>& attempt, uint32_t wait_ms, const std::function<bool()>& open) {
  Err first = attempt();
  if (!refused_as_locked(first) || wait_ms == 0) return first;
  Waiter w;
  w.attempt = &attempt;
  waiters_.push_back(&w);
  const uint32_t began = clock_tick_ms();
  bool answered = false;
  for (;;) {
    const uint32_t waited = clock_tick_ms() - began;
    if (waited >= wait_ms || !open()) break;
    const int levels = coroutine_wait_begin();
    {
      std::unique_lock<std::mutex> lock(guard_);
      // With wait_ms 50 and 45 passed, the slice is 5 ms, not 20.
      const auto slice = std::chrono::milliseconds(std::min<uint32_t>(wait_ms - waited, kLockLookAgainMs));
      w.woken.wait_for(lock, slice, [&] { return w.answered; });
      answered = w.answered;
    }
    coroutine_wait_end(levels);
    if (answered) break;
    // A lock given up without a request's end (a window of this station).
    if (try_for(w)) {
      answered = true;
      break;
    }
  }
  // The list points at this stack frame's Waiter, so it must go before returning.
  waiters_.remove(&w);
  if (!answered) {
    // Taken for it by the end of a request after its last look.
    std::lock_guard<std::mutex> lock(guard_);
    answered = w.answered;
  }
  return answered ? w.result : first;
}

void LockWaits::request_ended() {
  for (Waiter* w : waiters_) {
    {
      std::lock_guard<std::mutex> lock(guard_);
      // An answered waiter stays listed until its coroutine runs again; another attempt would
      // repeat the lock request.
      if (w->answered) continue;
    }
    if (!try_for(*w)) continue;
    std::lock_guard<std::mutex> lock(guard_);
    w->answered = true;
    w->woken.notify_one();
  }
}

}  // namespace qb::net
