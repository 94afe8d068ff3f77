// The program's start-up, as `main` runs it and as the end-to-end tests run
// it (`app_start_program`): every hook the program needs, then the
// application's InitInstance.
#pragma once
#include "shell/layer.h"

namespace qb::shell {

// Every layer's hooks into the layers below it, once, before anything runs.
void app_install_hooks();

// What `main` does before its message loop: the hooks, the scrap folder and
// InitInstance.  False when the program is to end at once (exit status 1).
// `offer_choice` false leaves the start-up choice out.
bool app_start_program(int argc, const char* const* argv, bool offer_choice = true);

}  // namespace qb::shell
