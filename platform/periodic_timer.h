// A timer that calls its callback every period on a thread of its own, not
// tied to any window.
//
// Stopping waits for a callback that is running to end, except when the
// callback stops its own timer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class PeriodicTimer {
 public:
  // Null when the host cannot make the timer's thread.  A period of 0 runs
  // as fast as 1 millisecond.
  static std::unique_ptr<PeriodicTimer> start(uint32_t period_ms, std::function<void()> callback);
  ~PeriodicTimer();  // stops
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  void stop();

  struct State;

 private:
  explicit PeriodicTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};
