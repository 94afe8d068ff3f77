// Mouse-event actions and section dividers in database windows: a click in
// record entry runs the object's (else the window's) action with the window
// as its context; after a run a browse window shows its current record
// again and the other windows on the database take the record changes.
// The pointer finds report-section dividers within reach.
#pragma once
#include "dbwindows/layer.h"

namespace qb::dbwindows {

void dbwin_install_action_hooks();

}  // namespace qb::dbwindows
