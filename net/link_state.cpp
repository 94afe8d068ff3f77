/*
 * Gives the host hooks that read the link state at each call, so that later changes show without
 * installing them again.
 */
#include "net/link_state.h"

void net_install_station_hooks() {
  StationLinkHooks h;
  h.serves = [] { return station_serves.load(); };
  h.transport_running = [] { return transport_running.load(); };
  h.identity = [] { return station_identity.load(); };
  h.request_long_names = [] { return current_link != nullptr && current_link->long_names; };
  h.set_request_long_names = [](bool long_names) {
    if (current_link) current_link->long_names = long_names;
  };
  station_link_set_hooks(h);
}
