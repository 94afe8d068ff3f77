// Processor time of this process and of the children it has waited for,
// in seconds: on a machine shared with other work the wall-clock time of
// a run says more about the load than about the code, so the benchmarks
// print both.
#pragma once

#include <sys/resource.h>

inline double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
inline double cpu_self() { return cpu_seconds(RUSAGE_SELF); }
inline double cpu_children() { return cpu_seconds(RUSAGE_CHILDREN); }

// Processor time spent between its making and `stop`, ours or the
// children's.
struct CpuSpan {
  explicit CpuSpan(bool children) : children_(children), start_(children ? cpu_children() : cpu_self()) {}
  double stop() const { return (children_ ? cpu_children() : cpu_self()) - start_; }

 private:
  bool children_;
  double start_;
};
