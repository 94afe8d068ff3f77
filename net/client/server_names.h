// Which files are opened through a server, and the link to that server.
//
// server_lookup decides for a database file being opened: with networking
// off, with Alt held, for a file the servable list keeps local
// (net/sharing/servable_list.h), or for a path that no other station serves, the
// file is local.  A "//host/share/path" path is served by `host`: the
// station is connected (its link reused when open) and the file's name on
// the server is the path with "/" separators, at most 64 bytes ("ErBuffOv"
// otherwise: a cut name could open another file).  A server that does not
// answer gives "No reply from station %s"; there is no local fallback.
//
// A path whose first byte is 2 names a station registered in this process
// (server_register_station) by its number: "\x02<number>:<name>".
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"
#include "net/transport/station_address.h"
#include "net/layer.h"

namespace qb::net {

struct ServerLink;
class Transport;

// `*link_out` null and `canonical_out` empty for a local file.
Err server_lookup(const char* path, char* canonical_out, size_t size, ServerLink** link_out);
// The same on a given transport (tests; the program's is its station's).
Err server_lookup_on(Transport& transport, const char* path, char* canonical_out, size_t size,
                     ServerLink** link_out);

// A number for a station's address block, for "\x02<number>:" paths.
uint32_t server_register_station(const StationAddress& address);

}  // namespace qb::net
