// Fresh stations connecting to a real server while one side of the network
// loses, repeats or reorders its datagrams: every datagram of the connect
// and of the first requests is sent again until its answer comes, so each
// station connects, opens the served file and reads a record.  Each station
// is a transport of its own with an instance stamp of its own, as a new run
// of the tool is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "catalogue/database/database_catalogue.h"
#include "host/services/network.h"
#include "net/client/client_stubs.h"
#include "net/transport/request_link.h"
#include "net/server/server.h"
#include "net/transport/socket_faults.h"
#include "sql/plan_fixture.h"
#include "storage/files/open_files.h"
#include "storage/cursors/store_cursor.h"
#include "support/test_dir.h"
#include "support/wait_deadline.h"

namespace QB_FILE_NS {

const HostAddress kServerHost = host_address(127, 0, 0, 1);
const HostAddress kStationHost = host_address(127, 0, 0, 2);

TransportConfig bound_to(HostAddress host) {
  TransportConfig c;
  c.bind_host = host;
  c.listen_port = 0;
  return c;
}

// What one run of the tool does: connect, open the file, read its first
// customer, close.  The first error.
Err read_first_customer(Transport& station, PortWord server_port, int32_t table) {
  const StationAddress to{kAcceptedStationId, server_port, kServerHost, 0, 0, 0, 0};
  ServerLink* link = nullptr;
  QB_TRY(rpc_connect(station, to, "127.0.0.1", &link));
  const char* name = "//127.0.0.1/share/shop.qb1";
  RemoteFile file;
  QB_TRY(remote_open(link, name, name, -1, &file));
  RemoteCursor cursor;
  Err e = remote_cursor_open(file, table, kLockNone, &cursor);
  RemoteRecord row;
  if (!e) e = remote_cursor_read(cursor, kMoveFirst, &row);
  if (!e && row.image.empty()) e = Err::block(99, "no record read");
  if (cursor.link) {
    Err freed = remote_cursor_free(&cursor);
    if (!e) e = freed;
  }
  Err closed = remote_close(file);
  return e ? e : closed;
}

struct Fault {
  const char* name;
  HostAddress side;  // whose datagrams meet the plan
  int drop, duplicate, reorder, delay;
  int local_drop;  // datagrams to the station's own sockets lost
};

TEST(LossyConnect, EveryFreshStationConnectsWhicheverSideLosesDatagrams) {
  TestDir dir("lossy_connect");
  ::mkdir(dir.path("share").c_str(), 0777);
  int32_t customers = -1;
  {
    DatabaseHandle* h = shop::make_shop(dir.path("share/shop.qb1"));
    ASSERT_NE(h, nullptr);
    customers = tabledesc_number(shop::table_named(h, "Customers"));
    ASSERT_FALSE(dbfile_close(h, Err()));
  }
  net_set_served_shares({{"share", dir.path("share")}});
  Transport server(bound_to(kServerHost));
  server_install(server);
  ASSERT_FALSE(server.start());

  constexpr int kStations = 25;
  for (const Fault& f : {Fault{"server loses a fifth", kServerHost, 20, 0, 0, 0, 20},
                         Fault{"station loses a fifth", kStationHost, 20, 0, 0, 0, 20},
                         Fault{"server repeats and reorders", kServerHost, 5, 15, 15, 10, 0},
                         Fault{"station repeats and reorders", kStationHost, 5, 15, 15, 10, 0}}) {
    SCOPED_TRACE(f.name);
    SocketFaultPlan plan;
    plan.seed = 7;
    plan.drop_percent = f.drop;
    plan.duplicate_percent = f.duplicate;
    plan.reorder_percent = f.reorder;
    plan.delay_percent = f.delay;
    plan.delay_ms = 150;
    plan.only_from_host = f.side;
    plan.local_drop_percent = f.local_drop;
    socket_faults_set(plan);
    int failed = 0;
    for (int s = 0; s < kStations; ++s) {
      Transport station(bound_to(kStationHost));
      ASSERT_FALSE(station.start());
      Err e = read_first_customer(station, server.listen_port(), customers);
      if (e) {
        ++failed;
        ADD_FAILURE() << "station " << s << ": " << e.text();
      }
      station.stop();
    }
    const SocketFaultCounts counts = socket_faults_counts();
    socket_faults_clear();
    EXPECT_EQ(failed, 0);
    EXPECT_GT(counts.dropped + counts.duplicated, 0u) << "the plan met no datagram";
  }
  server.stop();
  net_set_served_shares({});
  EXPECT_EQ(blockfile_list(), nullptr) << "a file was left open";
}

}  // namespace QB_FILE_NS
