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
// Then many stations, each a process, against as many SQLite processes on
// one shared file, at 1, 10 and 50 clients (`many` runs that table alone).
//
//     ./build/bench/net_bench [calls] [reads] [writes]
//     ./build/bench/net_bench many [--lossy] [operations of every client together] [client counts...]
//
// With --lossy the server and every station send through the seeded test
// transport, which drops, repeats, reorders, delays and copies late 3 % of
// their datagrams each.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "language/scripts/language_services.h"
#include "net/transport/rpc_calls.h"
#include "recordsets/cursors/query_cursor.h"
#include "sql/compiler/query_compile.h"
#include "storage/records/field_values.h"
#include "desktop/core/coroutine.h"
#include "fields/value_text.h"
#include "host/base/bytes.h"
#include "host/services/network.h"
#include "layouts/model/catalogue_hooks.h"
#include "net/client/client_stubs.h"
#include "net/transport/request_link.h"
#include "net/client/served_files.h"
#include "net/server/server.h"
#include "net/client/server_names.h"
#include "net/transport/socket_faults.h"
#include "platform/clock.h"
#include "storage/system/catalogue_loading.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "storage/tables/key_fields.h"
#include "storage/cursors/record_cursor.h"
#include "storage/handles/storage_start.h"
#include "storage/files/update_bracket.h"

#ifdef QB_NET_BENCH_SQLITE
#include <sqlite3.h>

using namespace qb::net;
using namespace qb::layouts;
#endif

extern char** environ;

#ifndef QB_QBTOOL
#define QB_QBTOOL "qbtool"
#endif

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


// ---- Many stations on one file, against SQLite's processes ----------------------
//
// Every client is a process of its own, as every person's program is: `N`
// stations of a served database (qbtool serve, the shipped serving
// station) against `N` processes sharing one SQLite file (rollback
// journal, synchronous=FULL, the busy handler waiting).  One operation is
// a locked increment of one of ten counters (lock, read again under the
// lock, add one, store) and the insert of a record of its own.  The
// clients start together at a moment the parent names and each reports
// its own start and end; the rate is every operation over the span of
// them all.  Afterwards the counters must add up to the operations, and
// every insert must be there.

constexpr int kCounters = 10;

double monotonic_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void sleep_until(double at) {
  const double wait = at - monotonic_now();
  if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

// The engine's start-up of a station that reads and writes records.
void install_station_hooks() {
  storage_install_hooks();
  cat_install_field_services();
  layouts_install_catalogue_hooks();
  language_install_services();
  sql_install_services();
  recordsets_install_hooks();
  net_install_request_link_hooks();
  coroutine_init();
}

// The counters and the inserted records: one table, Name (the key) and N.
void make_counts(const std::string& path) {
  DatabaseHandle* h = nullptr;
  if (Err e = dbfile_open(&h, path.c_str(), kKindDatabase)) fail("create", e);
  int32_t number = -1;
  if (Err e = cat_new_table(h->catalogue, "Counts", &number)) fail("table", e);
  TableDesc* t = cat_find_table(h->catalogue, number);
  FieldDesc* fields[2] = {};
  const char* names[2] = {"Name", "N"};
  for (int i = 0; i < 2; ++i) {
    if (fieldlist_append_new(t, &fields[i])) std::exit(1);
    fields[i]->type = fields[i]->result_type = i == 0 ? kTypeText : kTypeInteger;
    fields[i]->flags = (i == 0 ? static_cast<uint32_t>(kFieldKey) : 0u) | kFieldStored | kFieldEditable |
                       (1u << kFieldTerritoryShift);
    if (field_set_name(fields[i], names[i])) std::exit(1);
  }
  if (table_reorder_fields(t) || catalogue_write_fields(h->catalogue, t, true, true) ||
      catalogue_write_query_row(h->catalogue, 0))
    std::exit(1);
  RecordCursor* c = nullptr;
  if (cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c)) std::exit(1);
  for (int i = 0; i < kCounters; ++i) {
    if (Err e = cursor_change_state(c, kStateNewBlank)) fail("new", e);
    if (Err e = set_field(c, field_first(t), "counter " + std::to_string(i))) fail("name", e);
    if (Err e = set_field(c, field_next(field_first(t)), "0")) fail("n", e);
    if (Err e = cursor_change_state(c, kStateReading)) fail("store", e);
  }
  if (Err e = cursor_close(c, Err())) fail("close", e);
  if (Err e = dbfile_close(h, dbfile_flush(h, Err()))) fail("close", e);
}

