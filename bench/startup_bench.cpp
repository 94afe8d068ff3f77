// What one call of the command-line tool costs before it does any work:
// `qbtool sql FILE "SELECT 1 FROM t"` against `sqlite3 FILE "SELECT 1 FROM t"`
// on a table of two rows, so that nearly all of each call is starting the
// program, opening the file and ending.  A script that calls the tool once
// per record pays this every time.
//
//   startup_bench [--rounds N]
//
// Each call runs as a process of its own (fork and exec, no shell); the
// figures are the best of the rounds: processor time (user + system) and
// peak resident memory as wait4 reports them, as `/usr/bin/time -f "%U %S
// %M"` would.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run_stats.h"

namespace {

// Runs the program with its arguments, its output thrown away.
RunStats run_program(const std::vector<std::string>& args) {
  return run_child([&](FILE*) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (FILE* null = std::fopen("/dev/null", "w")) ::dup2(::fileno(null), 1);
    ::execvp(argv[0], argv.data());
    return 127;
  });
}

// The best of `rounds` calls: the least processor time and the least peak
// (each the figure a call can reach on an unloaded machine).
RunStats best_of(const std::vector<std::string>& args, int rounds) {
  RunStats best;
  for (int i = 0; i < rounds; ++i) {
    const RunStats s = run_program(args);
    if (i == 0) {
      best = s;
      continue;
    }
    best.wall = std::min(best.wall, s.wall);
    best.cpu = std::min(best.cpu, s.cpu);
    best.peak_kb = std::min(best.peak_kb, s.peak_kb);
    best.ok = best.ok && s.ok;
  }
  return best;
}

bool make_files(const std::string& dir, std::string* ours, std::string* theirs) {
  const std::string csv = dir + "/t.csv";
  FILE* f = std::fopen(csv.c_str(), "w");
  if (!f) return false;
  std::fputs("a,b\n1,one\n2,two\n", f);
  std::fclose(f);
  *ours = dir + "/t.qb1";
  *theirs = dir + "/t.sqlite";
  // The table is called after the file it came from: "t" on both sides.
  return run_program({QB_QBTOOL, "import", csv, *ours}).ok &&
         run_program({"sqlite3", *theirs, "CREATE TABLE t (a INTEGER, b TEXT); INSERT INTO t VALUES (1, 'one'), "
                                          "(2, 'two');"})
             .ok;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: startup_bench [--rounds N]\n");
      return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
    }
  }
  char dir_template[] = "/tmp/qb_startup_bench.XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (!dir) {
    std::perror("startup_bench: mkdtemp");
    return 1;
  }
  std::string ours, theirs;
  if (!make_files(dir, &ours, &theirs)) {
    std::fprintf(stderr, "startup_bench: could not make the files in %s (is sqlite3 installed?)\n", dir);
    return 1;
  }
  const RunStats q = best_of({QB_QBTOOL, "sql", ours, "SELECT 1 FROM t"}, rounds);
  const RunStats s = best_of({"sqlite3", theirs, "SELECT 1 FROM t"}, rounds);
  std::printf("qbtool sql and sqlite3 each run as a program, best of %d calls: processor time (user + system) and "
              "peak resident memory of the call\n",
              rounds);
  print_compared("start-up: SELECT 1 FROM t", q, "sqlite3", s);
  std::printf("processor time: qbtool %.2f ms, sqlite3 %.2f ms; peak memory: qbtool %ld KiB, sqlite3 %ld KiB\n",
              q.cpu * 1000, s.cpu * 1000, q.peak_kb, s.peak_kb);
  std::remove((std::string(dir) + "/t.csv").c_str());
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
  ::rmdir(dir);
  return q.ok && s.ok ? 0 : 1;
}
