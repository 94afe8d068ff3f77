/*
 * Connects the server groupings hooks and the log-in to the station that serves a database. A
 * fetch loads the password block that station sends, and a release hands back a changed block or
 * just the lock. Where there is no remote file, the fetch reports none and the release does
 * nothing.
 */
#include "net/sharing/groupings_link.h"

#include <vector>

#include "catalogue/passwords/passwd_block.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/passwords/server_groupings.h"
#include "net/client/client_stubs.h"
#include "net/client/served_files.h"
#include "storage/passwords/passwd_login.h"
#include "net/layer.h"

namespace qb::net {

namespace {

const RemoteFile* remote_of(DocumentWindow* window) {
  return window && window->view ? served_files_remote(window->view->handle) : nullptr;
}

Err fetch_from(const RemoteFile* file, int kind, PasswordBlock* out, bool* none) {
  *none = false;
  if (!file) {
    *none = true;
    return {};
  }
  std::vector<uint8_t> bytes;
  QB_TRY(rpc_req50(*file, kind, &bytes));
  Err e = passwd_load(out, bytes.data(), static_cast<long>(bytes.size()));
  // A block can load without an error and still be marked damaged. Making that an error lets the
  // next step give back the lock.
  if (!e && out->damaged) e = err_make(1, "BadFile");
  // A lock taken for a table that cannot be read is given back.
  if (e && kind == 2) rpc_req51(*file, kind, nullptr).ignore();
  out->server = true;
  return e;
}

Err fetch(DocumentWindow* window, int kind, PasswordBlock* out, bool* none) {
  return fetch_from(remote_of(window), kind, out, none);
}

Err release(DocumentWindow* window, int kind, const PasswordBlock* changed) {
  const RemoteFile* file = remote_of(window);
  if (!file) return {};
  if (kind != 2 && !changed) return {};  // a read holds no lock
  std::vector<uint8_t> bytes;
  if (changed && changed->length) {
    const auto* p = reinterpret_cast<const uint8_t*>(changed->data.bytes());
    bytes.assign(p, p + changed->length);
  }
  // A null pointer gives up the lock without a change, whereas an empty list stands for a changed
  // block of length 0.
  return rpc_req51(*file, kind, changed ? &bytes : nullptr);
}

}  // namespace

void net_install_server_groupings_link() {
  ServerGroupingsLink& link = server_groupings_link();
  link.fetch = fetch;
  link.release = release;
  // A served database's log-in reads them too, to find the station's user.
  passwd_set_server_groupings_fetch([](const DatabaseHandle* handle, PasswordBlock* out, bool* none) {
    // Kind 0 only reads, so the log-in takes no lock and owes no release.
    return fetch_from(served_files_remote(handle), 0, out, none);
  });
}

}  // namespace qb::net
