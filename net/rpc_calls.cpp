/*
 * Hands the storage layer this layer's error check and escape poll.
 */
#include "net/rpc_calls.h"

#include "storage/request_link.h"

void net_install_request_link_hooks() {
  RequestLinkHooks h;
  h.check_error = rpc_check_error;
  h.escape_poll = rpc_escape_poll;
  storage_set_request_link_hooks(h);
}
