#include "fields/interval.h"

namespace {

// How far each unit counts before it carries into the next larger unit;
// 0 for units that do not carry.
constexpr int64_t kCarry[6] = {0, 12, 0, 24, 60, 60};

int64_t floor_div(int64_t v, int64_t m) {
  int64_t q = v / m;
  if (v % m != 0 && (v < 0) != (m < 0)) --q;
  return q;
}

}  // namespace

bool interval_normalise(const IntervalValue& value, int64_t out[6]) {
  bool absent = true;
  for (int i = 0; i < 6; ++i) {
    int32_t p = value.part[i];
    if (p != kIntervalAbsent) absent = false;
    out[i] = p == kIntervalAbsent ? 0 : p;
  }
  for (int i = 5; i > 0; --i) {
    int64_t m = kCarry[i];
    if (m == 0) continue;
    int64_t q = floor_div(out[i], m);
    out[i] -= q * m;
    out[i - 1] += q;
  }
  return absent;
}

int interval_compare(const IntervalValue& a, const IntervalValue& b) {
  int64_t na[6], nb[6];
  bool a_absent = interval_normalise(a, na);
  bool b_absent = interval_normalise(b, nb);
  if (a_absent || b_absent) return static_cast<int>(a_absent) - static_cast<int>(b_absent);
  for (int i = 0; i < 6; ++i)
    if (na[i] != nb[i]) return na[i] < nb[i] ? -1 : 1;
  return 0;
}
