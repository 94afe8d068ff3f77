// A bound on how long a test waits for another station, a server
// coroutine or a background step: in milliseconds of the clock, not in
// turns of a loop, so that a loaded machine (sanitizers, many test
// programs side by side) gets the same time as an idle one.
//
//   for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();
#pragma once

#include <cstdint>

#include "platform/clock.h"

class WaitDeadline {
 public:
  explicit WaitDeadline(uint32_t ms = 15000) : from_(clock_tick_ms()), ms_(ms) {}
  bool running() const { return clock_tick_ms() - from_ < ms_; }

 private:
  uint32_t from_;
  uint32_t ms_;
};
