// A timer that calls its callback every period on a thread of its own, not
// tied to any window.
//
// Each call may be bracketed by `enter` and `leave` (taking a lock the
// callback needs).  Stopping never waits for a thread that is still waiting
// in `enter`, so the holder of that lock can stop the timer: such a thread
// sees that its timer stopped once it gets in, and ends without calling the
// callback.  Stopping does wait for a callback that is running, unless the
// callback stops its own timer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class PeriodicTimer {
 public:
  using Bracket = void (*)();
  // Null when the host cannot make the timer's thread.  A period of 0 runs
  // as fast as 1 millisecond.
  static std::unique_ptr<PeriodicTimer> start(uint32_t period_ms, std::function<void()> callback,
                                              Bracket enter = nullptr, Bracket leave = nullptr);
  ~PeriodicTimer();  // stops
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  void stop();

  struct State;

 private:
  explicit PeriodicTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};
