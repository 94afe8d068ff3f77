// A mutex that knows which thread owns it.
//
// The program's locks are modelled on mutexes that a thread can be created
// owning, that the owner may take again (each take needs its release), and
// that only the owner can release.  A plain POSIX mutex gives none of that
// safely: unlocking it from another thread, or twice, is undefined.  So this
// is a baton: a small mutex guards an owner and a depth, and waiters sleep on
// a condition variable.
//
// Waiters are served first come, first served, so that a thread that gives
// the baton up and asks for it again at once (a yield) lets every thread that
// was already waiting have a turn before it.  Each waiter sleeps on a
// condition of its own, and a release wakes the next one alone: with many
// waiters (a server's coroutines), waking them all for every hand-over cost
// a wake-up of each.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

class OwnedMutex {
 public:
  // When `owned_by_creator`, the calling thread owns the new mutex once.
  explicit OwnedMutex(bool owned_by_creator);
  OwnedMutex(const OwnedMutex&) = delete;
  OwnedMutex& operator=(const OwnedMutex&) = delete;

  // Waits without time limit.  The owner taking it again only counts up.
  void acquire();
  // Takes it when free (or already the caller's) without waiting.
  bool try_acquire();
  // Gives up one level.  False, and nothing changes, when the calling thread
  // does not own the mutex.
  bool release();
  // Gives up every level the calling thread holds and returns how many that
  // was (0 when it held none), for a wait that must let others in whatever
  // depth it was called at.
  int release_all();
  // Takes the mutex back with `levels` levels (nothing for 0 or less).
  void acquire_levels(int levels);

  bool owned_by_caller() const;
  // Levels held by the calling thread (0 when another thread or none owns it).
  int depth_of_caller() const;

 private:
  void take_locked(std::unique_lock<std::mutex>& lock);
  // Owner gone: the first waiter, if any, is woken.
  void hand_on();

  struct Waiter {
    std::condition_variable woken;
  };
  mutable std::mutex guard_;
  std::thread::id owner_;  // default id: nobody
  int depth_ = 0;
  std::deque<Waiter*> waiting_;  // first come first
};
