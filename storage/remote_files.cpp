/*
 * Keeps one process-wide copy of the remote file services and hands it out by reference.
 */
#include "storage/remote_files.h"

namespace {

RemoteFileServices g_services;

}  // namespace

void storage_set_remote_file_services(const RemoteFileServices& services) { g_services = services; }

const RemoteFileServices& remote_file_services() { return g_services; }
