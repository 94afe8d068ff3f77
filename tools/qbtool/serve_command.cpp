// qbtool serve: this host's station serves the folders of the profile's
// [Shares] without a window, until it is told to stop (SIGTERM or SIGINT).
//
// The station's server runs on its own threads; this thread only lets them
// have the engine while it waits for a signal, and resends change notices
// that were not acknowledged.  At the stop every link closes, every file a
// station had open is flushed and closed, and the event log says so.
#include <signal.h>
#include <time.h>

#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "desktop/core/coroutine.h"
#include "net/server/event_log.h"
#include "net/transport/link_state.h"
#include "net/transport/rpc_calls.h"
#include "net/transport/sockets.h"
#include "net/transport/station.h"
#include "storage/files/open_files.h"
#include "tools/qbtool/qbtool_text.h"

using namespace qb::net;

static int serve_until_stopped(const sigset_t& stop) {
  std::vector<std::string> refused;
  const std::vector<ServedShare> shares = station_read_shares(&refused);
  for (const std::string& name : refused)
    err_line("qbtool: the share '" + name + "' is not served: a share is a plain name for an absolute folder");
  if (shares.empty()) {
    err_line("qbtool: the profile serves no folder: add NAME=FOLDER lines to its [Shares] section");
    return 1;
  }
  cat_install_field_services();
  net_install_station_hooks();
  net_install_request_link_hooks();
  if (Err e = transport_start(); e.is_error()) {
    err_line(std::string("qbtool: ") + error_text(e));
    return 1;
  }
  Transport* station = station_transport();
  if (!station) {
    err_line("qbtool: networking is off in the profile ([Network] enabled=0)");
    return 1;
  }
  const unsigned port = port_word_to_udp(station->listen_port());
  for (const auto& [name, folder] : shares) {
    const std::string line = "Serving '" + name + "' (" + folder + ") on UDP port " + std::to_string(port);
    out_line(line);
    event_log_info(line.c_str());
  }
  std::fflush(stdout);

  int signal_number = 0;
  while (signal_number <= 0) {
    const int levels = coroutine_wait_begin();
    const timespec wait{0, 50 * 1000 * 1000};
    signal_number = sigtimedwait(&stop, nullptr, &wait);
    coroutine_wait_end(levels);
    if (signal_number <= 0) station->poll_notices();
  }
  const std::string stopping = std::string("Serving stopped by ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM");
  transport_at_exit();
  const Err closed = blockfile_release(nullptr, Err());
  if (closed.is_error()) {
    err_line(std::string("qbtool: ") + error_text(closed));
    event_log_report(kEventError, closed.text());
  }
  event_log_info(stopping.c_str());
  out_line(stopping);
  return closed.is_error() ? 1 : 0;
}

int cmd_serve() {
  // Blocked before the serving threads start, so that they inherit the
  // mask and the signals wait for this one; put back afterwards, so that a
  // later command of a batch can be stopped with Ctrl+C again.
  sigset_t stop, was;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, &was);
  const int status = serve_until_stopped(stop);
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  return status;
}