struct ClientTimes {
  double began = 0, ended = 0;
  long retries = 0;
};

// `many --lossy`: the server and every station send through the seeded
// test transport (net/transport/socket_faults.h), each process with a plan of its
// own, as the many-stations test of the suite does.
bool lossy_run() { return std::getenv("QB_NET_BENCH_LOSSY") != nullptr; }

void set_lossy_plan(uint32_t seed) {
  SocketFaultPlan plan;
  plan.seed = seed;
  plan.drop_percent = 3;
  plan.duplicate_percent = 3;
  plan.reorder_percent = 3;
  plan.delay_percent = 3;
  plan.delay_ms = 100;
  plan.late_copy_percent = 3;
  socket_faults_set(plan);
}

// The serving station of a lossy run, a process of its own: serves
// `share` on `port` until SIGTERM.
int lossy_server(int port, const char* share) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  install_station_hooks();
  net_set_served_shares({{"share", share}});
  TransportConfig config = loopback();
  config.listen_port = port_word_from_udp(static_cast<uint16_t>(port));
  Transport server(config);
  server_install(server);
  if (Err e = server.start()) fail("server start", e);
  set_lossy_plan(977);
  int signal_number = 0;
  while (signal_number <= 0) {
    const int levels = coroutine_wait_begin();
    const timespec wait{0, 50 * 1000 * 1000};
    signal_number = sigtimedwait(&stop, nullptr, &wait);
    coroutine_wait_end(levels);
    if (signal_number <= 0) server.poll_notices();
  }
  socket_faults_clear();
  server.stop();
  blockfile_release(nullptr, Err()).ignore();
  return 0;
}

// A station of the served database: `ops` operations from `start_at`.
int served_client(int port, int index, int ops, double start_at) {
  install_station_hooks();
  Transport station(loopback());
  if (Err e = station.start()) fail("client start", e);
  if (lossy_run()) set_lossy_plan(static_cast<uint32_t>(index + 1));
  served_files_install(&station);
  StationAddress to{kAcceptedStationId, port_word_from_udp(static_cast<uint16_t>(port)), kLoopback, 0, 0, 0, 0};
  const std::string name = "\x02" + std::to_string(server_register_station(to)) + "://127.0.0.1/share/counts.qb1";
  DatabaseHandle* h = nullptr;
  if (Err e = dbfile_open(&h, name.c_str(), kKindAny)) fail("client open", e);
  if (Err e = dbfile_ensure_loaded(h, false)) fail("client load", e);
  const CatalogueItem* item = cat_find_item_by_name(h->catalogue, "Counts");
  TableDesc* t = item ? cat_find_table(h->catalogue, item->number) : nullptr;
  if (!t) std::exit(1);
  FieldDesc* key = field_first(t);
  FieldDesc* n = field_next(key);
  RecordCursor* c = nullptr;
  if (Err e = cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c)) fail("client cursor", e);
  ClientTimes times;
  uint32_t seed = 2654435761u * static_cast<uint32_t>(index + 1);
  sleep_until(start_at);
  times.began = monotonic_now();
  for (int op = 0; op < ops; ++op) {
    seed = seed * 1103515245u + 12345u;
    const int32_t counter = static_cast<int32_t>((seed >> 16) % kCounters);
    for (int refused = 0;; ++refused) {
      int32_t at = counter, count = 0;
      if (Err e = cursor_locate(c, &at, &count, nullptr)) fail("locate", e);
      // The edit lock, with the record read again under it (the server
      // waits up to half a second for a lock another station holds, and
      // sends the record back with the lock).  A lock still refused is
      // asked for again after a pause that grows as SQLite's busy handler
      // waits (1, 2, 5, 10, 15, 20, then 25 ms).
      if (cursor_change_state(c, kStateEditing)) {
        ++times.retries;
        cursor_change_state(c, kStateReading).ignore();
        static constexpr int kPauses[] = {1, 2, 5, 10, 15, 20, 25};
        std::this_thread::sleep_for(std::chrono::milliseconds(kPauses[std::min(refused, 6)]));
        continue;
      }
      TypedValue v;
      if (Err e = field_get_value(n, cursor_record_buffer(c), &v)) fail("value", e);
      if (Err e = set_field(c, n, std::to_string(v.word + 1))) fail("increment", e);
      if (Err e = cursor_change_state(c, kStateReading)) fail("store", e);
      break;
    }
    if (Err e = cursor_change_state(c, kStateNewBlank)) fail("new", e);
    if (Err e = set_field(c, key, "item " + std::to_string(index) + "-" + std::to_string(op))) fail("name", e);
    if (Err e = set_field(c, n, "0")) fail("n", e);
    if (Err e = cursor_change_state(c, kStateReading)) fail("insert", e);
  }
  times.ended = monotonic_now();
  cursor_close(c, Err()).ignore();
  dbfile_close(h, Err()).ignore();
  served_files_uninstall();
  station.stop();
  std::printf("%.6f %.6f %ld\n", times.began, times.ended, times.retries);
  return 0;
}

