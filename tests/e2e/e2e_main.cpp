// The end-to-end test program runs each test in a process of its own: the
// program under test starts once per process, as it does for a person.
//
// Run with several tests selected, it starts itself once per test
// (QB_E2E_CHILD=1 and --gtest_filter naming the test), QB_E2E_JOBS at a
// time (default 2), and prints each test's outcome, with the whole output
// of those that failed.  Run with one test selected (or in a child) it is
// an ordinary GoogleTest program.  A test still running after
// QB_E2E_TEST_SECONDS (default 120, scaled by QB_E2E_TIME_SCALE) is stopped
// and fails.
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Unless it is a child, only lists tests or has at most one test selected, the program collects
// the names that pass the filter and hands them to a scheduler that starts this same executable
// once per name. Each child's stdout and stderr come back through one pipe, and a single-threaded
// loop drains the pipes, enforces the time limit and reaps the children. A child's exit status
// alone decides its outcome, and one failure makes the whole run return 1.
extern char** environ;

namespace QB_FILE_NS {

// Whether "Suite.Name" passes a GoogleTest filter ("A*:B.C-D.*").
bool filter_passes(const std::string& filter, const std::string& name) {
  // The first '-' splits the filter: "A*:B.C-D.*" gives the positive part "A*:B.C" and the
  // negative part "D.*".
  const size_t dash = filter.find('-');
  const std::string positive = dash == std::string::npos ? filter : filter.substr(0, dash);
  const std::string negative = dash == std::string::npos ? std::string() : filter.substr(dash + 1);
  auto any = [&name](const std::string& patterns) {
    size_t at = 0;
    while (at <= patterns.size()) {
      const size_t end = patterns.find(':', at);
      const std::string p = patterns.substr(at, end == std::string::npos ? std::string::npos : end - at);
      // Empty patterns are skipped, so an empty negative part excludes nothing.
      if (!p.empty() && fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return false;
  };
  // A filter with no positive part, such as "-D.*", starts from every test.
  return (positive.empty() || any(positive)) && !any(negative);
}

// One running test: `out` is the read end of its pipe, and `output` gathers what it prints until
// it is reaped.
struct Child {
  std::string name;
  pid_t pid = -1;
  int out = -1;
  std::string output;
  std::chrono::steady_clock::time_point started;
  bool stopped = false;
};

// Spawns `self` for the test named in `c`; on success fills in pid, pipe and start time, on
// failure leaves no pipe open.
bool start(const char* self, Child* c) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const std::string filter = "--gtest_filter=" + c->name;
  char* argv[] = {const_cast<char*>(self), const_cast<char*>(filter.c_str()), nullptr};
  // All the strings are gathered before their pointers are taken below, since a growing vector
  // would move them.
  std::vector<std::string> env_words;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "QB_E2E_CHILD=", 13) != 0) env_words.emplace_back(*e);
  env_words.emplace_back("QB_E2E_CHILD=1");
  std::vector<char*> env;
  for (std::string& w : env_words) env.push_back(w.data());
  env.push_back(nullptr);
  const int r = posix_spawn(&c->pid, self, &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  // posix_spawn returns an error number rather than -1, so anything but 0 is a failure.
  if (r != 0) {
    close(fds[0]);
    return false;
  }
  c->out = fds[0];
  // Non-blocking, so that draining a quiet child returns at once instead of holding up the others.
  fcntl(c->out, F_SETFL, O_NONBLOCK);
  c->started = std::chrono::steady_clock::now();
  return true;
}

// Missing, non-numeric, zero or negative values count as 1; a scale of 2.5 turns the default 120
// seconds into 300.
double scale() {
  const char* s = std::getenv("QB_E2E_TIME_SCALE");
  const double v = s ? std::atof(s) : 1.0;
  return v > 0 ? v : 1.0;
}

int run_each_alone(const char* self, const std::vector<std::string>& names) {
  const char* jobs_text = std::getenv("QB_E2E_JOBS");
  const size_t jobs = jobs_text && std::atoi(jobs_text) > 0 ? size_t(std::atoi(jobs_text)) : 2;
  const char* limit_text = std::getenv("QB_E2E_TEST_SECONDS");
  const double limit = (limit_text && std::atof(limit_text) > 0 ? std::atof(limit_text) : 120) * scale();
  std::printf("[==========] %zu end-to-end tests, each in a process of its own (%zu at a time)\n", names.size(), jobs);
  std::fflush(stdout);
  std::vector<std::string> failed;
  std::vector<Child> running;
  size_t next = 0;
  while (next < names.size() || !running.empty()) {
    while (next < names.size() && running.size() < jobs) {
      Child c;
      c.name = names[next++];
      // A test that cannot be started counts as failed and takes no slot.
      if (!start(self, &c)) {
        std::printf("[  FAILED  ] %s (could not start)\n", c.name.c_str());
        failed.push_back(c.name);
        continue;
      }
      running.push_back(std::move(c));
    }
    std::vector<pollfd> fds;
    for (const Child& c : running) fds.push_back({c.out, POLLIN, 0});
    // The 100 ms timeout lets time limits and exits be checked even when no child prints.
    poll(fds.data(), fds.size(), 100);
    for (size_t i = 0; i < running.size();) {
      Child& c = running[i];
      char buffer[4096];
      ssize_t n;
      while ((n = read(c.out, buffer, sizeof buffer)) > 0) c.output.append(buffer, size_t(n));
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - c.started).count();
      if (!c.stopped && seconds > limit) {
        kill(c.pid, SIGKILL);
        // Keeps the kill from being repeated and later selects the "too long" message; the child
        // is still reaped by waitpid below.
        c.stopped = true;
      }
      int status = 0;
      // Returns 0 while the child runs. Once it has ended, the pipe is read again for what was
      // written after the first read.
      if (waitpid(c.pid, &status, WNOHANG) != c.pid) {
        ++i;
        continue;
      }
      while ((n = read(c.out, buffer, sizeof buffer)) > 0) c.output.append(buffer, size_t(n));
      close(c.out);
      const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (ok) {
        std::printf("[       OK ] %s (%.1f s)\n", c.name.c_str(), seconds);
      } else {
        std::printf("[  FAILED  ] %s (%.1f s, %s)\n%s\n", c.name.c_str(), seconds,
                    c.stopped              ? "stopped: too long"
                    : WIFSIGNALED(status) ? strsignal(WTERMSIG(status))
                                          : ("exit status " + std::to_string(WEXITSTATUS(status))).c_str(),
                    c.output.c_str());
        failed.push_back(c.name);
      }
      std::fflush(stdout);
      // `i` stays put, because the next child moves into this position.
      running.erase(running.begin() + long(i));
    }
  }
  std::printf("[==========] %zu tests, %zu failed\n", names.size(), failed.size());
  for (const std::string& f : failed) std::printf("[  FAILED  ] %s\n", f.c_str());
  return failed.empty() ? 0 : 1;
}

}  // namespace QB_FILE_NS

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A child must stop here and run its test itself, or it could start children in turn.
  if (std::getenv("QB_E2E_CHILD") || GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  const std::string filter = GTEST_FLAG_GET(filter);
  std::vector<std::string> names;
  const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit->total_test_suite_count(); ++i) {
    const ::testing::TestSuite* suite = unit->GetTestSuite(i);
    for (int j = 0; j < suite->total_test_count(); ++j) {
      const std::string name = std::string(suite->name()) + "." + suite->GetTestInfo(j)->name();
      // Disabled suites start with "DISABLED_" and disabled tests have it after the dot.
      if (name.rfind("DISABLED_", 0) == 0 || name.find(".DISABLED_") != std::string::npos) continue;
      if (QB_FILE_NS::filter_passes(filter, name)) names.push_back(name);
    }
  }
  if (names.size() <= 1) return RUN_ALL_TESTS();
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return RUN_ALL_TESTS();
  // readlink adds no terminator; the size passed to it left room for this one.
  self[n] = '\0';
  return QB_FILE_NS::run_each_alone(self, names);
}
