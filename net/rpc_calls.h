// Stand-in for the request link's error check and progress poll until the networking subsystem exists.
//
// rpc_check_error: on a station connected to a server (and not serving
// itself) an error is shown to the user and the caller goes on as if it had
// succeeded; everywhere else the error is returned unchanged.
// rpc_escape_poll / rpc_escape_check: long operations pass their progress
// in percent (then 100 and 101 at their end) and stop with "Escape" when
// the user pressed it.
#pragma once

#include "host/error.h"
#include "host/upcalls.h"

// Set while this station works as a client of a server.  Tests set it.
inline bool station_is_client = false;

// Progress of long operations; tests install a poll that presses Escape.
using EscapePoll = Err (*)(int percent);
inline EscapePoll escape_poll_hook = nullptr;

inline Err rpc_check_error(Err error) {
  if (!station_is_client || !error) return error;
  report_error_box(error).ignore();
  return {};
}

inline Err rpc_escape_poll(int percent) { return escape_poll_hook ? escape_poll_hook(percent) : Err(); }

inline Err rpc_escape_check(int percent) { return rpc_escape_poll(percent); }

// Gives the storage layer's request-link hooks (storage/request_link.h)
// these answers.  Called once at start-up by the program and by tests that
// need it.
void net_install_request_link_hooks();