#ifdef QB_NET_BENCH_SQLITE
// A process of SQLite's: the same operations on one shared file.
int sqlite_client(const char* path, int index, int ops, double start_at) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path, &db) != SQLITE_OK) return 1;
  sqlite3_busy_timeout(db, 60000);
  sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  sqlite3_stmt *begin, *read, *write, *commit, *insert;
  sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr);
  sqlite3_prepare_v2(db, "SELECT n FROM counts WHERE name = ?", -1, &read, nullptr);
  sqlite3_prepare_v2(db, "UPDATE counts SET n = ? WHERE name = ?", -1, &write, nullptr);
  sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO counts VALUES (?, 0)", -1, &insert, nullptr);
  ClientTimes times;
  uint32_t seed = 2654435761u * static_cast<uint32_t>(index + 1);
  auto step = [&](sqlite3_stmt* s) {
    int rc;
    // A deadlock between readers cannot happen under BEGIN IMMEDIATE, but
    // the busy handler may still give up: counted and tried again.
    while ((rc = sqlite3_step(s)) == SQLITE_BUSY) {
      ++times.retries;
      sqlite3_reset(s);
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
    return rc;
  };
  sleep_until(start_at);
  times.began = monotonic_now();
  for (int op = 0; op < ops; ++op) {
    seed = seed * 1103515245u + 12345u;
    const std::string counter = "counter " + std::to_string((seed >> 16) % kCounters);
    step(begin);
    sqlite3_reset(begin);
    sqlite3_bind_text(read, 1, counter.c_str(), -1, SQLITE_TRANSIENT);
    step(read);
    const int value = sqlite3_column_int(read, 0);
    sqlite3_reset(read);
    sqlite3_bind_int(write, 1, value + 1);
    sqlite3_bind_text(write, 2, counter.c_str(), -1, SQLITE_TRANSIENT);
    step(write);
    sqlite3_reset(write);
    step(commit);
    sqlite3_reset(commit);
    const std::string name = "item " + std::to_string(index) + "-" + std::to_string(op);
    sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    step(insert);
    sqlite3_reset(insert);
  }
  times.ended = monotonic_now();
  for (sqlite3_stmt* s : {begin, read, write, commit, insert}) sqlite3_finalize(s);
  sqlite3_close(db);
  std::printf("%.6f %.6f %ld\n", times.began, times.ended, times.retries);
  return 0;
}
#endif

// Runs `clients` copies of this program with `args` (the client's index
// and the start time appended), and gathers their reports.
struct Gathered {
  double ops_per_second = 0;
  long retries = 0;
  bool ok = true;
};

Gathered run_clients(const std::vector<std::string>& args, int clients, int ops) {
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) std::exit(1);
  const double start_at = monotonic_now() + 1.0 + clients * 0.05;
  struct Child {
    pid_t pid;
    std::string out;
  };
  std::vector<Child> children;
  for (int i = 0; i < clients; ++i) {
    char out[] = "/tmp/qb_net_bench_client_XXXXXX";
    const int fd = mkstemp(out);
    if (fd < 0) std::exit(1);
    ::close(fd);
    std::vector<std::string> words = args;
    words.push_back(std::to_string(i));
    words.push_back(std::to_string(ops));
    char when[64];
    std::snprintf(when, sizeof when, "%.6f", start_at);
    words.push_back(when);
    std::vector<char*> argv{self};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    children.push_back({pid, out});
  }
  Gathered g;
  double first = 1e300, last = 0;
  for (Child& c : children) {
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) g.ok = false;
    std::FILE* f = std::fopen(c.out.c_str(), "r");
    double began = 0, ended = 0;
    long retries = 0;
    if (!f || std::fscanf(f, "%lf %lf %ld", &began, &ended, &retries) != 3) g.ok = false;
    if (f) std::fclose(f);
    std::remove(c.out.c_str());
    first = std::min(first, began);
    last = std::max(last, ended);
    g.retries += retries;
  }
  if (g.ok && last > first) g.ops_per_second = static_cast<double>(clients) * ops / (last - first);
  return g;
}

