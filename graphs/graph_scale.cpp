/*
 * Works out the range and tick steps of a chart axis, then lists its tick positions.
 * graph_scale_axis makes the range usable, picks a major step and a number of minor parts from its
 * size, and for automatic limits moves the ends out to whole ticks. graph_axis_ticks takes that
 * result and counts ticks from the origin, not from the minimum.
 */
#include "graphs/graph_scale.h"

#include <cmath>
#include "graphs/layer.h"

namespace qb::graphs {

namespace {
// Next to a large value 1e-20 is lost in rounding: 5 + 1e-20 is still 5, so the second step adds
// 5e-12 instead.
void widen(double lo, double* hi) {
  if (*hi - lo >= 1e-20) return;
  *hi = lo + 1e-20;
  if (*hi == lo) *hi = lo + std::fabs(lo) * 1e-12;
}
}  // namespace

Err graph_scale_axis(double lo, double hi, double origin, bool automatic, int32_t kind, bool stepped,
                     GraphAxisScale* out) {
  if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(origin)) return err_make(1, "ArithD");
  if (automatic) {
    lo = std::fmin(lo, origin);
    hi = std::fmax(hi, origin);
  } else {
    if (hi < lo + 1e-20) widen(lo, &hi);
    // Fixed limits win over the origin, which is pulled inside them.
    origin = std::fmin(std::fmax(origin, lo), hi);
  }
  widen(lo, &hi);
  double step = 1;
  int32_t minor = 1;
  if (stepped) {
    double range = hi - lo;
    if (!std::isfinite(range) || !(range > 0)) return err_make(1, "ArithD");
    double p = 1;
    // Finds the smallest power of ten not below the range: 37 gives 100. The ratio is then
    // trunc(2.7) = 2, so the step is 10 in 5 parts.
    for (int i = 0; i < 400 && p < range; i++) p *= 10;
    for (int i = 0; i < 400 && p / 10 >= range; i++) p /= 10;
    if (!std::isfinite(p) || p == 0) return err_make(1, "ArithD");
    double ratio = std::trunc(p / range);
    int n = ratio < 1 ? 1 : ratio > 10 ? 10 : static_cast<int>(ratio);
    if (n >= 8) step = p * 0.01, minor = 2;
    else if (n >= 6) step = p * 0.05, minor = 5;
    else if (n >= 4) step = p * 0.05, minor = 2;
    else if (n >= 2) step = p * 0.1, minor = 5;
    else step = p * 0.1, minor = 2;
    // For these kinds ticks come no closer than 1 apart. A range of 7 gives step 1 in 2 parts,
    // which becomes 1 part.
    if (kind != 2 && step < minor) {
      if (step < 1) step = 1;
      minor = static_cast<int32_t>(std::trunc(step));
      if (minor < 1) minor = 1;
    }
    if (automatic) {
      // Both ends move to whole tick spacings from the origin: 0 to 37 with spacing 2 takes
      // ceil(18.5) = 19 spacings and ends at 38.
      double m = step / minor;
      if (hi > origin) {
        double k = std::ceil((hi - origin) / m);
        hi = origin + k * m;
      }
      if (lo < origin) {
        double k = std::ceil((origin - lo) / m);
        lo = origin - k * m;
      }
      if (!(hi > lo)) widen(lo, &hi);
    }
  }
  if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(step) || !(hi > lo)) return err_make(1, "ArithD");
  out->min = lo, out->max = hi, out->origin = origin, out->step = step, out->minor = minor;
  return Err();
}

int graph_axis_ticks(const GraphAxisScale& s, double* ticks, bool* major, int capacity) {
  double spacing = s.step / (s.minor < 1 ? 1 : s.minor);
  if (!(spacing > 0) || !std::isfinite(spacing)) return 0;
  int cap = capacity < 1000 ? capacity : 1000;
  // The 1e-9 keeps an end tick that rounding has put just outside. Too many ticks for the arrays
  // gives none at all, not a part of them.
  double up = std::floor((s.max - s.origin) / spacing + 1e-9), down = std::ceil((s.min - s.origin) / spacing - 1e-9);
  if (!std::isfinite(up) || !std::isfinite(down) || up - down + 1 > cap) return 0;
  int n = 0;
  for (double k = down; k <= up && n < cap; k++) {
    ticks[n] = s.origin + k * spacing;
    // Every `minor`-th tick from the origin is major, on both sides: with 5 parts, k = -5, 0 and
    // 5.
    major[n] = std::fmod(std::fabs(k), static_cast<double>(s.minor < 1 ? 1 : s.minor)) == 0;
    n++;
  }
  return n;
}

}  // namespace qb::graphs
