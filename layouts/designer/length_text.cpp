/*
 * Scales the number by the unit after it, so "1 in" and "25.4" both come to 72000 millipoints; on
 * failure the result is left untouched.
 */
#include "layouts/designer/length_text.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include "layouts/layer.h"

namespace qb::layouts {

bool length_text_parse(const char* text, double* millipoints) {
  if (!text) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || !std::isfinite(v)) return false;
  while (*end == ' ') ++end;
  // The whole rest must match: "5 mm " with a trailing space fails.
  const std::string unit(end);
  double per = kMillipointsPerMm;
  if (unit == "cm") per *= 10;
  else if (unit == "in") per = 72000;
  else if (unit == "pt") per = 1000;
  else if (!unit.empty() && unit != "mm") return false;
  *millipoints = v * per;
  return true;
}

}  // namespace qb::layouts
