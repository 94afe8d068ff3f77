/*
 * Splits a path such as "\\srv\data\a.db" into the station "srv" and the name "//srv/data/a.db" to
 * ask it for, changing separators and nothing else.
 */
#include "net/transport/canonical_name.h"

#include <cstring>
#include <string>
#include "net/layer.h"

namespace qb::net {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

Err server_canonical_name(const char* path, char* host_out, size_t host_size, char* out, size_t size) {
  if (size > 0) out[0] = '\0';
  if (host_size > 0) host_out[0] = '\0';
  if (!is_separator(path[0]) || !is_separator(path[1])) return Err::status(1);
  std::string name = "//";
  const char* p = path + 2;
  const char* host = p;
  while (*p && !is_separator(*p)) ++p;
  const size_t host_length = static_cast<size_t>(p - host);
  if (host_length == 0 || !*p) return Err::status(1);
  const char* share = ++p;
  while (*p && !is_separator(*p)) ++p;
  // The share must be non-empty and followed by a separator and at least one more character, so
  // "//srv/data/" is refused.
  if (p == share || !*p || !p[1]) return Err::status(1);
  for (const char* c = path + 2; *c; ++c) name += is_separator(*c) ? '/' : *c;
  // Using >= keeps a byte for the NUL: 63 characters fit a buffer of 64.
  if (name.size() >= size || host_length >= host_size) return err_make(1, "ErBuffOv");
  std::memcpy(out, name.c_str(), name.size() + 1);
  std::memcpy(host_out, host, host_length);
  host_out[host_length] = '\0';
  return {};
}

}  // namespace qb::net
