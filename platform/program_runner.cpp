/*
 * Starts programs with posix_spawnp and collects their exits, either by polling in the caller or
 * on a detached thread. Documents take the same path, as a run of xdg-open. Callers reach the
 * runner through one global pointer, which is never null because setting null puts the host's
 * runner back.
 */
#include "platform/program_runner.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace {

constexpr auto kWaitStep = std::chrono::milliseconds(20);

class HostRunner : public ProgramRunner {
 public:
  int run(const ProgramStart& start, const std::function<bool()>& stop_waiting) override {
    // The pointers borrow the strings of `start`, which outlive the spawn call; the list must end
    // with a null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(start.program.c_str()));
    for (const std::string& a : start.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Its own session: the program outlives this one and gets none of its
    // terminal's signals.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    if (!start.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.folder.c_str());
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, start.program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (failed) return failed;
    if (!start.wait) {
      // Someone must collect its exit, or it stays a zombie.
      std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
      return 0;
    }
    for (;;) {
      int status = 0;
      const pid_t done = waitpid(pid, &status, WNOHANG);
      // waitpid gives 0 while the program runs. An error other than EINTR means there is nothing
      // left to wait for, and counts as ended.
      if (done == pid || (done < 0 && errno != EINTR)) return 0;
      if (stop_waiting && stop_waiting()) {
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
        return EINTR;
      }
      std::this_thread::sleep_for(kWaitStep);
    }
  }

  int open_document(const std::string& path, const std::string& folder) override {
    ProgramStart start;
    start.program = "xdg-open";
    start.arguments = {path};
    start.folder = folder;
    // `wait` is false by default, so the null callback is never asked and this returns once
    // xdg-open has started.
    return run(start, nullptr);
  }
};

HostRunner g_host;
ProgramRunner* g_runner = &g_host;

}  // namespace

ProgramRunner& program_runner() { return *g_runner; }

ProgramRunner* program_runner_set(ProgramRunner* runner) {
  // The host's runner is reported as null, so the result can be passed back here to restore what
  // was in force.
  ProgramRunner* before = g_runner == &g_host ? nullptr : g_runner;
  g_runner = runner ? runner : &g_host;
  return before;
}
