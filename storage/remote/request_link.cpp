/*
 * Passes errors and progress to the installed hooks, or answers neutrally without them; an open
 * quiet scope intercepts progress before the hook sees it.
 */
#include "storage/remote/request_link.h"

namespace {

RequestLinkHooks& hooks() {
  static RequestLinkHooks h;
  return h;
}

// The innermost open quiet scope (one thread holds the program's turn).
RequestPollQuiet*& innermost() {
  static RequestPollQuiet* scope = nullptr;
  return scope;
}

}  // namespace

RequestPollQuiet::RequestPollQuiet() : outer_(innermost()) { innermost() = this; }
// Scopes must close in reverse order of opening, since each puts back the one it found.
RequestPollQuiet::~RequestPollQuiet() { innermost() = outer_; }

void storage_set_request_link_hooks(const RequestLinkHooks& h) { hooks() = h; }
const RequestLinkHooks& storage_request_link_hooks() { return hooks(); }

Err request_check_error(Err error) { return hooks().check_error ? hooks().check_error(std::move(error)) : error; }

namespace {
thread_local int t_last_percent = 0;
}  // namespace

int request_last_percent() { return t_last_percent; }

Err request_escape_poll(int percent) {
  // Values outside 0 to 100, such as a closing 101, still reach the hook but leave the remembered
  // percentage alone.
  if (percent >= 0 && percent <= 100) t_last_percent = percent;
  if (RequestPollQuiet* scope = innermost()) {
    if (percent >= 0 && percent <= 100) scope->percent_ = percent;
    return Err();
  }
  return hooks().escape_poll ? hooks().escape_poll(percent) : Err();
}
