// Printing graphs on the application's printer (shell/layout_print.h): the
// chart's page drawn as large as the printable area allows, keeping its
// proportions.  A graph prints its page as its window shows it (its
// layout, from the top left); one without a window, the page a window
// would show.  One page a graph.
#pragma once

#include "graphs/graph_list.h"
#include "host/error.h"

class QPrinter;

// One page: the graph's chart (drawn first when it has none).  "PrOpen"
// when the printer or its output file cannot be opened.
Err graph_print_page(Graph* graph, QPrinter* printer);
// The print command: the application's printer set to the graphs'
// orientation, the print dialogue (unless `direct`; an orientation chosen
// there becomes the graphs'), then the page.
Err graph_print(Graph* graph, bool direct);
// The orientation graphs print in, for every graph: 0 portrait, 1 landscape.
int& graph_print_landscape();
