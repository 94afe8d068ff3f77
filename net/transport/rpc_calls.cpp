#include "net/transport/rpc_calls.h"

#include "fields/field_desc.h"
#include "net/transport/request_link.h"
#include "storage/files/open_files.h"
#include "storage/remote/remote_files.h"
#include "storage/remote/request_link.h"
#include "net/layer.h"

namespace qb::net {

bool station_has_server() {
  if (station_is_client) return true;
  for (DatabaseFile* d = blockfile_list(); d; d = d->next)
    if (d->kind == kKindServedDatabase) return true;
  return false;
}

Err rpc_check_error(Err error) {
  if (!error) return error;
  // Inside the server the error goes back to the client as the reply.
  if (rpc_current_link() != nullptr || !station_has_server()) return error;
  rpc_raise_error(error).ignore();
  return {};
}

void net_install_request_link_hooks() {
  RequestLinkHooks h;
  h.check_error = rpc_check_error;
  h.escape_poll = rpc_escape_poll;
  storage_set_request_link_hooks(h);
  // Long operations poll through the request link whether or not the
  // station runs: with no link it is the local Escape and the busy state.
  rpc_links_install();
  // Errors of the fields go where the user is: to the station being served.
  field_services().raise_error = [](const Err& error) { rpc_raise_error(error).ignore(); };
}

}  // namespace qb::net
