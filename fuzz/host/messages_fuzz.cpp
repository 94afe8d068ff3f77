// Any text used as a message token, with or without a default, looks up and
// formats without reading or writing outside its buffers.
#include <cstdint>
#include <cstring>
#include <string>

#include "host/base/error.h"
#include "host/text/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string token(reinterpret_cast<const char*>(data), size);
  token = token.c_str();  // a token is a C string: stop at the first NUL
  const char* text = msgs_lookup(token.c_str());
  char buf[40];
  msgs_lookup_into(token.c_str(), buf, sizeof buf);
  // A text with conversions needs its arguments, which only real callers have.
  if (std::strchr(text, '%') == nullptr) {
    Err e = err_make(1, token.c_str());
    if (std::strlen(e.text()) > 251) __builtin_trap();
  }
  return 0;
}
