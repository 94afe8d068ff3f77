// Socket wrappers, the fault plan and the event log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/server/event_log.h"
#include "net/transport/path_markers.h"
#include "net/transport/socket_faults.h"
#include "net/transport/sockets.h"

namespace QB_FILE_NS {

// Runs the socket wrappers over real loopback sockets, then the fault plan, the event log and the
// parent-folder path markers. An Err reads as true when a call failed, so EXPECT_FALSE around a
// call means that it worked. The fault plan and the log sink are not tied to one socket or test,
// so a test that sets one takes it away again before it ends.
const HostAddress kLoopback = host_address(127, 0, 0, 1);

// Port 0 lets the system choose, and bindtoany writes the chosen port back. The checks are EXPECT
// because ASSERT returns from the function, which gtest does not allow in a constructor.
struct BoundSocket {
  SocketHandle s = 0;
  PortWord port = 0;
  BoundSocket() {
    EXPECT_FALSE(Socket_Create(&s, kSocketDatagram));
    EXPECT_FALSE(bindtoany(s, &port, kLoopback));
    EXPECT_FALSE(Socket_SetNonBlocking(s, true));
  }
  ~BoundSocket() { Socket_Close(&s).ignore(); }
};

// 574 is 0x023E; with its bytes swapped it is 0x3E02, or 15874. getsockname then confirms the same
// swap on a live socket.
TEST(PortWords, GoOnTheWireByteSwapped) {
  EXPECT_EQ(port_word_to_udp(574), 15874);
  EXPECT_EQ(port_word_from_udp(15874), 574);
  BoundSocket b;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(b.s, reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_EQ(port_word_to_udp(b.port), ntohs(address.sin_port));
  char dotted[16];
  Socket_DottedAddress(kLoopback, dotted);
  EXPECT_STREQ(dotted, "127.0.0.1");
}

// Zero stands for no socket. Socket_Close takes the address of the handle so that it can write 0
// back, and a second close then finds nothing to do.
TEST(Sockets, HandlesAreNeverZeroAndCloseClearsTheWord) {
  BoundSocket b;
  EXPECT_GE(b.s, 3);
  SocketHandle copy = 0;
  ASSERT_FALSE(Socket_Create(&copy, kSocketDatagram));
  ASSERT_FALSE(Socket_Close(&copy));
  EXPECT_EQ(copy, 0);
  ASSERT_FALSE(Socket_Close(&copy));  // a closed word is left alone
}

TEST(Sockets, NothingQueuedIsNoDataAndLargeDatagramsAreSeen) {
  BoundSocket from, to;
  uint8_t buffer[16];
  size_t length = 99;
  HostAddress sender = 0;
  ASSERT_FALSE(Socket_RecvFromEx(to.s, buffer, sizeof buffer, &sender, &length, false));
  EXPECT_EQ(length, 0u);

  std::vector<uint8_t> big(40, 7);
  ASSERT_FALSE(Socket_SendTo(from.s, big.data(), big.size(), kLoopback, to.port));
  bool ready = false;
  ASSERT_FALSE(Socket_Wait(to.s, 1000, &ready));
  ASSERT_TRUE(ready);
  // Peeking leaves the datagram queued. For 40 bytes against a buffer of 16 it reports 17, one
  // more than fits, not the real size.
  ASSERT_FALSE(Socket_RecvFromEx(to.s, buffer, sizeof buffer, &sender, &length, true));
  EXPECT_EQ(length, sizeof buffer + 1);  // peeked: larger than the buffer
  EXPECT_EQ(sender, kLoopback);
  // The real read fails on the size but still takes the datagram off the queue, so the read after
  // it finds nothing.
  Err e = Socket_RecvFromEx(to.s, buffer, sizeof buffer, &sender, &length, false);
  ASSERT_TRUE(e.is_error());
  EXPECT_NE(std::string(e.text()).find("message size (buflen=16)"), std::string::npos) << e.text();
  ASSERT_FALSE(Socket_RecvFromEx(to.s, buffer, sizeof buffer, &sender, &length, false));
  EXPECT_EQ(length, 0u);  // gone
}

TEST(Sockets, FailuresNameTheCallAndTheSystemError) {
  Err e = Socket_SendTo(12345, "x", 1, kLoopback, 574);  // no such socket
  ASSERT_TRUE(e.is_error());
  EXPECT_EQ(e.number(), static_cast<uint32_t>(EBADF));
  EXPECT_NE(std::string(e.text()).find("in Socket_SendTo (Bad file descriptor)"), std::string::npos) << e.text();
  BoundSocket a;
  SocketHandle second = 0;
  ASSERT_FALSE(Socket_Create(&second, kSocketDatagram));
  e = Socket_Bind(second, a.port, kLoopback);  // taken
  Socket_Close(&second).ignore();
  ASSERT_TRUE(e.is_error());
  EXPECT_NE(std::string(e.text()).find("in bind"), std::string::npos);
  EXPECT_FALSE(net_startup());
  EXPECT_FALSE(net_startup());
}

// Counts the datagrams that reach `to` within a while.
int drain(SocketHandle s, int wait_ms) {
  // The wait is the silence that ends the count, not a total: it starts anew after each datagram.
  int count = 0;
  uint8_t buffer[64];
  for (;;) {
    bool ready = false;
    EXPECT_FALSE(Socket_Wait(s, wait_ms, &ready));
    if (!ready) return count;
    size_t length = 0;
    HostAddress sender;
    EXPECT_FALSE(Socket_RecvFromEx(s, buffer, sizeof buffer, &sender, &length, false));
    ++count;
  }
}

TEST(SocketFaults, DropDuplicateDelayAndReorderAsPlanned) {
  BoundSocket from, to;
  SocketFaultPlan plan;
  plan.drop_percent = 100;
  socket_faults_set(plan);
  // A dropped datagram still reports success to its sender, as a loss on a network would.
  for (int i = 0; i < 5; ++i) ASSERT_FALSE(Socket_SendTo(from.s, "d", 1, kLoopback, to.port));
  EXPECT_EQ(drain(to.s, 50), 0);
  EXPECT_EQ(socket_faults_counts().dropped, 5u);
  // Sends to the station's own sockets never pass through the plan.
  ASSERT_FALSE(Socket_SendLocal(from.s, "l", 1, kLoopback, to.port));
  EXPECT_EQ(drain(to.s, 50), 1);

  // Starting from an empty plan matters: the drop of 100 percent would otherwise stay in force.
  plan = {};
  plan.duplicate_percent = 100;
  socket_faults_set(plan);
  ASSERT_FALSE(Socket_SendTo(from.s, "2", 1, kLoopback, to.port));
  EXPECT_EQ(drain(to.s, 50), 2);

  plan = {};
  plan.delay_percent = 100;
  plan.delay_ms = 150;
  socket_faults_set(plan);
  ASSERT_FALSE(Socket_SendTo(from.s, "w", 1, kLoopback, to.port));
  // The first count gives up after 20 ms, well inside the delay of 150 ms; the second waits long
  // enough to get the datagram.
  EXPECT_EQ(drain(to.s, 20), 0);
  EXPECT_EQ(drain(to.s, 400), 1);

  plan = {};
  plan.reorder_percent = 50;
  plan.seed = 7;
  socket_faults_set(plan);
  for (char c = 'a'; c < 'a' + 20; ++c) ASSERT_FALSE(Socket_SendTo(from.s, &c, 1, kLoopback, to.port));
  EXPECT_EQ(drain(to.s, 200), 20);  // all arrive
  EXPECT_GT(socket_faults_counts().reordered, 0u);
  socket_faults_clear();
  EXPECT_FALSE(socket_faults_active());
}

TEST(EventLog, WritesUtf8AndBoundsFormattedTexts) {
  std::vector<std::pair<int, std::string>> seen;
  event_log_set_sink([&](int type, const std::string& text) { seen.emplace_back(type, text); });
  event_log_info("caf\xE9");
  const std::string long_text(2000, 'x');
  event_log_warning("%s and %d", long_text.c_str(), 5);
  // The sink holds a reference to seen, so it is removed before a failed ASSERT can return and
  // destroy seen.
  event_log_set_sink({});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, kEventInformation);
  EXPECT_EQ(seen[0].second, "caf\xC3\xA9");
  EXPECT_EQ(seen[1].first, kEventWarning);
  // The whole text would be 2006 characters, so it is cut at the limit.
  EXPECT_EQ(seen[1].second.size(), kEventTextLimit);
}

// The writer puts a separator before the marker and returns the end of what it wrote, 3 or 2
// characters on. The marker length leaves the separator out, hence 2 and 1.
TEST(PathMarkers, BothStyles) {
  char buffer[4] = {};
  EXPECT_EQ(path_parent_marker(buffer, true) - buffer, 3);
  EXPECT_EQ(std::string(buffer, 3), "\\..");
  EXPECT_EQ(path_parent_marker(buffer, false) - buffer, 2);
  EXPECT_EQ(std::string(buffer, 2), ".^");
  EXPECT_TRUE(path_is_parent_marker("..x", true));
  EXPECT_FALSE(path_is_parent_marker("^", true));
  EXPECT_TRUE(path_is_parent_marker("^.x", false));
  EXPECT_EQ(path_parent_marker_length(true), 2u);
  EXPECT_EQ(path_parent_marker_length(false), 1u);
}

}  // namespace
