/*
 * Decides whether a database path is opened locally or through another station, and connects to
 * that station. server_lookup hands the process's own transport to server_lookup_on, which clears
 * both outputs first, so a return without an error and without a link means a local file. A mutex
 * guards the list of registered addresses; a path starting with byte 2 picks from it, and other
 * paths pass the servable list, the canonical name and the host address in turn.
 */
#include "net/client/server_names.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/services/keys.h"
#include "host/services/network.h"
#include "net/transport/canonical_name.h"
#include "net/transport/request_link.h"
#include "net/sharing/servable_list.h"
#include "net/transport/station.h"
#include "net/layer.h"

namespace qb::net {

namespace {

std::mutex g_guard;
// Entries are only added here, so a number handed out (index plus 1) keeps naming the same
// address.
std::vector<StationAddress> g_registered;

Err no_server(char* canonical_out, size_t size, ServerLink** link_out) {
  *link_out = nullptr;
  if (size > 0) canonical_out[0] = '\0';
  return {};
}

// The terminator needs a byte too: a size of 8 takes at most 7 characters, and a longer name is
// refused, not cut.
Err put_name(const std::string& name, char* out, size_t size) {
  if (name.size() >= size) return err_make(1, "ErBuffOv");
  std::memcpy(out, name.c_str(), name.size() + 1);
  return {};
}

}  // namespace

uint32_t server_register_station(const StationAddress& address) {
  std::lock_guard<std::mutex> lock(g_guard);
  g_registered.push_back(address);
  return static_cast<uint32_t>(g_registered.size());
}

Err server_lookup_on(Transport& transport, const char* path, char* canonical_out, size_t size,
                     ServerLink** link_out) {
  QB_TRY(no_server(canonical_out, size, link_out));
  if (path[0] == 2) {
    // A station of this process, by number: never an address from a text.
    char* end = nullptr;
    // After the first byte, "2:Sales" gives number 2, so entry 1 of the list, and the name
    // "Sales".
    const unsigned long number = std::strtoul(path + 1, &end, 10);
    StationAddress to;
    {
      std::lock_guard<std::mutex> lock(g_guard);
      if (end == path + 1 || *end != ':' || number == 0 || number > g_registered.size())
        return err_make(1, "BadSvrN", path + 1);
      // Copied under the lock, so that the connect below runs without it and a registration
      // meanwhile cannot move the entry.
      to = g_registered[number - 1];
    }
    QB_TRY(put_name(end + 1, canonical_out, size));
    return rpc_connect(transport, to, Transport::station_text(to, -1).c_str(), link_out);
  }
  if (os_key_down(-3)) return {};
  bool servable = true;
  QB_TRY(server_file_servable(path, &servable));
  if (!servable) return {};
  char host[kCanonicalNameSize], name[kCanonicalNameSize];
  // A result that is set but is no error also ends the lookup as a local file.
  if (Err e = server_canonical_name(path, host, sizeof host, name, sizeof name)) return e.is_error() ? e : Err();
  PathStation station;
  char host_name[kCanonicalNameSize];
  QB_TRY(path_station_address(path, host_name, nullptr, sizeof host_name, &station));
  if (station.local()) return {};
  QB_TRY(put_name(name, canonical_out, size));
  StationAddress to{kAcceptedStationId, station_server_port(), station.words[2], 0, 0, 0, 0};
  Err e = rpc_connect(transport, to, host, link_out);
  if (e && size > 0) canonical_out[0] = '\0';
  return e;
}

Err server_lookup(const char* path, char* canonical_out, size_t size, ServerLink** link_out) {
  Transport* station = station_transport();
  if (!station || !station_networking()) return no_server(canonical_out, size, link_out);
  return server_lookup_on(*station, path, canonical_out, size, link_out);
}

}  // namespace qb::net
