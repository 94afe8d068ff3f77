/*
 * Runs a callback at a steady rate on its own thread, which shares one State with the timer's
 * handle. The thread sleeps until the next tick or a stop, passes `enter`, looks for a stop again,
 * and only then calls the callback and `leave`. stop() raises the flag under the same guard, waits
 * out a running callback and lets the thread go.
 */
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
  bool running = false;  // the callback is running
  std::thread::id runner;
  std::thread thread;
};

std::unique_ptr<PeriodicTimer> PeriodicTimer::start(uint32_t period_ms, std::function<void()> callback,
                                                    Bracket enter, Bracket leave) {
  auto state = std::make_shared<State>();
  const auto period = std::chrono::milliseconds(period_ms == 0 ? 1 : period_ms);
  try {
    // The thread keeps the state alive, so that it still finds its flags
    // after the timer's handle has gone.
    state->thread = std::thread([state, period, enter, leave, callback = std::move(callback)] {
      auto due = std::chrono::steady_clock::now() + period;
      std::unique_lock<std::mutex> lock(state->guard);
      state->runner = std::this_thread::get_id();
      for (;;) {
        if (state->changed.wait_until(lock, due, [&] { return state->stopping; })) return;
        lock.unlock();
        // Called without the guard: `enter` may block on a lock whose holder is in stop(), which
        // needs the guard.
        if (enter) enter();
        lock.lock();
        if (state->stopping) {
          lock.unlock();
          if (leave) leave();
          return;
        }
        state->running = true;
        lock.unlock();
        callback();
        lock.lock();
        state->running = false;
        state->changed.notify_all();
        lock.unlock();
        if (leave) leave();
        lock.lock();
        due += period;
        const auto now = std::chrono::steady_clock::now();
        // With a period of 10 and a tick due at 100, finishing at 104 keeps 110, so lateness does
        // not add up; finishing at 135 gives 145.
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
  {
    std::unique_lock<std::mutex> lock(state_->guard);
    state_->stopping = true;
    state_->changed.notify_all();
    // `running` clears only after the callback returns, so a callback waiting here would wait for
    // itself.
    if (std::this_thread::get_id() != state_->runner)
      state_->changed.wait(lock, [&] { return !state_->running; });
  }
  // The thread ends by itself; it may still be waiting to get in.
  if (state_->thread.joinable()) state_->thread.detach();
  // Must follow the detach: destroying a joinable std::thread terminates the program.
  state_.reset();
}
