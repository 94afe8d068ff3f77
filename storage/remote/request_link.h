// What the storage layer asks of the networking layer's request link: on a
// station that works as a client of a server an error is shown to the user
// and the caller goes on as if it had succeeded, and long operations pass
// their progress in percent (then 100 and 101 at their end) and stop with
// "Escape" when the user pressed it.  The networking layer installs its
// answers once at start-up; until then an error is returned unchanged and
// no operation is stopped.
#pragma once

#include "host/base/error.h"

struct RequestLinkHooks {
  Err (*check_error)(Err error) = nullptr;
  Err (*escape_poll)(int percent) = nullptr;
};

void storage_set_request_link_hooks(const RequestLinkHooks& hooks);
const RequestLinkHooks& storage_request_link_hooks();

// The error as the caller is to see it.
Err request_check_error(Err error);
// Progress of a long operation; "Escape" to stop it.
Err request_escape_poll(int percent);
inline Err request_escape_check(int percent) { return request_escape_poll(percent); }
// The percentage this thread last passed (0 before any): a step of an
// operation that cannot tell its own share polls at it.
int request_last_percent();

// While a quiet scope is open, progress is not shown and nothing is
// stopped: work done in the background between the user's own (a query's
// result filled while the user works) has no progress display to report
// to, and Escape there belongs to whatever the user is doing.
// The last percent passed while the innermost scope was open (-1 while
// none was) is kept for the owner of the scope, who may show it its own
// way (a fill in the background shows it in the status bar).
class RequestPollQuiet {
 public:
  RequestPollQuiet();
  ~RequestPollQuiet();
  RequestPollQuiet(const RequestPollQuiet&) = delete;
  RequestPollQuiet& operator=(const RequestPollQuiet&) = delete;
  int percent() const { return percent_; }

 private:
  friend Err request_escape_poll(int percent);
  RequestPollQuiet* outer_ = nullptr;
  int percent_ = -1;
};
