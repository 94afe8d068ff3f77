// Loads what graphs start from: the default graph file (appearance only)
// and the three colour lists, from the application's Defaults folder.  A
// missing file keeps the built-in answer; a damaged one is reported and
// keeps it too.
#pragma once

#include "graphs/graph_palette.h"
#include "graphs/graph_record.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

Err graph_startup_load(GraphDefaults* defaults, GraphPalettes* palettes);

}  // namespace qb::graphs
