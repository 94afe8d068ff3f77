/*
 * Keeps one program-wide copy of the remote-file callbacks and reads change counts through it,
 * answering 0 for a null handle, a local file or an uninstalled callback.
 */
#include "storage/remote/remote_files.h"

#include "storage/handles/database_handle.h"

namespace {

RemoteFileServices g_services;

}  // namespace

void storage_set_remote_file_services(const RemoteFileServices& services) { g_services = services; }

const RemoteFileServices& remote_file_services() { return g_services; }

uint32_t dbhandle_remote_changes(const DatabaseHandle* handle) {
  const DatabaseFile* f = handle ? handle->file : nullptr;
  if (!f || !f->remote || !g_services.changes) return 0;
  return g_services.changes(f->remote);
}
