// Commands and documents that scripts start (Oscli, Play) through the
// platform's program runner (platform/program_runner.h).
//
// Names are Latin-1 here and leave as UTF-8.  Failures are "ErCmd" with
// the command and the host's reason.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/base/error.h"

// The program and its parameters of a command line: split at the first
// space outside double quotes, the parameters then at each run of spaces
// outside double quotes; the quotes themselves go.
void shell_split_command(const std::string& command, std::string* program, std::vector<std::string>* parameters);

// Runs the command in the folder.  The show state (0 hidden, 1 normal, 2
// minimised, 3 maximised) means nothing on this host.  With `wait` the run
// waits for the program to end, asking `poll` now and then: its error (say
// Escape) ends the wait and is returned.  A program that cannot be found is
// opened as a document instead.
Err os_shell_run(const std::string& command, const std::string& folder, int show_state, bool wait,
                 const std::function<Err()>& poll);
// Opens the file with the program the desktop associates with it.
Err document_launch(const std::string& path, const std::string& folder);
