// Round trips of the request link on loopback, against a bare UDP ping-pong
// between two sockets of the same process: the ratio is what the transport
// and the link add (acknowledgements, checks, scrambling, the program's
// turn).  Also at 5 % loss, where resends after 170 ms dominate.
//
// Then a served database: reads of records through a store cursor on the
// server (request 30) and writes of records (request 31), against the
// same reads and writes on the local file; also at 5 % loss.  Last, a
// record cursor of the engine's own open of the served file walks the
// table, against one over the local file; and the processor share of an
// idle server with three clients.
//
//     ./build/bench/net_bench [calls] [reads] [writes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue_item.h"
#include "catalogue/database_catalogue.h"
#include "catalogue/table_list.h"
#include "desktop/core/coroutine.h"
#include "fields/value_text.h"
#include "host/bytes.h"
#include "host/network.h"
#include "layouts/catalogue_hooks.h"
#include "net/client_stubs.h"
#include "net/request_link.h"
#include "net/served_files.h"
#include "net/server.h"
#include "net/server_names.h"
#include "net/socket_faults.h"
#include "platform/clock.h"
#include "storage/catalogue_rows.h"
#include "storage/cursor_states.h"
#include "storage/database_handle.h"
#include "storage/open_files.h"
#include "storage/key_fields.h"
#include "storage/record_cursor.h"
#include "storage/storage_start.h"
#include "storage/update_bracket.h"

namespace {

using Clock = std::chrono::steady_clock;
const HostAddress kLoopback = host_address(127, 0, 0, 1);

TransportConfig loopback() {
  TransportConfig c;
  c.bind_host = kLoopback;
  c.listen_port = 0;
  return c;
}

struct Start {
  Transport* transport;
  StationAddress address;
  uint32_t datagram_size, data_size;
};

// Answers every call with its own 16 bytes.
void serve(void* argument) {
  const Start start = *static_cast<Start*>(argument);
  coroutine_acquire();
  start.transport->running_servers++;
  ServerLink* link = nullptr;
  if (!rpc_link_create(*start.transport, start.address, kServerLink, "", start.datagram_size, start.data_size,
                       &link)) {
    while (link->open()) {
      int request = 0;
      uint8_t args[16];
      if (rpc_read_call(link, &request) || rpc_getargs(link, -1, args, sizeof args)) continue;
      Err e = rpc_putargs(link, request, args, sizeof args);
      rpc_reply(link, request, e).ignore();
    }
    rpc_link_free(link);
  }
  start.transport->running_servers--;
}

double link_round_trips(ServerLink* link, int calls) {
  uint8_t args[16] = {}, reply[16];
  const auto began = Clock::now();
  for (int i = 0; i < calls; ++i) {
    put_le32(args, static_cast<uint32_t>(i));
    if (rpc_call(link, 30, args, sizeof args) || rpc_getargs(link, 30, reply, sizeof reply) ||
        get_le32(reply) != static_cast<uint32_t>(i)) {
      std::fprintf(stderr, "call %d failed\n", i);
      std::exit(1);
    }
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - began).count() / calls;
}

double udp_round_trips(int calls) {
  SocketHandle a = 0, b = 0;
  PortWord pa = 0, pb = 0;
  if (Socket_Create(&a, kSocketDatagram) || Socket_Create(&b, kSocketDatagram) || bindtoany(a, &pa, kLoopback) ||
      bindtoany(b, &pb, kLoopback))
    std::exit(1);
  std::thread echo([&] {
    uint8_t buffer[64];
    for (int i = 0; i < calls; ++i) {
      bool ready;
      size_t length;
      HostAddress from;
      Socket_Wait(b, -1, &ready).ignore();
      Socket_RecvFrom(b, buffer, sizeof buffer, &from, &length).ignore();
      Socket_SendTo(b, buffer, length, kLoopback, pa).ignore();
    }
  });
  uint8_t buffer[64] = {};
  const auto began = Clock::now();
  for (int i = 0; i < calls; ++i) {
    bool ready;
    size_t length;
    HostAddress from;
    Socket_SendTo(a, buffer, 20, kLoopback, pb).ignore();
    Socket_Wait(a, -1, &ready).ignore();
    Socket_RecvFrom(a, buffer, sizeof buffer, &from, &length).ignore();
  }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - began).count() / calls;
  echo.join();
  Socket_Close(&a).ignore();
  Socket_Close(&b).ignore();
  return us;
}

void fail(const char* what, const Err& e) {
  std::fprintf(stderr, "%s: %s\n", what, e.text());
  std::exit(1);
}

