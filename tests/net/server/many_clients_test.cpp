// Fifty stations, each on an address of its own (127.0.0.2 upward), write
// keyed records (two hundred each in the full run) into one database that
// a server on 127.0.0.1 serves, while the network drops, duplicates, reorders and
// delays datagrams.  Every write must be acknowledged and run once: a write
// run twice would be refused as a duplicate key and the client would see
// that refusal.  The stations are coroutines of this process, each with its
// own transport, sockets and link.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "desktop/core/coroutine.h"
#include "host/services/network.h"
#include "net/client/client_stubs.h"
#include "net/transport/datagram.h"
#include "net/transport/link_packet.h"
#include "net/client/request_table.h"
#include "net/transport/request_link.h"
#include "net/server/server.h"
#include "net/transport/socket_faults.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursor_support.h"
#include "storage/handle_support.h"
#include "storage/tables/key_fields.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "support/wait_deadline.h"

#include "netem_run.h"

namespace QB_FILE_NS {

constexpr int kStations = 50;
// Two hundred records each when QB_NET_FULL is set (about a minute and a
// half here: every call waits on the link layer's polls); a few each
// otherwise, so that the test programs stay quick.
int records_per_station() { return std::getenv("QB_NET_FULL") ? 200 : 8; }

TransportConfig bound_to(HostAddress host) {
  TransportConfig c;
  c.bind_host = host;
  c.listen_port = 0;
  return c;
}

struct Image {
  std::vector<uint8_t> bytes;
  uint32_t key_length = 0;
};

// Makes the empty Keys table (Name, a unique key; Value) and packs the
// images of every station's records with it.
void make_keys(const std::string& path, std::vector<std::vector<Image>>* images, int32_t* table_out) {
  DatabaseHandle* h = open_handle(path, kKindDatabase);
  ASSERT_NE(h, nullptr);
  int32_t number = -1;
  ASSERT_FALSE(cat_new_table(h->catalogue, "Keys", &number));
  TableDesc* t = cat_find_table(h->catalogue, number);
  FieldDesc* name = cursortest::MemCatalogue::add(t, kTypeText, "Name", kFieldKey | kFieldStored | kFieldEditable);
  cursortest::MemCatalogue::add(t, kTypeInteger, "Value", kFieldStored | kFieldEditable);
  ASSERT_FALSE(table_reorder_fields(t));
  ASSERT_FALSE(catalogue_write_fields(h->catalogue, t, true, true));
  ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
  *table_out = number;
  {
    cursortest::Cursor c(t);
    ByteBuffer* packed = nullptr;
    ASSERT_FALSE(buffer_create(0, &packed));
    images->assign(kStations, {});
    for (int s = 0; s < kStations; ++s) {
      for (int r = 0; r < records_per_station(); ++r) {
        ASSERT_FALSE(cursor_change_state(c, kStateNewBlank));
        const std::string key = "s" + std::to_string(100 + s) + "-r" + std::to_string(1000 + r);
        ASSERT_FALSE(cursortest::set_field(c, name, key.c_str()));
        ASSERT_FALSE(cursortest::set_field(c, field_next(field_next(name)), std::to_string(r).c_str()));
        // An identifier of its own: the server refuses one another record holds.
        const std::string id = std::to_string(1 + s * records_per_station() + r);
        ASSERT_FALSE(cursortest::set_field(c, field_next(name), id.c_str()));
        ASSERT_FALSE(recbuf_pack(cursor_record_buffer(c), packed, false));
        (*images)[s].push_back({std::vector<uint8_t>(buffer_bytes(packed), buffer_bytes(packed) + packed->length),
                                packed->key_length});
        ASSERT_FALSE(cursor_change_state(c, kStateCancel));
      }
    }
    ASSERT_FALSE(buffer_free(&packed, Err()));
  }
  // Each image holds the identifier set above: the counter is raised past
  // them all, as the stores that take identifiers from the server leave
  // it, so that the file checks sound.
  ASSERT_FALSE(blockfile_raise_surrogate(h->file, static_cast<uint32_t>(number), kStations * records_per_station()));
  save_and_close(h);
}

struct StationRun {
  Transport* client;
  PortWord server_port;
  int32_t table;
  const std::vector<Image>* images;
  std::atomic<int>* acknowledged;
  std::atomic<bool>* done;
  std::string* failure;
};

// Connects, opens the served file, lets `before_cursor` act (when given),
// opens a cursor on the table and writes the images, counting each one
// acknowledged; then frees the cursor and closes the file.  The first error.
Err write_images(Transport& client, PortWord server_port, int32_t table, const std::vector<Image>& images,
                 std::atomic<int>* acknowledged, const std::function<void(ServerLink*)>* before_cursor) {
  const StationAddress to{kAcceptedStationId, server_port, host_address(127, 0, 0, 1), 0, 0, 0, 0};
  ServerLink* link = nullptr;
  RemoteFile file;
  RemoteCursor cursor;
  const char* name = "//127.0.0.1/share/keys.qb1";
  Err e = rpc_connect(client, to, "127.0.0.1", &link);
  if (!e) e = remote_open(link, name, name, -1, &file);
  if (!e && before_cursor) (*before_cursor)(link);
  if (!e) e = remote_cursor_open(file, table, kLockNone, &cursor);
  for (size_t i = 0; !e && i < images.size(); ++i) {
    e = remote_cursor_write(cursor, {}, images[i].key_length, images[i].bytes, kSurrogateKeep, 0);
    if (!e) ++*acknowledged;
  }
  if (cursor.link) {
    Err freed = remote_cursor_free(&cursor);
    if (!e) e = freed;
  }
  if (file.link) {
    Err closed = remote_close(file);
    if (!e) e = closed;
  }
  return e;
}

void station(void* argument) {
  const StationRun run = *static_cast<StationRun*>(argument);
  coroutine_acquire();
  Err e = write_images(*run.client, run.server_port, run.table, *run.images, run.acknowledged, nullptr);
  if (e) *run.failure = e.text();
  run.done->store(true);
}

TEST(ManyStations, FiftyStationsWriteThroughOneServerOnABadNetwork) {
  TestDir dir("many_stations");
  ::mkdir(dir.path("share").c_str(), 0777);
  const std::string path = dir.path("share/keys.qb1");
  std::vector<std::vector<Image>> images;
  int32_t table = -1;
  make_keys(path, &images, &table);
  ASSERT_EQ(images.size(), static_cast<size_t>(kStations));

  std::vector<std::unique_ptr<Transport>> clients;
  for (int s = 0; s < kStations; ++s) {
    clients.push_back(std::make_unique<Transport>(bound_to(host_address(127, 0, 0, static_cast<uint8_t>(2 + s)))));
    // Every address of 127.0.0.0/8 is the host's own on Linux.
    if (Err e = clients.back()->start()) {
      for (auto& c : clients) c->stop();
      FAIL() << "the loopback addresses of other stations cannot be bound here: " << e.text();
    }
  }
  net_set_served_shares({{"share", dir.path("share")}});
  Transport server(bound_to(host_address(127, 0, 0, 1)));
  server_install(server);
  ASSERT_FALSE(server.start());

  SocketFaultPlan plan;
  plan.seed = 41;
  plan.drop_percent = 3;
  plan.duplicate_percent = 3;
  plan.reorder_percent = 3;
  plan.delay_percent = 3;
  plan.delay_ms = 100;
  plan.late_copy_percent = 3;
  // Inside a namespace shaped by netem (below) the network itself is bad.
  if (!netem_run::inside()) socket_faults_set(plan);
  std::atomic<int> acknowledged[kStations];
  std::atomic<bool> done[kStations];
  std::string failures[kStations];
  for (int s = 0; s < kStations; ++s) {
    acknowledged[s] = 0;
    done[s] = false;
    StationRun run{clients[s].get(), server.listen_port(), table, &images[s], &acknowledged[s], &done[s],
                   &failures[s]};
    ASSERT_FALSE(coroutine_spawn(station, &run, sizeof run, 256 * 1024));
  }
  auto all_done = [&] {
    for (auto& d : done)
      if (!d.load()) return false;
    return true;
  };
  // Bounded: the 120 s, in polls of the desktop.
  for (int waited = 0; !all_done() && waited < 120000; ++waited) rpc_poll_wimp();
  socket_faults_clear();
  ASSERT_TRUE(all_done());
  for (int s = 0; s < kStations; ++s) {
    EXPECT_EQ(failures[s], "") << "station " << s;
    EXPECT_EQ(acknowledged[s].load(), records_per_station()) << "station " << s;
  }
  for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();
  for (auto& c : clients) c->stop();
  server.stop();
  net_set_served_shares({});
  EXPECT_EQ(blockfile_list(), nullptr) << "a file was left open";

  // Each record stored once, and the file sound.
  const ToolRun tool = run_tool(std::string(QB_QBTOOL) + " records " + path + " Keys 2>/dev/null");
  size_t lines = 0;
  for (char ch : tool.out) lines += ch == '\n';
  EXPECT_EQ(lines, static_cast<size_t>(1 + kStations * records_per_station()));
  EXPECT_NE(tool.out.find("s149-r" + std::to_string(999 + records_per_station()) + "\t"), std::string::npos);
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + path + " 2>/dev/null").out, "ok\n");
}

