// Telling the other stations that share a database of a layout save, and
// answering such news from a server.
//
// Serving side (station_notify_others): every client station that holds
// the file through a server link (other than the link being served, whose
// station asked for the save) is sent a change notice with the mode:
//   -1  suspend: the held entry is marked; the station answers with the
//       call 40 within 3 s (this side replies with an empty group 40), does
//       the work, then calls 41 with a group 42 carrying its result
//       {error number, text length, token length} and the two texts; this
//       side reads it and answers with an empty group 41;
//   -2  resume, for the marked entries: the same without the 40;
//   other modes (record changes, -4 the catalogue changed) are sent and
//   not waited for.
// The waits take the link's turn (net/transport/request_link.h, rpc_wait): the
// link's coroutine hands the call 40 or 41 over instead of running it.
// The first refusal of a suspend (a window editing there, "Locked3") or a
// station that does not answer ends the walk; every marked station is then
// resumed (-2) and the refusal returned.  Errors of a resume are raised
// where the user is (rpc_raise_error) and do not stop the walk.
//
// Client side: a notice of mode -1 or -2 for a file open here becomes a
// request of the windows' pending list (dbwindows/views/window_suspend.h) naming
// the station by a number of this table; the windows' replies 40, 41 and 42
// go back on the link to that server (net_layout_reply).
//
// Window side: the suspension's "tell the other stations" hook
// (net_notify_layout_save) sends request 39 to the server of a served file
// (-1 before the save, -2 after) and calls station_notify_others for a file
// of this station.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "net/layer.h"

struct DatabaseFile;

namespace qb::net {

struct ServerLink;

// Tells the other stations holding `file` (see above); `current` is left
// out (null: none).
Err station_notify_others(ServerLink* current, DatabaseFile* file, int32_t mode);

// The pending list's number for the station at the other end of a client
// link (>= 1), and the link of a number while it lives (else null).
int32_t net_station_number(ServerLink* link);
ServerLink* net_station_link(int32_t number);

// SuspendCalls::reply: code 40, 41 or 42 (with the result) to the station.
void net_layout_reply(int32_t station, int32_t code, const Err& result);
// SuspendCalls::notify_others: mode -1 before a layout save of the file
// (a window's file name), 3 after it.
Err net_notify_layout_save(const char* file, int32_t mode);

// Request 39 on the server: the client of `link` saves the layouts of the
// held database (-1 before, -2 or 3 after): this station's windows on it
// are suspended or resumed and the other stations told.
Err server_layout_lock(ServerLink* link, DatabaseFile* file, int32_t mode);

}  // namespace qb::net
