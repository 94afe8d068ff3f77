// `qbtool serve` as a process of its own, for tests of stations that reach
// it over loopback: a free port, the server started with a profile folder
// of its own, and its output read back.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/wait_deadline.h"

extern char** environ;

namespace serve_process {

// A UDP port of loopback that nothing holds now (-1: none found).
inline int free_udp_port() {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  const bool bound = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0;
  if (s >= 0) ::close(s);
  return bound ? ntohs(a.sin_port) : -1;
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts `qbtool serve` (the tool at `qbtool`) with XDG_CONFIG_HOME set to
// `config_home`, its output and errors in `out`, and waits until it says it
// is serving (or 15 s pass).  The process id, or -1 when it could not start.
inline pid_t start_serve(const char* qbtool, const std::string& config_home, const std::string& out) {
  const std::string env = "XDG_CONFIG_HOME=" + config_home;
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) envp.push_back(*e);
  envp.push_back(const_cast<char*>(env.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const char* argv[] = {qbtool, "serve", nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, qbtool, &actions, nullptr, const_cast<char**>(argv), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  for (WaitDeadline d; pid > 0 && d.running() && read_text(out).find("Serving '") == std::string::npos;)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return pid;
}

}  // namespace serve_process
