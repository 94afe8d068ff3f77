// The request link's error check and progress poll, as the engine below
// reaches them (storage/remote/request_link.h's hooks).
//
// rpc_check_error: on a station that is a client of a server (a database
// is open here through its server) and not serving a request itself, the
// error is shown where the user is (rpc_raise_error) and the caller goes
// on as if it had succeeded; everywhere else it is returned unchanged.
// rpc_escape_poll / rpc_escape_check: long operations pass their progress
// in percent (then 100 and 101 at their end) and stop with "Escape" when
// the user pressed it (net/transport/request_link.h's link_escape_poll, once
// rpc_links_install() has run).  The fields' errors (FieldServices::
// raise_error) go through rpc_raise_error too.
#pragma once

#include "host/base/error.h"
#include "host/services/upcalls.h"
#include "net/layer.h"

namespace qb::net {

// Counts this station as a client whatever it holds open (tests).
inline bool station_is_client = false;

// Progress of long operations: the request link's poll, installed with the
// hooks below (net_install_request_link_hooks); tests install a poll that
// presses Escape.
using EscapePoll = Err (*)(int percent);
inline EscapePoll escape_poll_hook = nullptr;

// Whether this station is a client of a server: a database is open here
// through its server.
bool station_has_server();
Err rpc_check_error(Err error);

inline Err rpc_escape_poll(int percent) { return escape_poll_hook ? escape_poll_hook(percent) : Err(); }

inline Err rpc_escape_check(int percent) { return rpc_escape_poll(percent); }

// Gives the storage layer's request-link hooks (storage/remote/request_link.h)
// these answers.  Called once at start-up by the program and by tests that
// need it.
void net_install_request_link_hooks();

}  // namespace qb::net
