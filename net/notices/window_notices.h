// Change notices reaching the database windows of this station.
//
// A server tells the other stations holding a file when a request changed
// its records (net/client/served_files.h).  Each notice that names a file open
// here becomes a request of the windows' pending list
// (dbwindows/views/window_suspend.h) under the file's name as its windows know
// it, once per file and mode however many notices came; the idle
// procedure serves the list, and a record change makes every browse
// window on the file show its current record and count again through the
// server.  A window in the middle of an edit keeps it: it refreshes at the
// next notice after the edit.  A server's news of a layout save (modes -1
// and -2) is queued once per file, even with no window on it, since the
// server waits for the answer (net/notices/layout_notices.h).  News that the
// file's catalogue changed (mode -4), and the end of a layout save there
// (-2), make the catalogue of each open database on the file be fetched
// again from its server at the next poll, before the windows resume.  A
// table whose fields changed there takes the new list; where the windows
// hold the old one they are suspended and resumed around a second fetch,
// or, while one of them is editing, the file is tried again each second
// (net/notices/table_shapes.h).  The layouts are read again from the server too,
// each where no window shows it at the time (suspended windows do not).
// Installing also gives the windows' suspension its "tell the other
// stations" and reply calls, when no other part gave them.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "net/layer.h"

struct DatabaseFile;

namespace qb::net {

// Installs the listener and the windows' refresh for record changes (the
// program, at start-up; the windows' own refresh is left when another part
// installed one).  The idle procedure is claimed when the station starts.
void net_install_window_notices();
// Whether they are installed.
bool net_window_notices_installed();
// Takes the notices waiting now and serves the windows' requests; the
// first error.
Err net_window_notices_poll();
// A client's design change was applied to a file of this station (its
// replaced tables retired while read here): at the next poll this
// station's windows on the file that still read a retired table are
// suspended and resumed on the new fields (tried again each second while
// one of them is editing).
void net_follow_served_design(DatabaseFile* file);
// A client's request changed records of a file of this station: at the
// next poll this station's own browse windows on the file show their
// current record and count again (an editing window at the next change
// after its edit), as another station's windows do at the notice.
void net_follow_served_records(DatabaseFile* file);
// The idle procedure: polls every 100 ms.
Err net_window_notices_idle(void* handle, uint32_t* due);

}  // namespace qb::net
