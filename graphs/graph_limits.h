// The axis limits a user fixes (the "Scaling" dialogue's numbers, without
// its window), and comma-separated text read into a graph.
#pragma once

#include <cstdint>
#include <string>

#include "graphs/graph_record.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

struct GraphLimitsInput {
  bool automatic = true;
  bool x_takes_part = false;  // the X field is numeric and the chart is Point or Line
  double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  std::string origin;  // "x,y" when X takes part, else "y"
};

// Whether X limits apply to the graph as it stands.
bool graph_limits_x_takes_part(const GraphRecord& graph);

// Checks and stores the limits: a minimum not below its maximum is "axis4"
// naming the axis ("X" or "Y"); numbers that are not finite "ArithD".
// Nothing changes on error.
Err graph_limits_apply(GraphRecord* graph, const GraphLimitsInput& in);

// Comma-separated text (&DFE) read as one data set; with `headings` its
// first line names the columns.
Err graph_read_csv(GraphRecord* graph, uint32_t source, const std::string& text, bool headings);

// The grouping dialogue's numbers without its window.  Fill: the axis's
// grouping (0 X, 2 Z) with its automatic steps worked out from the field's
// data ("ArithG" when the numbers overflow).  Apply: the edited grouping's
// list compiled and copied into the graph; on error the graph keeps its own.
Err graph_grouping_fill(const GraphRecord& graph, int axis, GraphGrouping* out);
Err graph_grouping_apply(GraphRecord* graph, int axis, const GraphGrouping& edited);

}  // namespace qb::graphs
