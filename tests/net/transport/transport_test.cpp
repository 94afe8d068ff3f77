// The datagram transport between stations on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "net/transport/socket_faults.h"
#include "net/transport/transport.h"
#include "support/wait_deadline.h"

namespace QB_FILE_NS {

const HostAddress kLoopback = host_address(127, 0, 0, 1);

TransportConfig loopback(uint32_t stamp = 0) {
  TransportConfig c;
  c.bind_host = kLoopback;
  c.listen_port = 0;  // any: tests never take the well-known port
  c.instance_stamp = stamp;
  return c;
}

// Two stations, each with a link socket, addressed at each other.
struct Pair {
  Transport a{loopback()}, b{loopback()};
  StationAddress a_to_b, b_to_a;
  Pair() {
    EXPECT_FALSE(a.start());
    EXPECT_FALSE(b.start());
    uint32_t wa = 0, wb = 0;
    EXPECT_FALSE(a.open_socket(&wa));
    EXPECT_FALSE(b.open_socket(&wb));
    a_to_b = {kAcceptedStationId, b.listen_port(), kLoopback, 0, wa, wb, kProtocolLevel};
    b_to_a = {kAcceptedStationId, a.listen_port(), kLoopback, 0, wb, wa, kProtocolLevel};
  }
};

TEST(Transport, DeliversOnceAndIsAcknowledgedThroughDuplicates) {
  Pair p;
  SocketFaultPlan plan;
  plan.duplicate_percent = 100;
  socket_faults_set(plan);
  const uint8_t data[3] = {'a', 'b', 'c'};
  uint8_t buffer[64];
  size_t length = 0;
  uint8_t type = 0;
  Err received;
  std::thread reader([&] { received = p.b.receive(p.b_to_a, buffer, sizeof buffer, 1000, &length, &type); });
  Err sent = p.a.send_wait(p.a_to_b, data, 3, 8, 2000, false, kClientLink);
  reader.join();
  socket_faults_clear();
  ASSERT_FALSE(sent);
  ASSERT_FALSE(received);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(type, 8);
  EXPECT_EQ(std::memcmp(buffer, data, 3), 0);
  socket_faults_set(plan);
  // The second copy is acknowledged again, not delivered.
  Err e = p.b.receive(p.b_to_a, buffer, sizeof buffer, 200, &length, &type);
  socket_faults_clear();
  ASSERT_TRUE(e.is_error());
  EXPECT_EQ(e.number(), 165u);
  EXPECT_STREQ(e.text(), "No reply from station 127.0.0.1");
  EXPECT_GE(p.b.counts.repeats.load(), 1u);
}

TEST(Transport, ResendsEvery170msUntilTheTimeOutThenTheStationIsNotListening) {
  Pair p;
  StationAddress gone = p.a_to_b;
  p.b.stop();  // nobody acknowledges
  const uint8_t data[1] = {1};
  Err e = p.a.send_wait(gone, data, 1, 8, 680, false, kClientLink);
  ASSERT_TRUE(e.is_error());
  EXPECT_EQ(e.number(), 165u);
  EXPECT_STREQ(e.text(), "Station 127.0.0.1 not listening");
  // Waits of 170 ms: resends after the first three, the fourth ends it.
  EXPECT_EQ(p.a.counts.sent.load(), 4u);
  EXPECT_EQ(p.a.counts.resent.load(), 3u);
}

TEST(Transport, DamagedDatagramsAreNeitherAcknowledgedNorDelivered) {
  Pair p;
  SocketHandle raw = 0;
  PortWord raw_port = 0;
  ASSERT_FALSE(Socket_Create(&raw, kSocketDatagram));
  ASSERT_FALSE(bindtoany(raw, &raw_port, kLoopback));
  uint8_t bytes[8] = {1, 2, 3};
  datagram_seal(bytes, 3, 8, 77);
  bytes[6] ^= 0xFF;  // the checksum
  ASSERT_FALSE(Socket_SendTo(raw, bytes, 7, kLoopback, connection_port(p.b_to_a.own_word)));
  uint8_t buffer[64];
  size_t length;
  uint8_t type;
  Err e = p.b.receive(p.b_to_a, buffer, sizeof buffer, 150, &length, &type);
  EXPECT_EQ(e.number(), 165u);
  EXPECT_EQ(p.b.counts.damaged.load(), 1u);
  Socket_Close(&raw).ignore();
}

TEST(Transport, AClosedLinkStopsAWaitingReceive) {
  Pair p;
  StationAddress link = p.b_to_a;
  std::atomic<bool> returned{false};
  Err result;
  std::thread reader([&] {
    uint8_t buffer[64];
    size_t length;
    uint8_t type;
    result = p.b.receive(link, buffer, sizeof buffer, -1, &length, &type);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  address_close(link);
  p.b.wake(link);
  reader.join();
  EXPECT_TRUE(result.is_status());
}

TEST(Transport, NonWaitingSendIsPolledToItsAcknowledgement) {
  Pair p;
  PendingPacket* pending = nullptr;
  const uint8_t data[4] = {50, 0, 0, 0};
  ASSERT_FALSE(p.a.send_nowait(p.a_to_b, kTypeProgress, data, 4, 5000, &pending));
  uint8_t buffer[64];
  size_t length;
  uint8_t type;
  ASSERT_FALSE(p.b.receive(p.b_to_a, buffer, sizeof buffer, 1000, &length, &type));
  EXPECT_EQ(type, kTypeProgress);
  int status = kStatusWaiting;
  for (WaitDeadline d; d.running() && status == kStatusWaiting;) {
    status = p.a.pending_status(pending);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(status, kStatusAcknowledged);
  int finished = -1;
  p.a.pending_finish(pending, &finished);
  EXPECT_EQ(finished, kStatusAcknowledged);
}

// ---- Connect requests at the listening port ---------------------------------

struct Listener {
  Transport server{loopback(90)};
  std::atomic<int> started{0};
  std::vector<StationAddress> served;
  std::mutex guard;
  SocketHandle client = 0;    // stands for a client's listening and link socket
  PortWord client_port = 0;
  Listener() {
    server.set_server_starter([this](const StationAddress& a, uint32_t, uint32_t) {
      std::lock_guard<std::mutex> lock(guard);
      served.push_back(a);
      ++started;
      return Err();
    });
    EXPECT_FALSE(server.start());
    EXPECT_FALSE(Socket_Create(&client, kSocketDatagram));
    EXPECT_FALSE(bindtoany(client, &client_port, kLoopback));
    Socket_SetNonBlocking(client, true).ignore();
  }
  ~Listener() { Socket_Close(&client).ignore(); }

  // A connect request with the given stamp and datagram sequence number.
  void connect(uint32_t stamp, uint16_t sequence) {
    ConnectRequest r;
    r.level = kProtocolLevel;
    r.connection_word = connection_word(client, client_port);
    r.datagram_size = 1408;
    r.data_size = 1404;
    r.stamp = stamp;
    r.has_port = true;
    r.listen_port = client_port;
    uint8_t bytes[28];
    const size_t n = connect_request_write(r, bytes);
    const size_t length = datagram_seal(bytes, n, kTypeConnect, sequence);
    ASSERT_FALSE(Socket_SendTo(client, bytes, length, kLoopback, server.listen_port()));
  }
  // The acknowledgements that came back to the client's port.
  int acknowledgements(int wait_ms) {
    int acks = 0;
    uint8_t buffer[64];
    for (;;) {
      bool ready = false;
      EXPECT_FALSE(Socket_Wait(client, wait_ms, &ready));
      if (!ready) return acks;
      size_t length = 0;
      HostAddress from;
      EXPECT_FALSE(Socket_RecvFromEx(client, buffer, sizeof buffer, &from, &length, false));
      DatagramTrailer t;
      if (datagram_open(buffer, length, &t) && t.type == kTypeAck) ++acks;
    }
  }
};

TEST(TransportConnect, RepeatsRestartsAndReconnects) {
  Listener l;
  l.connect(1000, 5);
  EXPECT_EQ(l.acknowledgements(300), 1);  // at the port the 24-byte request names
  ASSERT_EQ(l.started.load(), 1);
  const uint32_t first_socket = l.served[0].own_word;
  EXPECT_EQ(l.served[0].peer_word, connection_word(l.client, l.client_port));
  EXPECT_EQ(l.served[0].listen_port, l.client_port);

  l.connect(1000, 5);  // the same request again: acknowledged, nothing more
  EXPECT_EQ(l.acknowledgements(200), 1);
  EXPECT_EQ(l.started.load(), 1);

  l.connect(1000, 6);  // same process, new request: a reconnect on the same socket
  EXPECT_EQ(l.acknowledgements(200), 1);
  EXPECT_EQ(l.started.load(), 1);

  l.connect(2000, 7);  // a restarted client: a fresh socket and a new server
  EXPECT_EQ(l.acknowledgements(200), 1);
  ASSERT_EQ(l.started.load(), 2);
  EXPECT_NE(l.served[1].own_word, first_socket);
}

TEST(TransportConnect, BadSizesAreRefused) {
  Listener l;
  ConnectRequest r;
  r.level = kProtocolLevel;
  r.datagram_size = 8;  // would leave no room for a packet
  r.data_size = 1404;
  r.stamp = 1;
  r.has_port = true;
  r.listen_port = l.client_port;
  uint8_t bytes[28];
  const size_t length = datagram_seal(bytes, connect_request_write(r, bytes), kTypeConnect, 9);
  ASSERT_FALSE(Socket_SendTo(l.client, bytes, length, kLoopback, l.server.listen_port()));
  l.acknowledgements(200);
  EXPECT_EQ(l.started.load(), 0);
}

TEST(TransportListener, ShortQuitAndQueryNoticesAreIgnored) {
  Listener l;
  uint8_t bytes[8];
  for (uint8_t type : {kTypeStationQuits, kTypeStationQuery}) {
    const size_t length = datagram_seal(bytes, 2, type, 0);
    ASSERT_FALSE(Socket_SendTo(l.client, bytes, length, kLoopback, l.server.listen_port()));
  }
  EXPECT_EQ(l.acknowledgements(150), 0);
  EXPECT_TRUE(l.server.running());
}

}  // namespace

namespace QB_FILE_NS {

// A raw socket on loopback that sends one datagram with a trailer.
void send_control(PortWord to, uint8_t type, uint16_t sequence) {
  SocketHandle s = 0;
  PortWord port = 0;
  ASSERT_FALSE(Socket_Create(&s, kSocketDatagram));
  ASSERT_FALSE(bindtoany(s, &port, kLoopback));
  uint8_t bytes[4];
  datagram_seal(bytes, 0, type, sequence);
  ASSERT_FALSE(Socket_SendTo(s, bytes, 4, kLoopback, to));
  Socket_Close(&s).ignore();
}

TEST(Transport, SlowDownStretchesResendsToSixIntervals) {
  Pair p;
  StationAddress gone = p.a_to_b;
  p.b.stop();
  p.a.set_next_sequence(1000);
  std::thread slow([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    send_control(p.a.listen_port(), kTypeSlowDown, 1000);
  });
  const uint8_t data[1] = {1};
  Err e = p.a.send_wait(gone, data, 1, 8, 1200, false, kClientLink);
  slow.join();
  EXPECT_EQ(e.number(), 165u);
  // 170 ms, then 1020 ms waits: two resends where seven would have gone.
  EXPECT_EQ(p.a.counts.resent.load(), 2u);
}

}  // namespace

namespace QB_FILE_NS {

std::atomic<int> g_wait_turns{0};

// A receive on the thread that set the wait turn takes turns once it has
// waited a while (the desktop redraws and sees Escape while a slow call
// waits); a datagram that comes meanwhile is still delivered, and another
// thread's receive takes none.
TEST(Transport, ASlowWaitOnTheDesktopsThreadTakesTurnsAndStillGetsItsDatagram) {
  Pair p;
  g_wait_turns = 0;
  transport_set_wait_turn([] { ++g_wait_turns; }, 10);
  uint8_t buffer[64];
  size_t length = 0;
  uint8_t type = 0;
  Err quiet = p.b.receive(p.b_to_a, buffer, sizeof buffer, 600, &length, &type);
  EXPECT_TRUE(quiet.is_error()) << "no datagram came";
  const int turns = g_wait_turns.load();
  EXPECT_GE(turns, 1);
  // A datagram sent while the receive is taking turns.
  const uint8_t data[2] = {'o', 'k'};
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    p.a.send_wait(p.a_to_b, data, 2, 8, 2000, false, kClientLink).ignore();
  });
  Err got = p.b.receive(p.b_to_a, buffer, sizeof buffer, 5000, &length, &type);
  sender.join();
  EXPECT_FALSE(got);
  EXPECT_EQ(length, 2u);
  EXPECT_GT(g_wait_turns.load(), turns);
  // Another thread waits whole.
  const int before = g_wait_turns.load();
  std::thread other([&] { p.b.receive(p.b_to_a, buffer, sizeof buffer, 400, &length, &type).ignore(); });
  other.join();
  EXPECT_EQ(g_wait_turns.load(), before);
  transport_set_wait_turn(nullptr, 10);
}

}  // namespace QB_FILE_NS
