// Runs one test of this program again inside a network namespace of its
// own whose loopback netem makes bad (delays, losses, copies, reordering).
// Hosts that allow no namespaces or have no netem skip, saying so; inside,
// QB_NETEM_INSIDE is set so that the test leaves the faults to the kernel.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace netem_run {

inline bool inside() { return std::getenv("QB_NETEM_INSIDE") != nullptr; }

// `shaping`: the netem options; `filter`: the test to run inside.
inline void run_inside_netem(const std::string& shaping, const std::string& filter) {
  if (inside()) GTEST_SKIP() << "already inside the namespace";
  const char* probe =
      "unshare -rn sh -c 'ip link set lo up && tc qdisc add dev lo root netem loss 1%' >/dev/null 2>&1";
  if (std::system(probe) != 0)
    GTEST_SKIP() << "this host allows no network namespace shaped by netem (unshare -rn, tc qdisc netem)";
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  const std::string command = "unshare -rn sh -c 'ip link set lo up && tc qdisc add dev lo root netem " + shaping +
                              " && QB_NETEM_INSIDE=1 exec \"" + std::string(self) + "\" --gtest_filter=" + filter +
                              "' >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace netem_run
