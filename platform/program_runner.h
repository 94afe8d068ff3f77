// Programs and documents started for the user: a program run with its
// parameters in a folder, without a shell, detached from this program (its
// own session; nobody waits for it unless asked); a document opened with
// the program the desktop associates with it (xdg-open).
//
// Everything goes through one ProgramRunner, so that tests can put a
// recorder in its place and see what would have been run.  Texts here are
// the host's bytes (UTF-8).
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ProgramStart {
  std::string program;                 // a name looked up on PATH, or a path
  std::vector<std::string> arguments;  // without the program
  std::string folder;                  // the working folder; "" this program's
  bool wait = false;                   // wait until it ends
};

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // Starts the program; 0 or the errno value of the failure (ENOENT: there
  // is no such program).  With `wait`, `stop_waiting` is asked now and then
  // until the program ends; when it answers true the wait ends (EINTR) and
  // the program runs on.
  virtual int run(const ProgramStart& start, const std::function<bool()>& stop_waiting) = 0;
  // Opens a document (or anything the desktop can open) by its path.
  virtual int open_document(const std::string& path, const std::string& folder) = 0;
};

// The runner in use: the host's unless a test set another.
ProgramRunner& program_runner();
// Sets the runner (null: the host's again); gives the one before.
ProgramRunner* program_runner_set(ProgramRunner* runner);
