// Record changes made at a serving station reach the stations sharing the
// file.
//
// A client's change goes through its server, which tells the other
// stations holding the file when the request is done (net/server/server.h).
// A user at the serving station writes into the file directly (a window's
// store, add or delete, the SQL window, a script, an import): every record
// of a user table written there is counted on the open file
// (storage/files/blockfile.h), and the idle poll tells each station holding
// a file whose count moved since it was last told that its records changed
// (mode 1), so that their windows show the change as they do a client's.
// A request that told the stations itself marks the count as told.
#pragma once

struct DatabaseFile;
#include "net/layer.h"

namespace qb::net {

// Tells the stations holding each local open file whose records were
// written since the last time (none holding it: nothing sent).
void net_record_writes_poll();
// The file's record writes so far count as told.
void net_record_writes_told(DatabaseFile* file);

}  // namespace qb::net
