/*
 * Parses the digits in 64 bits and clamps the signed result to 32 bits.
 */
#include "host/text/integer_text.h"

bool writable_read_integer(const char* text, int32_t* out, const char** end) {
  if (end) *end = text;
  if (!text) return false;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // The cap is one above INT32_MAX so that "-2147483648" still negates to exactly INT32_MIN, and
    // it keeps the next v * 10 far from overflowing 64 bits.
    if (v > int64_t{INT32_MAX} + 1) v = int64_t{INT32_MAX} + 1;  // stays saturated
  }
  if (negative) v = -v;
  *out = static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
  if (end) *end = p;
  return true;
}
