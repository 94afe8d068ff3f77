// The record-set tests fail at their end when a run's rows were worked out
// whole into memory (memory_runs_probe.cpp).  While one of these is alive
// with `allow`, such runs are the test's own business: a plan the steps
// do not serve yet, said so where the test makes it.
#pragma once

class MemoryRunsAllowed {
 public:
  explicit MemoryRunsAllowed(bool allow);
  ~MemoryRunsAllowed();
  MemoryRunsAllowed(const MemoryRunsAllowed&) = delete;
  MemoryRunsAllowed& operator=(const MemoryRunsAllowed&) = delete;

 private:
  bool allow_;
};
