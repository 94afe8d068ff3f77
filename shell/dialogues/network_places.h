// The network places of the program's open dialogues: the stations that
// serve databases (those the settings name, and those of served files
// opened lately), their shares, and the folders and databases in them.
#pragma once

#include "platform/common_dialogs.h"
#include "shell/layer.h"

namespace qb::shell {

// The places for an open dialogue; none (no `list`) while the station
// does not open files through servers.  Reads the settings now, on the
// program's thread; the list it gives may run on any thread.
NetworkPlaces network_places_for_open();

}  // namespace qb::shell
