#include "platform/periodic_timer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

struct PeriodicTimer::State {
  std::mutex guard;
  std::condition_variable changed;
  bool stopping = false;
  std::thread::id runner;
  std::thread thread;
};

std::unique_ptr<PeriodicTimer> PeriodicTimer::start(uint32_t period_ms, std::function<void()> callback) {
  auto state = std::make_shared<State>();
  const auto period = std::chrono::milliseconds(period_ms == 0 ? 1 : period_ms);
  try {
    // The thread keeps the state alive, so a timer whose callback drops its
    // own handle still finds its flags.
    state->thread = std::thread([state, period, callback = std::move(callback)] {
      auto due = std::chrono::steady_clock::now() + period;
      std::unique_lock<std::mutex> lock(state->guard);
      state->runner = std::this_thread::get_id();
      for (;;) {
        if (state->changed.wait_until(lock, due, [&] { return state->stopping; })) return;
        lock.unlock();
        callback();
        lock.lock();
        due += period;
        const auto now = std::chrono::steady_clock::now();
        if (due < now) due = now + period;  // late: skip the missed ticks
      }
    });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return std::unique_ptr<PeriodicTimer>(new PeriodicTimer(std::move(state)));
}

PeriodicTimer::~PeriodicTimer() { stop(); }

void PeriodicTimer::stop() {
  if (!state_) return;
  bool own_thread;
  {
    std::lock_guard<std::mutex> lock(state_->guard);
    state_->stopping = true;
    own_thread = std::this_thread::get_id() == state_->runner;
  }
  state_->changed.notify_all();
  if (state_->thread.joinable()) {
    if (own_thread)
      state_->thread.detach();  // stopped from its own callback
    else
      state_->thread.join();
  }
  state_.reset();
}
