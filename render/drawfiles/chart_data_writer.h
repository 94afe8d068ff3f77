// Writes the data of a bar chart (render/drawfiles/chart_bars.h) into an anchored
// block: the groups, their items and one data-set record for each item
// position, linked by offsets.  For pictures built by code and for tests;
// the graph part lays out its own block.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "host/base/flex.h"
#include "render/drawfiles/chart_bars.h"

struct ChartGroupValues {
  std::vector<double> values;
  double high = 0;  // the top of the group's stack, in data values
  double low = 0;   // its bottom
};

// A group whose stack runs over its values from `zero`: high is zero plus
// the values at or above it, low zero plus those below.
ChartGroupValues chart_stacked_group(std::vector<double> values, double zero);

// Frees the block and writes the groups into it, in order; item i of every
// group belongs to data set i, whose colour number is colours[i] (0 past
// the end of `colours`).  `out` gets the block, the first group, the
// number of items per group (that of the largest group) and where the
// colour number lies in a data-set record.  Fails only for want of memory.
Err chart_data_write(FlexAnchor* block, const std::vector<ChartGroupValues>& groups,
                     const std::vector<int32_t>& colours, ChartBarData* out);
