/*
 * Answers every look-up with no server and an empty name.
 */
#include "net/server_names.h"

Err server_for_name(const char*, char* canonical_out, size_t size, ServerLink** server_out) {
  *server_out = nullptr;
  if (size > 0) canonical_out[0] = '\0';
  return {};
}
