// A server outlives its clients: connect requests forged in any number
// (no password is needed to send one) hold nothing for long, a station
// that replaces its connection leaves no socket behind, a full server
// says so at once, and afterwards the server answers as before with the
// descriptors and threads it started with.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/base/bytes.h"
#include "host/services/network.h"
#include "net/client/client_stubs.h"
#include "net/transport/datagram.h"
#include "net/server/event_log.h"
#include "net/transport/request_link.h"
#include "net/server/server.h"
#include "net/transport/transport.h"
#include "sql/plan_fixture.h"
#include "storage/files/open_files.h"
#include "support/test_dir.h"
#include "support/wait_deadline.h"

namespace QB_FILE_NS {

const HostAddress kLoopback = host_address(127, 0, 0, 1);

size_t entries_of(const char* folder) {
  size_t n = 0;
  if (DIR* d = ::opendir(folder)) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}
size_t descriptors() { return entries_of("/proc/self/fd"); }
size_t threads() { return entries_of("/proc/self/task"); }

// Sends connect requests as a forger would: from one socket of its own,
// each naming a listening port and an instance stamp of its choice.
class Forger {
 public:
  explicit Forger(PortWord server_port) : server_port_(server_port) {
    EXPECT_FALSE(Socket_Create(&socket_, kSocketDatagram));
    EXPECT_FALSE(bindtoany(socket_, &port_, kLoopback));
    EXPECT_FALSE(Socket_SetNonBlocking(socket_, true));
  }
  ~Forger() { Socket_Close(&socket_).ignore(); }
  // `malformed`: a size no station takes.
  void connect(uint32_t listen_port, uint32_t stamp, bool malformed = false) {
    ConnectRequest request;
    request.level = kProtocolLevel;
    request.connection_word = connection_word(0, port_);
    request.datagram_size = malformed ? 10 : kConnectMarkRequest;
    request.data_size = kConnectKeyRequest;
    request.stamp = stamp;
    request.has_port = true;
    request.listen_port = listen_port;
    uint8_t bytes[24 + kTrailerSize];
    connect_request_write(request, bytes);
    datagram_seal(bytes, 24, kTypeConnect, ++sequence_ ? sequence_ : ++sequence_);
    Socket_SendTo(socket_, bytes, sizeof bytes, kLoopback, server_port_).ignore();
    // What the server sends back is read and dropped, as a forger would.
    uint8_t drop[1500];
    size_t length = 1;
    for (HostAddress from = 0; length > 0;)
      if (Socket_RecvFromEx(socket_, drop, sizeof drop, &from, &length, false)) break;
  }

 private:
  PortWord server_port_;
  SocketHandle socket_ = 0;
  PortWord port_ = 0;
  uint16_t sequence_ = 0;
};

class ConnectFlood : public ::testing::Test {
 protected:
  ConnectFlood() : dir_("connect_flood") {
    ::mkdir(dir_.path("share").c_str(), 0777);
    DatabaseHandle* h = shop::make_shop(dir_.path("share/shop.qb1"));
    EXPECT_NE(h, nullptr);
    if (h) { EXPECT_FALSE(dbfile_close(h, Err())); }
    net_set_served_shares({{"share", dir_.path("share")}});
  }
  ~ConnectFlood() override { net_set_served_shares({}); }

  static TransportConfig loopback() {
    TransportConfig c;
    c.bind_host = kLoopback;
    c.listen_port = 0;
    return c;
  }

  // A station of its own connects, opens the shop and closes it: the
  // first error.
  static Err visit(Transport& server) {
    Transport client(loopback());
    QB_TRY(client.start());
    const StationAddress to{kAcceptedStationId, server.listen_port(), kLoopback, 0, 0, 0, 0};
    ServerLink* link = nullptr;
    RemoteFile file;
    const char* name = "//127.0.0.1/share/shop.qb1";
    Err e = rpc_connect(client, to, "127.0.0.1", &link);
    if (!e) e = remote_open(link, name, name, -1, &file);
    if (file.link) {
      Err closed = remote_close(file);
      if (!e) e = closed;
    }
    client.stop();
    return e;
  }

  // Waits until the server holds no station.
  static void settle(Transport& server) {
    for (WaitDeadline d(20000); d.running() && (server.connection_count() > 0 || server_active_count() > 0);)
      rpc_poll_wimp();
    EXPECT_EQ(server.connection_count(), 0u);
    EXPECT_EQ(server_active_count(), 0);
  }

