/*
 * Hands the telephony service a bounded, terminated copy of the number and turns a non-zero answer
 * into an error.
 */
#include "desktop/core/phone.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "host/services/telephony.h"

Err phone_dial(const char* number, size_t length) {
  char cut[80];
  if (length > sizeof cut - 1) length = sizeof cut - 1;
  size_t n = 0;
  while (n < length && number[n] != '\0') ++n;
  std::memcpy(cut, number, n);
  cut[n] = '\0';
  const int32_t r = tapi_request_make_call(cut, "Quillbase", "", "");
  if (r == 0) return Err();
  char token[32];
  // Widening before negating avoids overflow for the lowest int32_t; an r of -2 gives "TapiErr2".
  std::snprintf(token, sizeof token, "TapiErr%" PRId64, -static_cast<int64_t>(r));
  return err_make(1, token, cut, r);
}
