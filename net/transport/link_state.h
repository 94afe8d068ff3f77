// The station's process-wide link state, as the host's name and address
// services read it (host/services/station_link.h) through the hooks that
// net_install_station_hooks() gives them at start-up: whether this station
// serves (its server socket is bound), whether the transport runs, the
// station's identity word, and the naming mode of the link whose request
// is being served now (rpc_current_link, net/transport/request_link.h): a station
// that sent a name with two "/" after the station sends long names, and
// its names are translated in long-name mode from then on.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/services/station_link.h"
#include "net/layer.h"

namespace qb::net {

// Set while this station's server socket is bound.
inline std::atomic<bool> station_serves{false};

// Set once the socket layer has been started.
inline std::atomic<bool> transport_running{false};

// This station's identity word: the transport's socket number in the high
// half and the UDP port in the low half.
inline std::atomic<uint32_t> station_identity{kStationPort};

// Installs the host's station hooks (host/services/station_link.h) over this state.
// Called once at start-up by the program and by tests that need it.
void net_install_station_hooks();

}  // namespace qb::net
