/*
 * Forwards questions about the network link to replaceable function pointers kept in one static.
 * Each pointer is tested before its call, so a missing one answers false, or kStationPort for the
 * identity, and a missing setter does nothing.
 */
#include "host/services/station_link.h"

namespace {

StationLinkHooks& hooks() {
  static StationLinkHooks h;
  return h;
}

}  // namespace

void station_link_set_hooks(const StationLinkHooks& h) { hooks() = h; }
const StationLinkHooks& station_link_hooks() { return hooks(); }

bool station_link_serves() { return hooks().serves && hooks().serves(); }

bool station_link_transport_running() { return hooks().transport_running && hooks().transport_running(); }

uint32_t station_link_identity() { return hooks().identity ? hooks().identity() : kStationPort; }

bool station_link_long_names() { return hooks().request_long_names && hooks().request_long_names(); }

void station_link_note_long_names(bool long_names) {
  if (hooks().set_request_long_names) hooks().set_request_long_names(long_names);
}
