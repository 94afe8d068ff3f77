// The file dialogues of a graph page's "Import into frame..." and "Export
// from frame...": the open dialogue titled by string 2101 with the filter
// list of the selected frame's kind, then the file loaded into the frame;
// the save dialogue titled by string 2201 with the filter list of the
// frame contents' type, then the contents written in the form the chosen
// filter gives (graphs/graph_frame_io.h).  Cancelling does nothing; with
// no frame selected (no contents to export) nothing opens.
#pragma once

#include "graphs/graph_list.h"
#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

Err graph_import_into_frame(Graph* graph);
Err graph_export_from_frame(Graph* graph);

}  // namespace qb::shell