struct OneStation {
  Transport* client;
  PortWord server_port;
  int32_t table;
  const std::vector<Image>* images;
  const std::function<void(ServerLink*)>* before_cursor;
  std::atomic<bool>* done;
  std::string* failure;
};

void one_station(void* argument) {
  const OneStation run = *static_cast<OneStation*>(argument);
  coroutine_acquire();
  std::atomic<int> acknowledged{0};
  Err e = write_images(*run.client, run.server_port, run.table, *run.images, &acknowledged, run.before_cursor);
  *run.failure = e ? e.text() : "";
  run.done->store(true);
}

// A datagram that reaches a station's link socket on the server from
// another host (a link that had the socket's port before, still resending)
// is never run as that station's call: here a call opening a cursor on a
// built-in table, sent just before the station's own cursor call.  Were it
// run, its reply would stand for the station's and the station would write
// through the built-in table's cursor.
TEST(ManyStations, ACallFromAnotherHostOnAStationsSocketIsNotRunForIt) {
  TestDir dir("stranger_call");
  ::mkdir(dir.path("share").c_str(), 0777);
  const std::string path = dir.path("share/keys.qb1");
  std::vector<std::vector<Image>> images;
  int32_t table = -1;
  make_keys(path, &images, &table);
  Transport client(bound_to(host_address(127, 0, 0, 2)));
  Transport stranger(bound_to(host_address(127, 0, 0, 3)));
  if (Err e = client.start()) FAIL() << "the loopback address 127.0.0.2 cannot be bound here: " << e.text();
  if (Err e = stranger.start()) {
    client.stop();
    FAIL() << "the loopback address 127.0.0.3 cannot be bound here: " << e.text();
  }
  net_set_served_shares({{"share", dir.path("share")}});
  Transport server(bound_to(host_address(127, 0, 0, 1)));
  server_install(server);
  ASSERT_FALSE(server.start());

  const std::function<void(ServerLink*)> send_stranger_call = [&](ServerLink* link) {
    ServerLink* served = nullptr;
    for (ServerLink* l : rpc_links(server))
      if (l->kind == kServerLink && l->open()) served = l;
    if (!served) return;
    // The call a client of database handle 1 makes for a cursor on the
    // layouts' table, with the counter the server takes next.
    uint8_t packet[64] = {};
    packet[0] = static_cast<uint8_t>(kReqCursorOpen);
    put_le32(packet + 1, 1);
    put_le32(packet + 5, 2);
    put_le32(packet + 9, static_cast<uint32_t>(kLockNone));
    const uint8_t counter = static_cast<uint8_t>(served->in_counter + 1);
    const size_t length = packet_seal(packet, 13, counter, link->scrambled(), link->sealed(), link->key);
    StationAddress at = link->address;
    at.listen_port = stranger.listen_port();
    PendingPacket* pending = nullptr;
    EXPECT_FALSE(stranger.send_nowait(at, kTypeFirstPacket, packet, length, 0, &pending));
    stranger.pending_finish(pending, nullptr);
  };
  std::atomic<bool> done{false};
  std::string failure = "not run";
  const std::vector<Image> first(images[0].begin(), images[0].begin() + 1);
  OneStation run{&client, server.listen_port(), table, &first, &send_stranger_call, &done, &failure};
  ASSERT_FALSE(coroutine_spawn(one_station, &run, sizeof run, 256 * 1024));
  for (int waited = 0; !done.load() && waited < 60000; ++waited) rpc_poll_wimp();
  ASSERT_TRUE(done.load());
  EXPECT_EQ(failure, "");
  EXPECT_GE(server.counts.strangers.load(), 1u);
  for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();
  client.stop();
  stranger.stop();
  server.stop();
  net_set_served_shares({});
  EXPECT_EQ(blockfile_list(), nullptr) << "a file was left open";
  const ToolRun tool = run_tool(std::string(QB_QBTOOL) + " records " + path + " Keys 2>/dev/null");
  EXPECT_NE(tool.out.find("s100-r1000\t"), std::string::npos) << tool.out;
}

// The same fifty stations over the kernel's own bad network: loopback in a
// network namespace of the test's own, shaped by netem.  Hosts that allow
// no namespaces or have no netem skip it, saying so.
TEST(ManyStationsNetem, FiftyStationsWriteUnderNetem) {
  netem_run::run_inside_netem("delay 5ms 5ms loss 3% duplicate 3% reorder 3%",
                              "ManyStations.FiftyStationsWriteThroughOneServerOnABadNetwork");
}

}  // namespace QB_FILE_NS
