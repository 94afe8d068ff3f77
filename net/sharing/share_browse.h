// Finding served databases without knowing their names: the stations a
// person may look at, the shares each serves, and the folders and database
// files in a share (the answers of net/sharing/share_listing.h).
//
// Nothing here touches the program's data: the calls may run on any
// thread, so that a dialogue stays live while stations answer.  Each call
// uses a socket of its own, bound to the station's address, and gives up
// after its wait.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "net/sharing/share_listing.h"
#include "net/transport/sockets.h"
#include "net/transport/station_address.h"
#include "net/layer.h"

namespace qb::net {

struct BrowseSettings {
  HostAddress bind_host = kAnyHost;           // the station's own address
  PortWord port = kStationListenPort;         // where stations listen
  std::vector<std::string> places;            // host names, addresses, broadcast addresses
  int32_t wait_ms = 1500;                     // the longest wait for answers
};

struct BrowsedStation {
  HostAddress host = 0;
  std::string address;  // dotted
  std::string name;     // the name it gives itself (may be empty)
  std::vector<std::string> shares;
};

// Asks every place which shares it serves.  The stations that answered,
// in the order of their first answer; a place that cannot be found or does
// not answer is left out.
std::vector<BrowsedStation> browse_stations(const BrowseSettings& settings);

// The folders and database files of "share" or "share/folder/..." at the
// station `host` (a host name or dotted address).  "No reply from station
// %s" when it does not answer within the wait.
Err browse_folder(const BrowseSettings& settings, const std::string& host, const std::string& folder,
                  std::vector<ShareEntry>* entries_out);

}  // namespace qb::net
