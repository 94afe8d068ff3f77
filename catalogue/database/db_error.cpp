#include "catalogue/database/db_error.h"

#include <cstdarg>

namespace {

// Tokens of the numbers from kDbErrFirst on, in order ("ErNotImp" is the
// engine's own number for it, kDbErrNotImplemented: the language's forms
// that are refused as not built carry it).
constexpr const char* kTokens[kDbErrEnd - kDbErrFirst] = {
    "ErNoMem",  "ErBadFilHn", "ErBadFile", "ErBadBufSz", "ErNoBlocks",
    "ErRcNotFnd", "ErDupKey", "NoTemp",    "ErBuffOv",   "ErNotImp",
    "ErInField", "ErBadRpc2", "ErQuNotFnd", "ErNoFetch",
};

Err make_default(uint32_t number, ...) {
  va_list args;
  va_start(args, number);
  Err e = err_vmake_raw(number, "ErDefault", args);
  va_end(args);
  return e;
}

}  // namespace

Err db_make_error(uint32_t number, ...) {
  // The range test is on the signed number, as callers have always made it.
  int32_t signed_number = static_cast<int32_t>(number);
  if (signed_number < static_cast<int32_t>(kDbErrFirst) ||
      signed_number >= static_cast<int32_t>(kDbErrEnd))
    return make_default(number, static_cast<unsigned>(number));
  va_list args;
  va_start(args, number);
  Err e = err_vmake_raw(number, kTokens[number - kDbErrFirst], args);
  va_end(args);
  return e;
}
