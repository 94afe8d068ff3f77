// Record locks that a server's station waits for instead of being refused.
//
// A station asking for a record's edit lock (request 35 in its waiting
// form, net/client/request_table.h) while another station's request holds it is
// not refused at once: its server coroutine joins the waiters and gives the
// program's turn up.  Whenever a request of any station's link ends (the
// one that gave the lock up among them), the waiters' locks are asked for
// again in the order they came, on the turn of the coroutine that ran the
// request, and only a waiter whose lock was taken for it is woken.  A lock
// given up by the serving station's own windows ends no request: a waiter
// also asks again itself every kLockLookAgainMs, until its wait is over.
//
// One per serving station (a member of its Transport): the links of two
// stations in one process never wake each other.  Every call is made
// holding the program's turn, and so is every attempt.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

#include "host/base/error.h"
#include "net/layer.h"

namespace qb::net {

inline constexpr int32_t kLockLookAgainMs = 20;

class LockWaits {
 public:
  // Runs `attempt` (the move and state change of a lock request) and, while
  // it is refused with "Locked", again as above until `wait_ms` have passed
  // (its refusal then) or `open` says the asking station's link closed.
  Err wait_for(const std::function<Err()>& attempt, uint32_t wait_ms, const std::function<bool()>& open);
  // A request of some link has ended: the waiters' locks are asked for.
  void request_ended();

 private:
  struct Waiter {
    const std::function<Err()>* attempt = nullptr;
    bool answered = false;  // taken for it, or refused otherwise than "Locked"
    Err result;
    std::condition_variable woken;
  };
  // Asks for the waiter's lock: true once it is answered.
  static bool try_for(Waiter& w);

  std::mutex guard_;  // `answered` and the wake-ups (the list is the turn's)
  std::list<Waiter*> waiters_;
};

}  // namespace qb::net
