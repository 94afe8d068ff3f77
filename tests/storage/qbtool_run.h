// Runs the inspection tool as a program and collects what it prints.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct ToolRun {
  int status;
  std::string out;
};

inline ToolRun qbtool(const std::string& args) {
  std::string command = std::string(QB_QBTOOL) + " " + args + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  ToolRun r{-1, ""};
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}
