// Gathering a graph's records into what its chart draws: the record walk
// over the data sets (`graph_gather`), the gathered-data table filled from
// it, and the chart's categories, series and values read back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphs/graph_record.h"
#include "graphs/graph_table.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

// One record as the walk hands it over, beside its texts: its data set's
// name, the Y field's number, and whether it is counted (value-list
// pre-calls are not).
struct GraphRecordCells {
  std::string_view dataset;
  int32_t y_field = 0;
  bool counted = true;
};
// The texts of one record after multi-valued fields are split: one call
// per part (per pair when X and Z both carry value lists).  An axis with
// no choice gives empty text.  The texts live as long as the graph's data.
using GraphRecordSink = Err (*)(void* context, const GraphRecordCells& cells, std::string_view x,
                                std::string_view y, std::string_view z);

// Walks every record of the data sets in the graph for each Y field (once
// with no Y field when the Y set is empty).  Records with an empty chosen
// cell are skipped; value lists first give uncounted pre-calls in order.
Err graph_gather(const GraphRecord& graph, GraphRecordSink sink, void* context);

struct GraphChartData {
  std::vector<std::string> categories;  // X categories in order
  std::vector<double> positions;        // their numeric X (point charts)
  std::vector<std::string> series;      // series labels in order of first appearance
  std::vector<std::vector<double>> values;  // [category][series], NaN where absent
  bool numeric_x = false;
  bool has_z = false;       // series come from a Z field or several Y fields
  bool averaged = false;
  double y_min = 0, y_max = 0, x_min = 0, x_max = 0;
};

// Gathers the graph into `out`: X is the primary axis (binned by the X
// grouping when numeric), Z or the Y fields the series, Y the summed or
// averaged value (counts with no Y field).  "ArithC" for numbers that
// overflow; "ArithG" for more than 10,000 groups.
Err graph_gather_chart(const GraphRecord& graph, GraphChartData* out);

}  // namespace qb::graphs
