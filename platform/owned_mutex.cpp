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
  const uint64_t ticket = next_ticket_++;
  freed_.wait(lock, [&] { return owner_ == std::thread::id() && serving_ == ticket; });
  ++serving_;
  owner_ = me;
  depth_ = 1;
  // Others may hold later tickets; the one after us waits for our release.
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
  if (owner_ != std::thread::id() || serving_ != next_ticket_) return false;
  ++next_ticket_;
  ++serving_;
  owner_ = me;
  depth_ = 1;
  return true;
}

bool OwnedMutex::release() {
  std::unique_lock<std::mutex> lock(guard_);
  if (owner_ != std::this_thread::get_id()) return false;
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    // Notified under the lock: the next owner may destroy the mutex as soon
    // as it has it.
    freed_.notify_all();
  }
  return true;
}

int OwnedMutex::release_all() {
  std::unique_lock<std::mutex> lock(guard_);
  if (owner_ != std::this_thread::get_id()) return 0;
  const int levels = depth_;
  depth_ = 0;
  owner_ = std::thread::id();
  freed_.notify_all();
  return levels;
}

void OwnedMutex::acquire_levels(int levels) {
  if (levels <= 0) return;
  std::unique_lock<std::mutex> lock(guard_);
  take_locked(lock);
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
