// Each side of a comparison runs in a process of its own, so that its peak
// resident memory (getrusage's ru_maxrss, from wait4) is its own and not
// the other side's: ours in a forked child of the benchmark, the peer as
// the command it is (the sqlite3 shell, Python).  The wall time is taken
// around the whole child, the processor time and peak memory come from the
// child's own usage.
//
// A forked child starts with the benchmark's pages resident, so its peak
// includes what the benchmark held when it forked: keep the parent small
// (make the data files before, open nothing big) and the figure is the
// child's.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

struct RunStats {
  double wall = 0;    // seconds
  double cpu = 0;     // seconds, user + system
  long peak_kb = 0;   // peak resident set, KiB
  bool ok = false;    // the child exited with status 0
  std::string out;    // what the child wrote to its report pipe
};

namespace run_stats_detail {

inline double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

inline void finish(pid_t pid, int read_fd, double t0, RunStats* s) {
  if (read_fd >= 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(read_fd, buffer, sizeof buffer);
      if (n <= 0) break;
      s->out.append(buffer, static_cast<size_t>(n));
    }
    ::close(read_fd);
  }
  int status = 0;
  rusage u{};
  if (::wait4(pid, &status, 0, &u) != pid) return;
  s->wall = now() - t0;
  s->cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  s->peak_kb = u.ru_maxrss;
  s->ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace run_stats_detail

// Runs fn(report) in a forked child; fn returns the child's exit status and
// may write a line of results to `report`, which comes back in `out`.
template <class Fn>
RunStats run_child(Fn fn) {
  RunStats s;
  std::fflush(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return s;
  const double t0 = run_stats_detail::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return s;
  }
  if (pid == 0) {
    ::close(fds[0]);
    FILE* report = ::fdopen(fds[1], "w");
    const int status = fn(report);
    std::fclose(report);
    std::fflush(nullptr);
    ::_exit(status);
  }
  ::close(fds[1]);
  run_stats_detail::finish(pid, fds[0], t0, &s);
  return s;
}

// Runs a shell command; its standard output comes back in `out`.
inline RunStats run_command(const std::string& command) {
  return run_child([&](FILE* report) {
    ::dup2(::fileno(report), 1);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
}

// One line of a comparison (a peer without processor time, one that
// times itself, shows "-" for it): time, processor time and peak memory of both
// sides, and ours / peer of each.
inline void print_compared(const char* what, const RunStats& ours, const char* peer_name, const RunStats& peer) {
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  char cpu[16] = "   -";
  if (peer.cpu > 0) std::snprintf(cpu, sizeof cpu, "%5.2f", ratio(ours.cpu, peer.cpu));
  std::printf("%-30s ours %7.3f s %6.1f MB | %-20s %7.3f s %6.1f MB | time %5.2f  cpu %s  mem %5.2f%s\n", what,
              ours.wall, ours.peak_kb / 1024.0, peer_name, peer.wall, peer.peak_kb / 1024.0,
              ratio(ours.wall, peer.wall), cpu,
              ratio(static_cast<double>(ours.peak_kb), static_cast<double>(peer.peak_kb)),
              ours.ok && peer.ok ? "" : "  (a side failed)");
}

// The durability setting both sides of a benchmark run with ("--sync
// fast|safe"): safe syncs the journal and the file at each commit (ours'
// safe setting; sqlite3 synchronous=FULL with its rollback journal on
// disc), fast syncs nothing until the file closes and keeps the journal in
// memory (ours' fast setting; sqlite3 synchronous=OFF, journal_mode=MEMORY).
struct BenchSync {
  bool fast = false;
  const char* name() const { return fast ? "fast" : "safe"; }
  // The sqlite3 shell's words that set it, with a cache of `cache_mb` MiB.
  // `cache_option`: BenchCache::sqlite_shell_option() (empty as shipped).
  std::string sqlite_shell(const std::string& cache_option) const {
    return std::string("sqlite3 -cmd 'PRAGMA synchronous=") + (fast ? "OFF' -cmd 'PRAGMA journal_mode=MEMORY'" : "FULL'") +
           cache_option + " ";
  }
  const char* describe() const {
    return fast ? "fast on both sides: ours' fast setting (journal in memory, no sync until the file closes); sqlite3 "
                  "synchronous=OFF, journal_mode=MEMORY"
                : "safe on both sides: ours' safe setting (journal and file synced at commit); sqlite3 "
                  "synchronous=FULL, journal_mode=DELETE";
  }
};