Err set_field(RecordCursor* c, FieldDesc* field, const std::string& text) {
  QB_TRY(cursor_set_mode(c, field, kStateEditing));
  TypedValue v;
  FlexAnchor source;
  QB_TRY(flex_strdup(text.c_str(), &source));
  Err e = field_parse_text(field, &v, kContentText, &source, 0, static_cast<int32_t>(text.size()));
  if (!e) e = recbuf_store_copy(field, cursor_record_buffer(c), &v);
  flex_free(&source).ignore();
  QB_TRY(e);
  return cursor_set_mode(c, field, kStateFieldChanged);
}

// A database of `records` people (a text key and a number) in `folder`.
TableDesc* make_people(const std::string& path, int records, DatabaseHandle** h) {
  if (Err e = dbfile_open(h, path.c_str(), kKindDatabase)) fail("create", e);
  int32_t number = -1;
  if (Err e = cat_new_table((*h)->catalogue, "People", &number)) fail("table", e);
  TableDesc* t = cat_find_table((*h)->catalogue, number);
  FieldDesc* fields[2] = {};
  const char* names[2] = {"Name", "Age"};
  for (int i = 0; i < 2; ++i) {
    if (fieldlist_append_new(t, &fields[i])) std::exit(1);
    fields[i]->type = fields[i]->result_type = i == 0 ? kTypeText : kTypeInteger;
    fields[i]->flags = (i == 0 ? static_cast<uint32_t>(kFieldKey) : 0u) | kFieldStored | kFieldEditable | (1u << kFieldTerritoryShift);
    if (field_set_name(fields[i], names[i])) std::exit(1);
  }
  if (table_reorder_fields(t) || catalogue_write_fields((*h)->catalogue, t, true, true) ||
      catalogue_write_query_row((*h)->catalogue, 0))
    std::exit(1);
  RecordCursor* c = nullptr;
  if (cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c)) std::exit(1);
  blockfile_begin_update();
  for (int i = 0; i < records; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Person %06d", i);
    if (Err e = cursor_change_state(c, kStateNewBlank)) fail("new", e);
    if (Err e = set_field(c, fields[0], name)) fail("name", e);
    if (Err e = set_field(c, fields[1], std::to_string(i % 90))) fail("age", e);
    if (Err e = cursor_change_state(c, kStateReading)) fail("store", e);
  }
  if (Err e = blockfile_end_update(cursor_close(c, Err()))) fail("close", e);
  if (Err e = dbfile_flush(*h, Err())) fail("flush", e);
  return t;
}

double local_reads(StoreCursor* c, int reads, int records) {
  ByteBuffer* b = nullptr;
  if (buffer_create(0, &b)) std::exit(1);
  const auto began = Clock::now();
  for (int i = 0; i < reads; ++i) {
    int32_t position = (i * 7) % records;
    uint32_t count, stamp;
    if (Err e = store_cursor_read(c, &position, &count, &stamp, nullptr, b)) fail("local read", e);
  }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - began).count() / reads;
  buffer_free(&b, Err()).ignore();
  return us;
}

double remote_reads(const RemoteCursor& c, int reads, int records) {
  RemoteRecord r;
  const auto began = Clock::now();
  for (int i = 0; i < reads; ++i)
    if (Err e = remote_cursor_read(c, (i * 7) % records, &r)) fail("remote read", e);
  return std::chrono::duration<double, std::micro>(Clock::now() - began).count() / reads;
}

// Stores record images again under their own keys (replaces).
double local_writes(RecordCursor* rc, const std::vector<std::vector<uint8_t>>& images, uint32_t key_length,
                    int writes) {
  ByteBuffer* b = nullptr;
  if (buffer_create(0, &b)) std::exit(1);
  const auto began = Clock::now();
  for (int i = 0; i < writes; ++i) {
    const auto& image = images[static_cast<size_t>(i) % images.size()];
    if (buffer_ensure(b, static_cast<uint32_t>(image.size()))) std::exit(1);
    std::memcpy(buffer_bytes(b), image.data(), image.size());
    b->key_length = key_length;
    b->offset = 0;
    b->flags = 0;
    const KeyRef key = key_ref_for_table(rc->table, &b->data, 0, key_length);
    blockfile_begin_update();
    if (Err e = blockfile_end_update(store_cursor_store(rc->store, &key, &key, b, kSurrogateKeep, nullptr, 0)))
      fail("local write", e);
  }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - began).count() / writes;
  buffer_free(&b, Err()).ignore();
  return us;
}

