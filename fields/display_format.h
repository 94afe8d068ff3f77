// The display format of a field: fixed decimal places, digit groups, sign
// style, colour, prefix and suffix.  16 bytes; all zero is the default.
// Its stored form is the 24-byte record tagged 4100 (fields/value_text.h).
#pragma once

#include <cstdint>

struct DisplayFormat {
  uint32_t flags = 0;   // kFormat* bits below
  int32_t places = 0;   // decimal places when kFormatFixedPlaces is set
  char prefix[4] = {};  // NUL-terminated, at most 3 characters
  char suffix[4] = {};
};
static_assert(sizeof(DisplayFormat) == 16);

enum : uint32_t {
  kFormatFixedPlaces = 1u << 0,
  kFormatDigitGroups = 1u << 1,
  kFormatBrackets = 1u << 2,    // negative numbers in brackets
  kFormatRed = 1u << 3,         // negative numbers in red
};
