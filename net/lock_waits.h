// Record locks that a server's station waits for instead of being refused.
//
// A station asking for a record's edit lock (request 35 in its waiting
// form, net/request_table.h) while another station's request holds it is
// not refused at once: its server coroutine gives the program's turn up and
// waits until some request of the station's server has ended (the one that
// gives the lock up among them), then asks again, until the lock is taken
// or the station's wait is over.  A lock given up by the serving station's
// own windows wakes nobody: the waiter also looks again every
// kLockLookAgainMs.
//
// One per serving station (a member of its Transport): the links of two
// stations in one process never wake each other.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

inline constexpr int32_t kLockLookAgainMs = 20;

class LockWaits {
 public:
  // The count of requests ended so far; read, holding the turn, before a
  // lock is asked for, and passed to wait().
  uint64_t seen() {
    std::lock_guard<std::mutex> lock(guard_);
    return ended_;
  }
  // A request of some link has ended: its waiters look again.
  void request_ended();
  // Gives the program's turn up until a request ends after `seen` or
  // `ms` pass, and takes it back.
  void wait(uint64_t seen, int32_t ms);

 private:
  std::mutex guard_;
  std::condition_variable changed_;
  uint64_t ended_ = 0;
  int waiting_ = 0;
};
