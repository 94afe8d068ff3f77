/*
 * Makes the process's one Transport from the profile's Network settings, publishes it in guarded
 * statics and takes it down at exit. transport_start checks the settings before it makes the
 * transport and fills the statics only once the station runs, so a failed start can be tried
 * again. The share and browse functions read the profile afresh at each call and need no running
 * station. One mutex guards the station pointer and the two flags; the port is atomic and is read
 * without it.
 */
#include "net/transport/station.h"

#include <arpa/inet.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/core/coroutine.h"
#include "desktop/core/handlers.h"
#include "host/services/profile.h"
#include "net/transport/link_state.h"
#include "host/services/network.h"
#include "net/transport/request_link.h"
#include "net/server/server.h"
#include "net/notices/window_notices.h"
#include "platform/clock.h"
#include "net/layer.h"

namespace qb::net {

namespace {

std::mutex g_station_guard;
std::unique_ptr<Transport> g_station;
// Set also by a start that finds networking off, so that later calls return at once.
bool g_started = false;
bool g_networking = true;
std::atomic<PortWord> g_server_port{kStationListenPort};

// A whole number from `low` to `high`, nothing else, under [Network] `key`
// of the profile; `*given` false when the setting is absent.  Refused in
// `bad_token`'s words.
Err read_whole_number(const char* key, uint32_t low, uint32_t high, const char* bad_token, uint32_t* value,
                      bool* given) {
  const std::string text = profile_read_string("Network", key, "");
  *given = !text.empty();
  *value = 0;
  if (text.empty()) return {};
  uint32_t n = 0;
  for (char c : text) {
    // Testing n before each multiplication keeps it small: with a limit of 65535, "700001" is
    // refused at its sixth digit, when n is 70000, while "70000" ends the loop and fails the test
    // below.
    if (c < '0' || c > '9' || n > high) return err_make(0, bad_token, text.c_str());
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  if (n < low || n > high) return err_make(0, bad_token, text.c_str());
  *value = n;
  return {};
}

// The profile's port (1 to 65535).
Err read_station_port(PortWord* word_out) {
  uint32_t port = 0;
  bool given = false;
  // Ports are held as port words: the default 574 is 0x023E, and UDP port 15874 is 0x3E02, the
  // same two bytes the other way round.
  QB_TRY(read_whole_number("port", 1, 65535, "BadNetPt", &port, &given));
  *word_out = given ? port_word_from_udp(static_cast<uint16_t>(port)) : kStationListenPort;
  return {};
}

// The profile's quiet time of a station's link, in seconds (1 to 3600).
Err read_quiet_time(int32_t* ms_out) {
  uint32_t seconds = 0;
  bool given = false;
  QB_TRY(read_whole_number("quiet", 1, 3600, "BadNetQt", &seconds, &given));
  *ms_out = given ? static_cast<int32_t>(seconds) * 1000 : kQuietLinkMs;
  return {};
}

}  // namespace

Err transport_start() {
  std::lock_guard<std::mutex> lock(g_station_guard);
  if (g_started) return {};
  if (profile_read_string("Network", "enabled", "1") == "0") {
    g_started = true;
    g_networking = false;
    return {};
  }
  const std::string address = profile_read_string("Network", "address", "");
  TransportConfig config;
  if (!address.empty()) {
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return err_make(0, "BadNetAd", address.c_str());
    // s_addr holds the address in network order, so b[0] is its first part: 192 for 192.168.1.5.
    const auto* b = reinterpret_cast<const uint8_t*>(&parsed.s_addr);
    config.bind_host = host_address(b[0], b[1], b[2], b[3]);
  }
  QB_TRY(read_station_port(&config.listen_port));
  QB_TRY(read_quiet_time(&config.quiet_link_ms));
  coroutine_init();
  station_read_shares(nullptr);
  // The notice hook goes in before start, because the receiver thread that start makes calls it
  // without a lock.
  auto station = std::make_unique<Transport>(config);
  // A change notice wakes the idle procedures that take it.
  station->set_notice_hook(wind_idle_nudge);
  server_install(*station);
  QB_TRY(station->start());
  rpc_links_install();
  server_idle_claim(*station).ignore();
  // The windows hear of changes other stations made to the files they show.
  if (net_window_notices_installed()) wind_idle_claim(net_window_notices_idle, nullptr, clock_tick_ms()).ignore();
  transport_running = true;
  station_serves = true;
  station_identity = station->listen_word();
  g_server_port = config.listen_port;
  g_station = std::move(station);
  g_started = true;
  return {};
}

void transport_at_exit() {
  std::unique_ptr<Transport> station;
  {
    std::lock_guard<std::mutex> lock(g_station_guard);
    // Taken out under the lock but stopped outside it: stop may wait for seconds, and
    // station_transport gives null meanwhile instead of blocking.
    station = std::move(g_station);
  }
  if (station) station->stop();
  transport_running = false;
  station_serves = false;
  // A later start makes the station again (qbtool's batch runs command
  // after command in one process, each a station for its own time).
  std::lock_guard<std::mutex> lock(g_station_guard);
  if (g_networking) g_started = false;
}

bool station_share_name_ok(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The cast keeps bytes from 0x80 up from counting as negative, and so as control characters.
  for (char c : name)
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < ' ') return false;
  return true;
}

std::vector<ServedShare> station_read_shares(std::vector<std::string>* refused) {
  std::vector<ServedShare> shares;
  for (auto& [name, folder] : profile_section_entries("Shares")) {
    // A share is a plain name for a folder of this host: never a path.
    if (!station_share_name_ok(name) || folder.empty() || folder[0] != '/') {
      if (refused) refused->push_back(name);
      continue;
    }
    shares.push_back({name, folder});
  }
  net_set_served_shares(shares);
  return shares;
}

BrowseSettings station_browse_settings() {
  BrowseSettings settings;
  const std::string address = profile_read_string("Network", "address", "");
  in_addr parsed{};
  if (!address.empty() && inet_pton(AF_INET, address.c_str(), &parsed) == 1) {
    const auto* b = reinterpret_cast<const uint8_t*>(&parsed.s_addr);
    settings.bind_host = host_address(b[0], b[1], b[2], b[3]);
  }
  // Browsing goes on with defaults where transport_start would refuse: a bad port becomes the
  // well-known one.
  if (read_station_port(&settings.port)) settings.port = kStationListenPort;
  const std::string places = profile_read_string("Network", "places", "");
  std::string place;
  // One step past the end a comma is fed in, which stores the last place: "a, b" stores a at the
  // comma, nothing at the space and b at the end.
  for (size_t i = 0; i <= places.size(); ++i) {
    const char c = i < places.size() ? places[i] : ',';
    if (c == ',' || c == ' ' || c == '\t') {
      if (!place.empty()) settings.places.push_back(place);
      place.clear();
    } else {
      place += c;
    }
  }
  if (settings.places.empty()) settings.places.push_back(settings.bind_host != kAnyHost ? address : "127.0.0.1");
  return settings;
}

// The pointer stays owned here and is good only until transport_at_exit.
Transport* station_transport() {
  std::lock_guard<std::mutex> lock(g_station_guard);
  return g_station.get();
}

PortWord station_server_port() { return g_server_port.load(); }

bool station_networking() {
  std::lock_guard<std::mutex> lock(g_station_guard);
  return g_networking;
}

}  // namespace qb::net
