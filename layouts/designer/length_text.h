// Lengths typed into the designer's dialogues: a number, optionally
// followed by spaces and a unit ("mm", "cm", "in" or "pt"); a bare number
// is millimetres.
#pragma once
#include "layouts/layer.h"

namespace qb::layouts {

// The length in millipoints, unrounded; false for text that is no length
// (no number, an unknown unit, infinity or NaN).
bool length_text_parse(const char* text, double* millipoints);
// Millipoints in a millimetre.
inline constexpr double kMillipointsPerMm = 72000.0 / 25.4;

}  // namespace qb::layouts