double remote_writes(const RemoteCursor& c, const std::vector<std::vector<uint8_t>>& images, uint32_t key_length,
                     int writes) {
  const auto began = Clock::now();
  for (int i = 0; i < writes; ++i) {
    const auto& image = images[static_cast<size_t>(i) % images.size()];
    const std::vector<uint8_t> key(image.begin(), image.begin() + key_length);
    if (Err e = remote_cursor_write(c, key, key_length, image, kSurrogateKeep, 0)) fail("remote write", e);
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - began).count() / writes;
}

// Every record of the table walked by a record cursor, in microseconds a
// record: the cursor's reads unpack each record into its buffer.
double cursor_walk(TableDesc* t) {
  RecordCursor* c = nullptr;
  if (Err e = cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c)) fail("walk", e);
  int records = 0;
  const auto began = Clock::now();
  for (int32_t request = kMoveFirst;; request = kMoveNext) {
    int32_t position = request;
    if (Err e = cursor_locate(c, &position, nullptr, nullptr)) fail("walk", e);
    if (position < 0) break;
    ++records;
  }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - began).count();
  cursor_close(c, Err()).ignore();
  return records ? us / records : 0;
}

// The engine's own open of the served file: a record cursor over the table
// through the served-file driver, against one over the local file.
void engine_walks(Transport& client, Transport& server, TableDesc* local_table) {
  served_files_install(&client);
  StationAddress to{kAcceptedStationId, server.listen_port(), kLoopback, 0, 0, 0, 0};
  const std::string name = "\x02" + std::to_string(server_register_station(to)) + "://127.0.0.1/share/people.qb1";
  DatabaseHandle* h = nullptr;
  if (Err e = dbfile_open(&h, name.c_str(), kKindAny)) fail("engine open", e);
  const CatalogueItem* item = cat_find_item_by_name(h->catalogue, "People");
  TableDesc* t = item ? cat_find_table(h->catalogue, item->number) : nullptr;
  if (!t) std::exit(1);
  const double local = cursor_walk(local_table);
  const double served = cursor_walk(t);
  std::printf("record cursor walk         local %7.2f us   served %8.1f us   (%.0f x) a record\n", local, served,
              served / local);
  dbfile_close(h, Err()).ignore();
  served_files_uninstall();
}

// Seconds of this process's processor time (user and system).
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// An idle server with three clients that hold the database open: the
// processor time of the whole process (server and clients, their receiver
// threads and the server's idle procedure, called when it asks to be) over
// three seconds, as a share of one core.  The aim is under 2 %.
void idle_server(Transport& client, Transport& server) {
  Transport second(loopback()), third(loopback());
  if (second.start() || third.start()) std::exit(1);
  StationAddress to{kAcceptedStationId, server.listen_port(), kLoopback, 0, 0, 0, 0};
  std::vector<RemoteFile> files;
  for (Transport* t : {&client, &second, &third}) {
    ServerLink* link = nullptr;
    if (Err e = rpc_connect(*t, to, "server", &link)) fail("connect", e);
    RemoteFile file;
    if (Err e = remote_open(link, "//127.0.0.1/share/people.qb1", "", -1, &file)) fail("open", e);
    files.push_back(file);
  }
  // Let the last replies settle before measuring.
  for (const auto began = Clock::now(); Clock::now() - began < std::chrono::milliseconds(300);) rpc_poll_wimp();
  const double cpu_before = cpu_seconds();
  const auto began = Clock::now();
  int calls = 0;
  while (Clock::now() - began < std::chrono::seconds(3)) {
    uint32_t due = 0;
    if (Err e = server_idle(&server, &due)) fail("idle", e);
    ++calls;
    const int32_t wait = static_cast<int32_t>(due - clock_tick_ms());
    if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  }
  const double wall = std::chrono::duration<double>(Clock::now() - began).count();
  const double share = 100.0 * (cpu_seconds() - cpu_before) / wall;
  std::printf("idle server, 3 clients      %5.2f %% of a core (aim < 2 %%), %d idle calls in %.1f s\n", share,
              calls, wall);
  for (const RemoteFile& file : files) remote_close(file).ignore();
  second.stop();
  third.stop();
}

