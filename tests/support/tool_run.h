// Runs a command line of a developer tool and keeps its exit status and
// standard output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct ToolRun {
  int status;  // the exit status, or -1 when the tool did not exit normally
  std::string out;
};

inline ToolRun run_tool(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  ToolRun r{-1, ""};
  if (!p) return r;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}
