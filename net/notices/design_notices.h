// Design saves made at a serving station reach the stations sharing the
// file.
//
// A client's design save goes through its server, which tells the other
// stations holding the file when the request is done (net/server/server.h).  A
// user at the serving station saves into the file directly: every design
// row written there (catalogue, field and value rows) is counted on the
// open file (storage/files/blockfile.h), and the idle poll tells each station
// holding a file whose count moved since it was last told that the
// catalogue changed (mode -4; net/notices/layout_notices.h).  A request that told
// the stations itself marks the count as told.
#pragma once

struct DatabaseFile;
#include "net/layer.h"

namespace qb::net {

// Tells the stations holding each local open file whose design rows were
// written since the last time (none holding it: nothing sent).
void net_design_saves_poll();
// The file's design writes so far count as told.
void net_design_saves_told(DatabaseFile* file);

}  // namespace qb::net
