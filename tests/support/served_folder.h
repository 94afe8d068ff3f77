// A folder served on loopback by a station of the test process, and the
// client station that opens its databases by their "//host/share/file"
// names: both stations' coroutines run on the test thread's turn, one at a
// time, as the program's do.  start() serves the folder as "share";
// stop() waits until the client's files are closed on the server, then
// stops both stations.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "desktop/core/coroutine.h"
#include "host/services/network.h"
#include "net/client/served_files.h"
#include "net/server/server.h"
#include "net/client/server_names.h"
#include "net/transport/station_address.h"
#include "storage/files/open_files.h"
#include "net/transport/transport.h"
#include "storage/files/blockfile.h"

class ServedFolder {
 public:
  // Gives the server's coroutines a turn, as a waiting client does.
  static void let_server_run() {
    const int levels = coroutine_wait_begin();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    coroutine_wait_end(levels);
  }
  static TransportConfig loopback() {
    TransportConfig c;
    c.bind_host = host_address(127, 0, 0, 1);
    c.listen_port = 0;
    return c;
  }

  void start(const std::string& folder) {
    coroutine_init();
    net_set_served_shares({{"share", folder}});
    server_install(server_);
    ASSERT_FALSE(server_.start());
    ASSERT_FALSE(client_.start());
    served_files_install(&client_);
    StationAddress to{kAcceptedStationId, server_.listen_port(), host_address(127, 0, 0, 1), 0, 0, 0, 0};
    station_ = std::to_string(server_register_station(to));
    started_ = true;
  }
  void stop() {
    if (!started_) return;
    started_ = false;
    for (int i = 0; i < 200 && blockfile_list(); ++i) let_server_run();
    EXPECT_EQ(blockfile_list(), nullptr) << "a file was left open";
    served_files_uninstall();
    client_.stop();
    server_.stop();
    net_set_served_shares({});
  }
  Transport& server() { return server_; }
  // The name the client opens a file of the served folder by.
  std::string name(const char* leaf) const { return "\x02" + station_ + "://127.0.0.1/share/" + leaf; }

 private:
  Transport server_{loopback()};
  Transport client_{loopback()};
  std::string station_;
  bool started_ = false;
};
