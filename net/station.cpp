/*
 * Holds the process's one network station from start to exit. Starting reads the "Network" profile
 * section, starts a transport and only then publishes it and sets the running flags; g_guard
 * covers the pointer and both state flags. A failed start leaves these untouched, so it can be
 * tried again.
 */
#include "net/station.h"

#include <arpa/inet.h>

#include <memory>
#include <mutex>
#include <string>

#include "desktop/core/coroutine.h"
#include "host/profile.h"
#include "net/link_state.h"
#include "net/request_link.h"

namespace {

std::mutex g_guard;
std::unique_ptr<Transport> g_station;
bool g_started = false;
bool g_networking = true;

}  // namespace

Err transport_start() {
  std::lock_guard<std::mutex> lock(g_guard);
  if (g_started) return {};
  // Networking turned off counts as a successful start: later calls return at once, and
  // station_transport gives null.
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
    const auto* b = reinterpret_cast<const uint8_t*>(&parsed.s_addr);
    config.bind_host = host_address(b[0], b[1], b[2], b[3]);
  }
  coroutine_init();
  auto station = std::make_unique<Transport>(config);
  QB_TRY(station->start());
  rpc_links_install();
  transport_running = true;
  station_serves = true;
  station_identity = station->listen_word();
  g_station = std::move(station);
  g_started = true;
  return {};
}

void transport_at_exit() {
  std::unique_ptr<Transport> station;
  {
    std::lock_guard<std::mutex> lock(g_guard);
    // Taking the pointer out under the lock lets stop run without holding g_guard; from here
    // station_transport gives null.
    station = std::move(g_station);
  }
  if (station) station->stop();
  transport_running = false;
  station_serves = false;
}

Transport* station_transport() {
  std::lock_guard<std::mutex> lock(g_guard);
  return g_station.get();
}

bool station_networking() {
  std::lock_guard<std::mutex> lock(g_guard);
  return g_networking;
}
