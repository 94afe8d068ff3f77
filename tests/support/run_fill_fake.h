// The desktop's part in filling query results in the background, played by
// a test: the steps the record sets ask for are kept and run when the test
// says, and the tick counter moves one tick each time it is read.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "recordsets/cursors/run_fill.h"

namespace run_fill_fake {

inline std::vector<std::function<Err(bool*)>>& steps() {
  static std::vector<std::function<Err(bool*)>> kept;
  return kept;
}
inline uint32_t& tick() {
  static uint32_t now = 0;
  return now;
}
inline uint32_t ticking() { return ++tick(); }
inline bool keep_step(const std::function<Err(bool*)>& step) {
  steps().push_back(step);
  return true;
}
// Installs the fake scheduler (or only the ticks); `uninstall` puts the
// desktop's defaults back.
inline void install(bool scheduler) {
  if (scheduler) {
    RunFillScheduler s;
    s.schedule = keep_step;
    run_fill_set_scheduler(s);
  }
  run_fill_set_ticks(ticking);
  steps().clear();
}
inline void uninstall() {
  run_fill_set_scheduler(RunFillScheduler());
  run_fill_set_ticks(nullptr);
  steps().clear();
}

}  // namespace run_fill_fake
