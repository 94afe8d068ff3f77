/*
 * Connects the desktop to the network by filling its hook table and installing the window notices,
 * groupings link and progress hook.
 */
#include "net/desktop_hooks.h"

#include "desktop/core/progress.h"
#include "desktop/core/upper_hooks.h"
#include "net/groupings_link.h"
#include "net/request_link.h"
#include "net/station.h"
#include "net/window_notices.h"

int station_quit_message(char* buffer, size_t size) {
  // Emptied first, so that without a transport the caller gets 0 and an empty text.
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
}
