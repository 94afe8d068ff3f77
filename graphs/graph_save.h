// Saving a graph: to its own name when that is a full path (an absolute
// path), else through the Save box, whose file dialogue proposes "save2"
// ("Graph") under the title "saveas2".  A save writes a new file and
// renames it over the old one, so a failed save keeps the old file; the
// saved graph takes the name and is no longer modified.
#pragma once

#include "graphs/graph_list.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

// `done` is set when the graph was written (false when the user cancelled).
Err graph_save(Graph* graph, bool* done);

// Writes the graph's appearance (no data) as the default graph file (the
// program's "DefaultGr"), replacing it in one step; new graphs then start
// from it.  A failed write keeps the old file and the defaults.
Err graph_save_default(const Graph& graph);

}  // namespace qb::graphs