// The sum of the counters and the number of other records of the file.
void served_totals(const std::string& path, long* sum, long* inserted) {
  DatabaseHandle* h = nullptr;
  if (Err e = dbfile_open(&h, path.c_str(), kKindDatabase)) fail("reopen", e);
  const CatalogueItem* item = cat_find_item_by_name(h->catalogue, "Counts");
  TableDesc* t = cat_find_table(h->catalogue, item->number);
  RecordCursor* c = nullptr;
  if (cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c)) std::exit(1);
  *sum = 0;
  *inserted = 0;
  for (int32_t request = kMoveFirst;; request = kMoveNext) {
    int32_t at = request;
    if (cursor_locate(c, &at, nullptr, nullptr) || at < 0) break;
    if (at < kCounters) {
      TypedValue v;
      if (field_get_value(field_next(field_first(t)), cursor_record_buffer(c), &v)) std::exit(1);
      *sum += v.word;
    } else {
      ++*inserted;
    }
  }
  cursor_close(c, Err()).ignore();
  dbfile_close(h, Err()).ignore();
}

void many_clients(const std::vector<int>& counts, int total_ops) {
  std::printf("\nmany stations on one file: operations a second (a locked increment and an insert each)%s\n",
              lossy_run() ? ", the served ones through the lossy test transport" : "");
  std::printf("clients   served   SQLite   ratio   retries served/SQLite   lost served/SQLite   qbtool check\n");
  for (const int clients : counts) {
    const int ops = std::max(4, total_ops / clients);
    // In $TMPDIR when set (a memory file system there shows what the
    // protocol costs without the disc's syncs).
    const char* base = std::getenv("TMPDIR");
    std::string made = std::string(base && *base ? base : "/tmp") + "/qb_net_bench_many_XXXXXX";
    if (!mkdtemp(made.data())) std::exit(1);
    const char* folder = made.c_str();
    const std::string share = std::string(folder) + "/share";
    ::mkdir(share.c_str(), 0777);
    const std::string path = share + "/counts.qb1";
    make_counts(path);
    // The serving station, a process of its own on a free port.
    const int port = [] {
      Transport probe(loopback());
      if (probe.start()) std::exit(1);
      const int p = port_word_to_udp(probe.listen_port());
      probe.stop();
      return p;
    }();
    const std::string config = std::string(folder) + "/config";
    ::mkdir(config.c_str(), 0777);
    ::mkdir((config + "/Quillbase").c_str(), 0777);
    if (std::FILE* ini = std::fopen((config + "/Quillbase/Quillbase.ini").c_str(), "w")) {
      std::fprintf(ini, "[Network]\nport=%d\naddress=127.0.0.1\n[Shares]\nshare=%s\n", port, share.c_str());
      std::fclose(ini);
    }
    const std::string env = "XDG_CONFIG_HOME=" + config;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) envp.push_back(*e);
    envp.push_back(const_cast<char*>(env.c_str()));
    envp.push_back(nullptr);
    const std::string log = std::string(folder) + "/serve.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char* argv[] = {QB_QBTOOL, "serve", nullptr};
    pid_t server = -1;
    if (lossy_run()) {
      // The lossy server is this program again.
      char self[4096] = {};
      if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) std::exit(1);
      std::string port_text = std::to_string(port);
      const char* lossy_argv[] = {self, "--lossy-server", port_text.c_str(), share.c_str(), nullptr};
      if (posix_spawn(&server, self, &actions, nullptr, const_cast<char**>(lossy_argv), envp.data()) != 0)
        std::exit(1);
    } else if (posix_spawn(&server, QB_QBTOOL, &actions, nullptr, const_cast<char**>(argv), envp.data()) != 0) {
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Gathered served = run_clients({"--served-client", std::to_string(port)}, clients, ops);
    ::kill(server, SIGTERM);
    int status = 0;
    ::waitpid(server, &status, 0);
    // The served file is sound after every station's writes.
    bool checked = false;
    {
      const char* check_argv[] = {QB_QBTOOL, "check", path.c_str(), nullptr};
      posix_spawn_file_actions_t quiet;
      posix_spawn_file_actions_init(&quiet);
      posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
      pid_t tool = -1;
      int tool_status = 0;
      if (posix_spawn(&tool, QB_QBTOOL, &quiet, nullptr, const_cast<char**>(check_argv), environ) == 0 &&
          ::waitpid(tool, &tool_status, 0) == tool)
        checked = WIFEXITED(tool_status) && WEXITSTATUS(tool_status) == 0;
      posix_spawn_file_actions_destroy(&quiet);
    }
    long sum = 0, inserted = 0;
    served_totals(path, &sum, &inserted);
    const long expected = static_cast<long>(clients) * ops;
    const long served_lost = (expected - sum) + (expected - inserted);

    Gathered peer;
    long peer_lost = -1;
#ifdef QB_NET_BENCH_SQLITE
    const std::string lite = std::string(folder) + "/counts.sqlite";
    {
      sqlite3* db = nullptr;
      sqlite3_open(lite.c_str(), &db);
      sqlite3_exec(db, "PRAGMA journal_mode=DELETE; CREATE TABLE counts (name TEXT PRIMARY KEY, n INTEGER)", nullptr,
                   nullptr, nullptr);
      for (int i = 0; i < kCounters; ++i)
        sqlite3_exec(db, ("INSERT INTO counts VALUES ('counter " + std::to_string(i) + "', 0)").c_str(), nullptr,
                     nullptr, nullptr);
      sqlite3_close(db);
    }
    peer = run_clients({"--sqlite-client", lite}, clients, ops);
    {
      sqlite3* db = nullptr;
      sqlite3_open(lite.c_str(), &db);
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(db,
                         "SELECT (SELECT sum(n) FROM counts WHERE name LIKE 'counter %'),"
                         " (SELECT count(*) FROM counts WHERE name LIKE 'item %')",
                         -1, &s, nullptr);
      if (sqlite3_step(s) == SQLITE_ROW)
        peer_lost = (expected - sqlite3_column_int64(s, 0)) + (expected - sqlite3_column_int64(s, 1));
      sqlite3_finalize(s);
      sqlite3_close(db);
    }
    std::remove(lite.c_str());
#endif
    std::printf("%7d %8.0f %8.0f %7.2f   %7ld / %-7ld        %5ld / %-5ld   %s%s\n", clients,
                served.ops_per_second, peer.ops_per_second,
                peer.ops_per_second > 0 ? served.ops_per_second / peer.ops_per_second : 0.0, served.retries,
                peer.retries, served_lost, peer_lost, checked ? "clean" : "DAMAGED",
                served.ok && peer.ok ? "" : "   (a client failed)");
    std::fflush(stdout);
    std::remove(path.c_str());
    std::remove(log.c_str());
    std::remove((config + "/Quillbase/Quillbase.ini").c_str());
    ::rmdir((config + "/Quillbase").c_str());
    ::rmdir(config.c_str());
    ::rmdir(share.c_str());
    ::rmdir(folder);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The clients of the many-stations table: this program again.
  if (argc == 6 && std::strcmp(argv[1], "--served-client") == 0)
    return served_client(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atof(argv[5]));
#ifdef QB_NET_BENCH_SQLITE
  if (argc == 6 && std::strcmp(argv[1], "--sqlite-client") == 0)
    return sqlite_client(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atof(argv[5]));
#endif
  if (argc == 4 && std::strcmp(argv[1], "--lossy-server") == 0) return lossy_server(std::atoi(argv[2]), argv[3]);
  if (argc >= 2 && std::strcmp(argv[1], "many") == 0) {
    install_station_hooks();
    int first = 2;
    if (argc > 2 && std::strcmp(argv[2], "--lossy") == 0) {
      // Told to the server and the stations, processes of this program.
      setenv("QB_NET_BENCH_LOSSY", "1", 1);
      ++first;
    }
    std::vector<int> counts;
    for (int i = first + 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {1, 10, 50};
    many_clients(counts, argc > first ? std::atoi(argv[first]) : 1000);
    return 0;
  }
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
  many_clients({1, 10, 50}, 1000);
  return 0;
}
