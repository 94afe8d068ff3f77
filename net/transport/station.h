// The program's own station: one transport per process.
//
// transport_start makes it from the profile's section "Network":
//   address=  the IPv4 address every socket is bound to (absent or empty:
//             every address of the host)
//   enabled=  "0" starts no transport, and the networking flag is cleared
//   port=     the station's UDP port (absent or empty: 15874): the port it
//             listens on, and the one it reaches the servers of
//             "//host/share/file" names on; two stations of one network
//             that should meet use the same port
//   quiet=    seconds (1 to 3600; absent: 30) that a station's link to this
//             server may stay silent before the server asks whether the
//             station is still there; one that does not answer within
//             five seconds is taken as gone and its record locks freed
//   places=   where a person's open dialogue looks for served databases:
//             host names, addresses or a network's broadcast address (such
//             as 192.168.1.255, which every station of that network
//             hears), separated by commas or spaces; absent: this host
//             only.  Nothing is broadcast unless it is named here.
//   [Shares] the folders this station serves: name=folder (an absolute
//            folder); a name must be a plain name, not a path
// The listening socket takes the station's port, or any port when another
// station on this host has it.  Starting also makes the
// program's turn (the coroutine mutex) and installs the link's progress
// and Escape poll into the engine.
#pragma once

#include <string>
#include <vector>

#include "host/base/error.h"
#include "host/services/network.h"
#include "net/sharing/share_browse.h"
#include "net/transport/transport.h"
#include "net/layer.h"

namespace qb::net {

// Once per process: a second call returns success at once.  A bad address
// in the profile is an error and starts nothing.
Err transport_start();
// Stops the station: closes every link, waits a while for server
// coroutines, closes the sockets.  transport_start may then start it again.
void transport_at_exit();
// The station, or null before transport_start or while networking is off.
Transport* station_transport();
// Whether files may be opened through servers (clear when "enabled" is 0).
bool station_networking();
// The port word that servers named by host are reached on: the profile's
// port once transport_start has read it, else the well-known one.
PortWord station_server_port();

// Where and how to look for served databases (net/sharing/share_browse.h): the
// profile's places, the station's address and port.
BrowseSettings station_browse_settings();

// Serves the folders of the profile's section "Shares"; names that are no
// plain share names (an absolute path, "..", a name with a separator) or
// folders that are not absolute are refused and named in `refused`.  The
// shares now served.
std::vector<ServedShare> station_read_shares(std::vector<std::string>* refused);
bool station_share_name_ok(const std::string& name);

}  // namespace qb::net
