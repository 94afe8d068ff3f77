// The account of the person at another station, as this host can vouch
// for it.
//
// A station's requests carry no user: a server that took an account name
// from a station's word would let anyone be anyone.  A station on this
// same host is a process here, and the socket it sends from belongs to its
// account: its owner is read from the kernel's table of UDP sockets
// (/proc/net/udp), by the station's address and port.  A station on
// another host has no account this host can vouch for.
#pragma once

#include <string>

#include "net/transport/station_address.h"
#include "net/layer.h"

namespace qb::net {

// The account name of the station whose link has this address; "" when it
// is not on this host or its socket cannot be found.
std::string station_account_of(const StationAddress& address);

// The same from the kernel's table given as text (the test's seam): the
// owner of the socket bound to `host` (or to any address) and `udp_port`.
std::string station_account_in(const std::string& table, HostAddress host, uint16_t udp_port);

}  // namespace qb::net
