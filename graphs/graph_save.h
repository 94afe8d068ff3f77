// Saving a graph: to its own name when that is a full path (an absolute
// path), else through the Save box, whose file dialogue proposes "save2"
// ("Graph") under the title "saveas2".  A save writes a new file and
// renames it over the old one, so a failed save keeps the old file; the
// saved graph takes the name and is no longer modified.
#pragma once

#include "graphs/graph_list.h"
#include "host/error.h"

// `done` is set when the graph was written (false when the user cancelled).
Err graph_save(Graph* graph, bool* done);
