// What the host's name and address services ask of the networking layer:
// whether this station serves, whether the transport runs, the station's
// identity word, and the naming mode of the link whose request is being
// served now.  The networking layer installs its answers once at start-up
// (and tests install their own); until then there is no link, this station
// serves nothing and no transport runs.
#pragma once

#include <cstdint>

struct StationLinkHooks {
  // This station's server socket is bound.
  bool (*serves)() = nullptr;
  // The socket layer has been started.
  bool (*transport_running)() = nullptr;
  // This station's identity word: the transport's socket number in the high
  // half and the UDP port in the low half.
  uint32_t (*identity)() = nullptr;
  // The link whose request is being served now sends long names (false
  // when no request is being served).
  bool (*request_long_names)() = nullptr;
  // Notes the naming mode of the link whose request is being served now
  // (nothing when none is).
  void (*set_request_long_names)(bool long_names) = nullptr;
};

// The UDP port of the station protocol: the identity's low half until the
// transport says otherwise.
inline constexpr uint32_t kStationPort = 574;

// Replaces the hooks (a hook left null answers as with no network).
void station_link_set_hooks(const StationLinkHooks& hooks);
const StationLinkHooks& station_link_hooks();

bool station_link_serves();
bool station_link_transport_running();
uint32_t station_link_identity();
bool station_link_long_names();
void station_link_note_long_names(bool long_names);
