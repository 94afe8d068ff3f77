/*
 * Passes errors and escape polls to replaceable hooks; with no hook set, an error comes back
 * unchanged and a poll reports none.
 */
#include "storage/request_link.h"

namespace {

RequestLinkHooks& hooks() {
  static RequestLinkHooks h;
  return h;
}

// Open quiet scopes (one thread holds the program's turn).
int& quiet() {
  static int depth = 0;
  return depth;
}

}  // namespace

RequestPollQuiet::RequestPollQuiet() { ++quiet(); }
RequestPollQuiet::~RequestPollQuiet() { --quiet(); }

void storage_set_request_link_hooks(const RequestLinkHooks& h) { hooks() = h; }

Err request_check_error(Err error) { return hooks().check_error ? hooks().check_error(std::move(error)) : error; }

Err request_escape_poll(int percent) {
  // Scopes nest by count: with two open, closing one still leaves polls silent.
  if (quiet() > 0) return Err();
  return hooks().escape_poll ? hooks().escape_poll(percent) : Err();
}
