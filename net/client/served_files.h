// The engine's own open of a served database: what this layer installs
// into the storage layer (storage/remote/remote_files.h) so that blockfile_open of
// a "//host/share/file" name, and so every window, query and tool that
// opens a database by name, reaches the file on its server.
//
// The open finds the serving station (server_lookup: its link made or
// reused) and opens the file there; the handle's catalogue is fetched from
// the server.  The driver of such files (kind kKindServedDatabase) works
// each record cursor through a cursor of its own on the server:
//   read      moves the server's cursor and brings the record's image back
//   unpack, pack  the database driver's own (images are the server's)
//   write     a new record; its surrogate is taken from the server's
//             counter when the record has none yet
//   replace   a changed record stored over the one read (the old key goes
//             with it), then read back
//   remove    the record read is deleted on the server
//   seek      the server's cursor placed by a packed key
//   set_mode  edit states are kept here; the record locks of holding and
//             editing are the server's ("Locked" when another station's or
//             window's cursor has the record); a server of this build
//             waits up to kServedLockWaitMs for such a lock to come free
//             and sends the record read under it back in the same call,
//             and a changed record is stored and unlocked in one call
// A name that no other station serves is left to the local open.
//
// Change notices: the server tells every other station holding a file
// whose records a request changed.  served_files_poll_notices takes the
// notices that came to the transport and counts them on the files they
// name (dbhandle_remote_changes, storage/remote/remote_files.h) and passes each
// to the listener, when one is installed (the database windows', through
// net/notices/window_notices.h); a notice for a file not open here is dropped.
#pragma once

#include "host/base/error.h"

#include <cstdint>
#include "net/layer.h"

struct DatabaseFile;
struct DatabaseHandle;

namespace qb::net {

// How long the server waits for a record lock that another station or
// window holds before it refuses it: long enough for another station's
// locked change to end, short enough that a person editing the record is
// told at once.
inline constexpr uint32_t kServedLockWaitMs = 500;

class Transport;
struct ServerLink;
struct RemoteFile;

// Installs the services and the driver: names are looked up on
// `transport`, or on the program's station when it is null.  Installing
// again replaces the transport; served_files_uninstall makes every file
// local again.
void served_files_install(Transport* transport);
void served_files_uninstall();
// Takes the change notices waiting on the transport; the number that named
// a file open here.
int served_files_poll_notices();

// Hears each notice that named a file open here: the file, the link to
// the sending station and the notice's mode.  Null: nobody listens.
using ServedNoticeListener = void (*)(DatabaseFile* file, ServerLink* link, int32_t mode);
void served_files_set_notice_listener(ServedNoticeListener listener);
bool served_files_set_notice_listener_installed();  // something is installed (the start-up check)

// The file on its server behind a handle or an open file, or null for a
// local file.
const RemoteFile* served_files_remote(const DatabaseHandle* handle);
const RemoteFile* served_files_remote_file(const DatabaseFile* file);

}  // namespace qb::net