  TestDir dir_;
};

TEST_F(ConnectFlood, AFullServerSaysSoAtOnceAndServesAgainOnceStationsGo) {
  TransportConfig config = loopback();
  config.max_stations = 3;
  Transport server(config);
  server_install(server);
  ASSERT_FALSE(server.start());
  {
    Forger forger(server.listen_port());
    for (uint32_t i = 0; i < 3; ++i) forger.connect(40000 + i, 7);
    for (WaitDeadline d; d.running() && server.connection_count() < 3;) rpc_poll_wimp();
    ASSERT_EQ(server.connection_count(), 3u);
    // The fourth is told, in the system's words, without waiting out the
    // reply's time-out (which would end in "No reply from station").
    Err e = visit(server);
    ASSERT_TRUE(e.is_error());
    EXPECT_STREQ(e.token(), "NetFull");
    EXPECT_EQ(std::string(e.text()), "Sorry, station 127.0.0.1 is serving as many stations as it can; try again later");
  }
  // Stations that never take their connect's reply are let go.
  settle(server);
  EXPECT_FALSE(visit(server));
  server.stop();
}

// A station that stops says so, and its server lets it go at once (its
// socket and thread with it), long before the quiet time; another station
// of the same host keeps its link.
TEST_F(ConnectFlood, AStationThatStopsIsLetGoAtOnceAndOnlyIt) {
  TransportConfig config = loopback();
  config.quiet_link_ms = 600000;  // nothing is let go for being quiet
  Transport server(config);
  server_install(server);
  ASSERT_FALSE(server.start());
  const size_t fds = descriptors(), tasks = threads();
  const StationAddress to{kAcceptedStationId, server.listen_port(), kLoopback, 0, 0, 0, 0};
  const char* name = "//127.0.0.1/share/shop.qb1";
  // The stations live in this process too: each is gone before the
  // descriptors and threads are counted again.
  auto staying = std::make_unique<Transport>(loopback());
  ASSERT_FALSE(staying->start());
  ServerLink* kept = nullptr;
  ASSERT_FALSE(rpc_connect(*staying, to, "127.0.0.1", &kept));
  RemoteFile file;
  ASSERT_FALSE(remote_open(kept, name, name, -1, &file));
  for (int i = 0; i < 3; ++i) {
    Transport leaving(loopback());
    ASSERT_FALSE(leaving.start());
    ServerLink* link = nullptr;
    ASSERT_FALSE(rpc_connect(leaving, to, "127.0.0.1", &link));
    ASSERT_EQ(server.connection_count(), 2u);
    leaving.stop();
    for (WaitDeadline d; d.running() && server.connection_count() > 1;) rpc_poll_wimp();
    EXPECT_EQ(server.connection_count(), 1u) << i;
  }
  // The staying station still reads through its link.
  RemoteFile again;
  EXPECT_FALSE(remote_open(kept, name, name, -1, &again));
  EXPECT_FALSE(remote_close(again));
  EXPECT_FALSE(remote_close(file));
  staying->stop();
  staying.reset();
  settle(server);
  for (WaitDeadline d; d.running() && (descriptors() > fds || threads() > tasks);) rpc_poll_wimp();
  // Fewer is fine: a thread that had signalled its end may still have
  // been leaving when the first count was taken.
  EXPECT_LE(descriptors(), fds);
  EXPECT_LE(threads(), tasks);
  server.stop();
}

// Forged connects, some from new stations and some replacing the same
// station again and again (a new instance stamp each time).  QB_CONNECT_FLOOD
// sets how many (a soak run: a million); the test's own count keeps it fast.
TEST_F(ConnectFlood, TheServerAnswersAfterAFloodOfForgedConnectsAndHoldsNothingOfIt) {
  const char* asked = std::getenv("QB_CONNECT_FLOOD");
  const uint32_t count = asked ? static_cast<uint32_t>(std::strtoul(asked, nullptr, 10)) : 3000;
  Transport server(loopback());
  server_install(server);
  ASSERT_FALSE(server.start());
  ASSERT_FALSE(visit(server));
  settle(server);
  const size_t fds = descriptors(), tasks = threads();
  // The event log hears of the flood, not of every datagram of it.
  std::atomic<size_t> logged{0};
  event_log_set_sink([&](int, const std::string&) { ++logged; });
  {
    Forger forger(server.listen_port());
    for (uint32_t i = 0; i < count; ++i) {
      if (i % 4 == 0) forger.connect(50000, 1000 + i);  // the same station, replaced
      else if (i % 4 == 1) forger.connect(1000 + i % 60000, 5, true);  // no connect at all
      else forger.connect(1000 + i % 60000, 5);         // new stations
      if (i % 256 == 0) rpc_poll_wimp();
    }
    // Never more than one host's share of the stations.
    EXPECT_LE(server.connection_count(), kMaxStationsPerHost);
  }
  // Everything the flood made goes, and a station is served again.
  settle(server);
  event_log_set_sink({});
  EXPECT_LT(logged.load(), 20u);
  for (WaitDeadline d; d.running() && (descriptors() > fds || threads() > tasks);) rpc_poll_wimp();
  // Fewer is fine: a thread that had signalled its end may still have
  // been leaving when the first count was taken.
  EXPECT_LE(descriptors(), fds);
  EXPECT_LE(threads(), tasks);
  EXPECT_FALSE(visit(server));
  server.stop();
}

}  // namespace QB_FILE_NS
