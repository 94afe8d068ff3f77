// Graph windows in the main frame's MDI area: each graph window is put in a
// child frame of its own (icon 130), titled as the window, shown at once;
// the frame goes when its window goes.
#pragma once
#include "shell/layer.h"

namespace qb::shell {

// Installs the graph frame calls (graphs/graph_frames.h) and graph
// printing (shell/printing/graph_print.h); a main frame must exist for a frame to be
// made.
void shell_install_graph_frames();

}  // namespace qb::shell
