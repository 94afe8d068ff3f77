/*
 * Writes, detects and measures the parent-directory step of a path in either name style.
 */
#include "net/transport/path_markers.h"
#include "net/layer.h"

namespace qb::net {

char* path_parent_marker(char* buffer, bool host_style) {
  if (host_style) {
    buffer[0] = '\\';
    buffer[1] = '.';
    buffer[2] = '.';
    return buffer + 3;
  }
  buffer[0] = '.';
  buffer[1] = '^';
  return buffer + 2;
}

bool path_is_parent_marker(const char* text, bool host_style) {
  // An empty string fails on its first byte, so text[1] is not read.
  if (host_style) return text[0] == '.' && text[1] == '.';
  return text[0] == '^';
}

size_t path_parent_marker_length(bool host_style) { return host_style ? 2 : 1; }

}  // namespace qb::net
