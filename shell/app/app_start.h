// The start-up sequence: brings up the emulated desktop and every subsystem
// in a fixed order.  A step that stops returns its error at once as the
// result of the sequence; the others' results are ignored.  The order of
// handler registrations is the order in which window 0's events are offered
// (the newest first).
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

struct AppStartStep {
  const char* name;
  bool stops;
  Err (*run)(int argc, const char* const* argv);
};

// The program's steps, in order.
const std::vector<AppStartStep>& app_start_steps();
// Runs the steps in order; the first error of a stopping step, or the last
// step's result.
Err app_start_run(const std::vector<AppStartStep>& steps, int argc, const char* const* argv);
// The program's start-up: app_start_run of app_start_steps.
Err app_start(int argc, const char* const* argv);

// What start-up kept: the window manager's version, the task handle and
// the screen's eigen factors as last seen.
struct AppStartState {
  int32_t wimp_version = 0;
  int32_t task = 0;
  int32_t eigen[2] = {};
  bool complete = false;  // set once start-up succeeded
};
AppStartState& app_start_state();

// Shows an error block in the desktop's error box and returns it; a status
// (below 11: nothing, or a menu update's refusal) is returned unchanged.
Err app_report_error(Err error);
// The program's title ("Tit2"), at most `length` bytes, always terminated
// within the buffer.
void app_program_title(char* buffer, size_t length);
// Registers the closing of the default databases at exit, then opens them.
Err app_open_default_databases();
void app_close_default_databases();

}  // namespace qb::shell
