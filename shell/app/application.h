// The application: its start (the frame, the start-up sequence, the command
// line, the show states and the start-up choice), its idle processing and
// its run.
#pragma once

#include <string>
#include <vector>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

// The command line: `quillbase [FILE]`.  Words after the program's name
// are file names (UTF-8 on the command line); "--print FILE" asks for the
// file to be printed.
struct CommandLine {
  std::vector<std::string> files;  // Latin-1
  bool print = false;
  Err error;                       // a name Latin-1 cannot hold, an unknown option
};
CommandLine parse_command_line(int argc, const char* const* argv);

// InitInstance: false when the program is to end at once.  `offer_choice`
// false leaves the start-up choice out (tests show it themselves).
bool app_init_instance(int argc, const char* const* argv, bool offer_choice = true);
// The idle processing of every poll turn.
void app_on_idle(int idle_count);
// Makes the shell the desktop's frame, status bar, string table, exit,
// pop-up menus, menu-bar choices, command-line reader and pane placement:
// every shell service at once (installing them replaces the whole set).
void app_install_shell_hooks();
// The message loop until the program is asked to end; the exit status.
int app_run();

}  // namespace qb::shell
