// The numeric range, major step and minor divisions of a chart axis.
//
// A range narrower than 1e-20 is widened to 1e-20 (by |lo| x 1e-12 where
// 1e-20 would vanish beside lo).  The step comes from the smallest power of
// ten P not below the range and n = trunc(P / range):
//   n >= 8: P/100, 2 minor;  6-7: P/20, 5;  4-5: P/20, 2;  2-3: P/10, 5;  1: P/10, 2;
// an axis that is not real gets whole-number minor ticks.  Automatic
// limits are then moved out to whole minor steps from the origin.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

struct GraphAxisScale {
  double min = 0, max = 1, origin = 0;  // origin: the effective origin, within the limits
  double step = 1;
  int32_t minor = 1;
};

// `kind` 2 is a real axis; any other value takes whole-number minor ticks.
// Non-finite numbers give "ArithD".
Err graph_scale_axis(double lo, double hi, double origin, bool automatic, int32_t kind, bool stepped,
                     GraphAxisScale* out);

// The tick positions origin + k x (step / minor) within the limits, at most
// 1,000; `major` gets whether each is a major tick (k a multiple of minor).
int graph_axis_ticks(const GraphAxisScale& s, double* ticks, bool* major, int capacity);

}  // namespace qb::graphs
