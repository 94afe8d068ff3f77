#include "net/client/desktop_hooks.h"

#include "desktop/core/event_queue.h"
#include "desktop/core/progress.h"
#include "desktop/core/upper_hooks.h"
#include "net/sharing/groupings_link.h"
#include "net/transport/request_link.h"
#include "net/transport/station.h"
#include "net/transport/transport.h"
#include "net/notices/window_notices.h"
#include "platform/event_pump.h"
#include "net/layer.h"

namespace qb::net {

int station_quit_message(char* buffer, size_t size) {
  if (size > 0) buffer[0] = '\0';
  Transport* transport = station_transport();
  return transport ? station_quit_message(*transport, buffer, size) : 0;
}

void net_install_desktop_hooks() {
  UpperHooks h{};
  h.station_quit_message = station_quit_message;
  set_upper_hooks(h);
  net_install_window_notices();
  net_install_server_groupings_link();
  // The progress a server reports while it runs a call of ours.
  rpc_set_progress_hook(hourglass_percentage);
  // Windows keep showing, and Escape is seen, while work or a wait runs.
  rpc_set_poll_hook(event_pump_busy_turn);
  transport_set_wait_turn(rpc_wait_turn, kDesktopTurnMs);
  static const bool ends_work = (wimp_on_outermost_leave(rpc_local_progress_end), true);
  (void)ends_work;
}

}  // namespace qb::net
