// The measurement and zoom readers: any bytes, with limits and a unit taken
// from the first bytes, read as a field's text.  The value always lies within
// the limits, the unit within the table, and what is shown for it reads
// back to a length within one unit's rounding of it.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/menus/measure_field.h"

using namespace qb::shell;

namespace {
int32_t word(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 13) return 0;
  int32_t minimum = word(data), maximum = word(data + 4);
  const int32_t value = word(data + 8);
  const int unit = data[12] % 4;
  if (minimum > maximum) std::swap(minimum, maximum);
  const std::string text(reinterpret_cast<const char*>(data + 13), size - 13);
  const char* c = text.c_str();  // up to the first zero byte, as an icon holds it

  const MeasureParse r = measure_parse(c, kMeasureUnits, unit, value, minimum, maximum);
  if (r.unit < 0 || r.unit > 3) std::abort();
  if (r.has_number && (r.value < minimum || r.value > maximum)) std::abort();
  if (!r.has_number && r.value != value) std::abort();

  char shown[64];
  measure_format(r.value, kMeasureUnits[r.unit], shown, sizeof shown);
  if (std::strlen(shown) >= sizeof shown) std::abort();
  if (r.has_number) {
    const MeasureParse back = measure_parse(shown, kMeasureUnits, r.unit, 0, INT32_MIN, INT32_MAX);
    if (!back.has_number || back.bell || back.unit != r.unit) std::abort();
    const double diff = std::fabs(double(back.value) - double(r.value));
    if (diff > kMeasureUnits[r.unit].millipoints * 0.01 + 1 && std::fabs(double(r.value)) < 1e6) std::abort();
  }
  (void)unit_name_compare(c, "mm");

  const int32_t zoom = zoom_read_text(c, value, static_cast<int32_t>(data[12]) * 8);
  if (zoom < 1 || zoom > kZoomMaximum) std::abort();
  return 0;
}
