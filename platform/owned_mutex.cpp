/*
 * Implements the lock as an owner id and a depth, which the methods read and change under guard_,
 * held only briefly or let go while waiting. The waiting takes go through take_locked, which joins
 * the queue unless the mutex is the caller's or is free with nobody queued. Both releases clear
 * the owner and call hand_on; the woken front waiter then makes itself the owner.
 */
#include "platform/owned_mutex.h"

OwnedMutex::OwnedMutex(bool owned_by_creator) {
  if (owned_by_creator) {
    owner_ = std::this_thread::get_id();
    depth_ = 1;
  }
}

void OwnedMutex::take_locked(std::unique_lock<std::mutex>& lock) {
  const std::thread::id me = std::this_thread::get_id();
  if (owner_ == me) {
    ++depth_;
    return;
  }
  // Between a release and the front waiter's waking the mutex has no owner but is spoken for, so a
  // newcomer that sees a queue joins its end.
  if (owner_ == std::thread::id() && waiting_.empty()) {
    owner_ = me;
    depth_ = 1;
    return;
  }
  Waiter w;
  // The queue points into this stack frame, which is left only after the pop below.
  waiting_.push_back(&w);
  w.woken.wait(lock, [&] { return owner_ == std::thread::id() && waiting_.front() == &w; });
  waiting_.pop_front();
  owner_ = me;
  depth_ = 1;
  // The waiters after us wait for our release.
}

void OwnedMutex::hand_on() {
  // Notified under the lock: the next owner may destroy the mutex as soon
  // as it has it.
  if (!waiting_.empty()) waiting_.front()->woken.notify_one();
}

void OwnedMutex::acquire() {
  std::unique_lock<std::mutex> lock(guard_);
  take_locked(lock);
}

bool OwnedMutex::try_acquire() {
  std::unique_lock<std::mutex> lock(guard_);
  const std::thread::id me = std::this_thread::get_id();
  if (owner_ == me) {
    ++depth_;
    return true;
  }
  // Free and nobody queued before us.
  if (owner_ != std::thread::id() || !waiting_.empty()) return false;
  owner_ = me;
  depth_ = 1;
  return true;
}

bool OwnedMutex::release() {
  std::unique_lock<std::mutex> lock(guard_);
  if (owner_ != std::this_thread::get_id()) return false;
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    hand_on();
  }
  return true;
}

int OwnedMutex::release_all() {
  std::unique_lock<std::mutex> lock(guard_);
  if (owner_ != std::this_thread::get_id()) return 0;
  const int levels = depth_;
  depth_ = 0;
  owner_ = std::thread::id();
  hand_on();
  return levels;
}

void OwnedMutex::acquire_levels(int levels) {
  if (levels <= 0) return;
  std::unique_lock<std::mutex> lock(guard_);
  take_locked(lock);
  // take_locked already counted one level: 3 levels on a free mutex give 1 + 2 = 3.
  depth_ += levels - 1;
}

bool OwnedMutex::owned_by_caller() const {
  std::lock_guard<std::mutex> lock(guard_);
  return owner_ == std::this_thread::get_id();
}

int OwnedMutex::depth_of_caller() const {
  std::lock_guard<std::mutex> lock(guard_);
  return owner_ == std::this_thread::get_id() ? depth_ : 0;
}
