/*
 * Gives the host services callbacks that read the station's atomics and the served link afresh on
 * each call, so later changes show without reinstalling.
 */
#include "net/transport/link_state.h"

#include "net/transport/request_link.h"
#include "net/layer.h"

namespace qb::net {

namespace {

// The link whose request this coroutine serves, or null.
ServerLink* served_link() {
  ServerLink* link = rpc_current_link();
  // kAllLinks marks a coroutine serving no single link; the hooks dereference any non-null result,
  // so it becomes null.
  return link == kAllLinks ? nullptr : link;
}

}  // namespace

void net_install_station_hooks() {
  StationLinkHooks h;
  h.serves = [] { return station_serves.load(); };
  h.transport_running = [] { return transport_running.load(); };
  h.identity = [] { return station_identity.load(); };
  h.request_long_names = [] {
    ServerLink* link = served_link();
    return link != nullptr && link->long_names;
  };
  h.set_request_long_names = [](bool long_names) {
    if (ServerLink* link = served_link()) link->long_names = long_names;
  };
  station_link_set_hooks(h);
}

}  // namespace qb::net
