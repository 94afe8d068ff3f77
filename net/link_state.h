// Stand-in for the networking subsystem's process-wide link state until that
// subsystem exists: no link, this station serves nothing, no transport.
//
// The host services read these, through the hooks that
// net_install_station_hooks() gives them at start-up, to decide how names
// from another station are translated and whether a path lies on a served
// share.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/station_link.h"

// One network link to another station.
struct NetLink {
  // The other station sends long names: translate its names in long-name
  // mode (set when its first name came with two "/" after the station).
  bool long_names = false;
};

// The link whose request is being served now, or null when none is.
inline NetLink* current_link = nullptr;

// Set while this station's server socket is bound.
inline std::atomic<bool> station_serves{false};

// Set once the socket layer has been started.
inline std::atomic<bool> transport_running{false};

// This station's identity word: the transport's socket number in the high
// half and the UDP port in the low half.
inline std::atomic<uint32_t> station_identity{kStationPort};

// Installs the host's station hooks (host/station_link.h) over this state.
// Called once at start-up by the program and by tests that need it.
void net_install_station_hooks();
