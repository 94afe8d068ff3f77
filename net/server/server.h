// The multi-user server: one coroutine per client station, reading calls
// from its link and running each on this station's own engine.
//
// The receiver thread accepts a station's connect request and starts the
// coroutine (station_start_server, installed on the transport by
// server_install); the coroutine makes the server link, reads calls until
// the link closes, runs requests 16 to 73 through the request table
// (net/client/request_table.h) and replies; at its end it frees what the client
// held (net/server/held_objects.h) and the link.
//
// Names a client asks to open are translated only into the folders this
// station serves (net_path_translate of a "//station/share/path" name);
// anything else is refused.  Handles from the client are looked up in the
// link's held list, never used as addresses.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "net/transport/transport.h"
#include "net/layer.h"

struct DatabaseHandle;

namespace qb::net {

struct ServerLink;

// The mode of the change notice that a server sends, once its reply has
// gone, to every other station holding a database whose records a request
// changed (requests 24, 25, 31, 32).
inline constexpr int32_t kNoticeRecordsChanged = 1;
// The mode of the notice that tells them the database's catalogue changed
// (a design stored through request 59).
inline constexpr int32_t kNoticeCatalogueChanged = -4;

// Runs one request on the server link (the call's tag already read): reads
// its arguments and groups, runs it and puts the reply groups.  The result
// goes back to the client through rpc_reply.
Err server_run_request(ServerLink* link, int request);
// Tells every other station holding the database (through this link's
// transport) that its records changed.  For work that ends after its
// request was answered (a merge running in a turn of its own).
void server_notify_records_changed(ServerLink* link, DatabaseHandle* database);

// The body of one server coroutine (a copy of its start block).
struct ServerStart {
  Transport* transport;
  StationAddress address;
  uint32_t datagram_size;
  uint32_t data_size;
};
void server_coroutine(void* start);

// Starts the server coroutine for an accepted station; an open server link
// to the same station is closed first.
Err station_start_server(Transport& transport, const StationAddress& address, uint32_t datagram_size,
                         uint32_t data_size);
// Makes the transport start a server coroutine for every station it
// accepts.
void server_install(Transport& transport);

// The server's idle procedure on the desktop: each call lets the server
// coroutines run (polling the desktop) until no packet came for 50 ms or
// 250 ms have passed, resends the change notices that are due, then asks
// to be called again at once while packets keep coming, in 50 ms while
// notices wait for their acknowledgement, else in 100 ms while it serves a
// station, and with none only when nudged (wind_idle_nudge), so that an
// idle station costs nothing.  server_idle_claim registers it for the
// transport (at start-up, when networking is on).
Err server_idle(void* transport, uint32_t* due);
// Whether a station is served on the transport now.
bool server_links_open(Transport& transport);
Err server_idle_claim(Transport& transport);
// The tick of the last packet any link of the transport received.
uint32_t server_last_packet_tick(Transport& transport);

// Server coroutines that have not ended (tests wait for 0).
int server_active_count();

// The local path of a name a client sent: through net_path_translate, and
// only into a served share ("BadSvrN" otherwise), and never out of it by
// a symbolic link ("ErShPath": net/sharing/share_confinement.h).
Err server_resolve_name(const char* name, char* out, size_t size);
// An error about a file of a share as the client may see it: the local
// path `local` in its text replaced by the client's name for it.
Err server_in_client_terms(Err e, const std::string& local, const std::string& name);

}  // namespace qb::net