void served_database(Transport& client, Transport& server, int reads, int writes) {
  const int records = 1000;
  char folder[] = "/tmp/qb_net_bench_XXXXXX";
  if (!mkdtemp(folder)) std::exit(1);
  const std::string share = std::string(folder) + "/share";
  ::mkdir(share.c_str(), 0777);
  DatabaseHandle* h = nullptr;
  TableDesc* t = make_people(share + "/people.qb1", records, &h);
  net_set_served_shares({{"share", share}});

  RecordCursor* local = nullptr;
  if (cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &local)) std::exit(1);
  // Images of the first records, all with the same key length.
  std::vector<std::vector<uint8_t>> images;
  uint32_t key_length = 0;
  {
    ByteBuffer* b = nullptr;
    if (buffer_create(0, &b)) std::exit(1);
    for (int32_t i = 0; i < 100; ++i) {
      int32_t position = i;
      uint32_t count, stamp;
      if (store_cursor_read(local->store, &position, &count, &stamp, nullptr, b)) std::exit(1);
      images.emplace_back(buffer_bytes(b), buffer_bytes(b) + b->length);
      key_length = b->key_length;
    }
    buffer_free(&b, Err()).ignore();
  }

  ServerLink* link = nullptr;
  StationAddress to{kAcceptedStationId, server.listen_port(), kLoopback, 0, 0, 0, 0};
  if (Err e = rpc_connect(client, to, "server", &link)) fail("connect", e);
  RemoteFile file;
  if (Err e = remote_open(link, "//127.0.0.1/share/people.qb1", "", -1, &file)) fail("open", e);
  RemoteCursor remote;
  if (Err e = remote_cursor_open(file, t->table_number, kLockNone, &remote)) fail("cursor", e);

  const double lr = local_reads(local->store, reads, records);
  const double rr = remote_reads(remote, reads, records);
  std::printf("read a record (30), %d     local %7.2f us   served %8.1f us   (%.0f x)\n", reads, lr, rr, rr / lr);
  const double lw = local_writes(local, images, key_length, writes);
  const double rw = remote_writes(remote, images, key_length, writes);
  std::printf("write a record (31), %d    local %7.2f us   served %8.1f us   (%.0f x)\n", writes, lw, rw, rw / lw);
  SocketFaultPlan plan;
  plan.drop_percent = 5;
  socket_faults_set(plan);
  const double rr_lossy = remote_reads(remote, reads / 100 > 0 ? reads / 100 : 1, records);
  const double rw_lossy = remote_writes(remote, images, key_length, writes / 100 > 0 ? writes / 100 : 1);
  socket_faults_clear();
  std::printf("at 5 %% loss: read %8.1f us (%.1f x clean), write %8.1f us (%.1f x clean)\n", rr_lossy,
              rr_lossy / rr, rw_lossy, rw_lossy / rw);

  engine_walks(client, server, t);
  idle_server(client, server);
  remote_cursor_free(&remote).ignore();
  remote_close(file).ignore();
  cursor_close(local, Err()).ignore();
  dbfile_close(h, dbfile_flush(h, Err())).ignore();
  std::remove((share + "/people.qb1").c_str());
  ::rmdir(share.c_str());
  ::rmdir(folder);
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int reads = argc > 2 ? std::atoi(argv[2]) : 100000;
  const int writes = argc > 3 ? std::atoi(argv[3]) : 10000;
  storage_install_hooks();
  layouts_install_catalogue_hooks();
  coroutine_init();
  Transport server(loopback()), client(loopback());
  server.set_server_starter([&](const StationAddress& a, uint32_t datagram, uint32_t data) {
    Start start{&server, a, datagram, data};
    return coroutine_spawn(serve, &start, sizeof start, 256 * 1024);
  });
  if (server.start() || client.start()) return 1;
  ServerLink* link = nullptr;
  StationAddress to{kAcceptedStationId, server.listen_port(), kLoopback, 0, 0, 0, 0};
  if (Err e = rpc_connect(client, to, "server", &link)) {
    std::fprintf(stderr, "%s\n", e.text());
    return 1;
  }
  link_round_trips(link, 100);  // warm up
  const double udp = udp_round_trips(calls);
  const double clean = link_round_trips(link, calls);
  std::printf("bare UDP round trip        %8.1f us\n", udp);
  std::printf("request link round trip    %8.1f us   (%.1f x UDP)\n", clean, clean / udp);
  SocketFaultPlan plan;
  plan.drop_percent = 5;
  socket_faults_set(plan);
  const int lossy_calls = calls / 10 > 0 ? calls / 10 : 1;
  const double lossy = link_round_trips(link, lossy_calls);
  socket_faults_clear();
  std::printf("at 5 %% loss (%d calls)    %8.1f us   (%.1f x clean)\n", lossy_calls, lossy, lossy / clean);
  // A second server for the served database: the one above only echoes.
  Transport data_server(loopback());
  server_install(data_server);
  if (data_server.start()) return 1;
  served_database(client, data_server, reads, writes);
  data_server.stop();
  client.stop();
  server.stop();
  return 0;
}
