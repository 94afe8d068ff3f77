// Printing graphs on the application's printer (shell/printing/layout_print.h): the
// chart's page (420982 x 297646 millipoints) drawn as large as the paper
// less margins of 54000 millipoints on every side allows, keeping its
// proportions, centred in that room.  A graph prints its page as its
// window shows it (its layout); one without a window, the page a window
// would show.  One page a graph; graphs print landscape unless the print
// dialogue chose otherwise.
#pragma once

#include "graphs/graph_list.h"
#include "host/base/error.h"
#include "shell/layer.h"

class QPrinter;

namespace qb::shell {

// Where the chart's page goes on paper `width` x `height` millipoints: its
// scale (paper per page millipoint, above 0 even on paper no larger than
// the margins) and the offset of its top left corner from the paper's.
struct GraphPrintPlacement {
  double scale = 1.0;
  int32_t x = 0, y = 0;
};
GraphPrintPlacement graph_print_placement(int32_t width, int32_t height);

// One page: the graph's chart (drawn first when it has none).  "PrOpen"
// when the printer or its output file cannot be opened.
Err graph_print_page(Graph* graph, QPrinter* printer);
// The print command: the application's printer set to the graphs'
// orientation, the print dialogue (unless `direct` and the printer can
// print without it: a PDF printer with no file named asks; an orientation
// chosen there becomes the graphs'), then the page.
Err graph_print(Graph* graph, bool direct);
// The orientation graphs print in, for every graph: 0 portrait, 1
// landscape (the first).
int& graph_print_landscape();

// The print procedure of a print request for a graph file the printer
// does not know (desktop/core/transfer.h's PrintProc): a graph file
// (type &C28) at `path` is read into a graph without a window, printed on
// the application's printer and let go, and the request is taken (*took
// 1, so the sender is told the type is known).  Another type, or no path
// (the request bounced), is not taken.  A file that cannot be read gives
// its error and prints nothing.
Err graph_print_reply(int32_t* file_type, const char* path, void* caller, int32_t* took);

}  // namespace qb::shell
