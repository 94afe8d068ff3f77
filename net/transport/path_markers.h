// Parent-directory markers of the two name styles that cross the network:
// ".." after a separator in host style, "^" in RISC OS style.
#pragma once

#include <cstddef>
#include "net/layer.h"

namespace qb::net {

// Writes the marker with its leading separator ("\.." host style, ".^" RISC
// OS style) at `buffer` (room for 3 bytes) and returns the position after it.
char* path_parent_marker(char* buffer, bool host_style);
// Whether `text` begins with a parent marker ("..", or "^").
bool path_is_parent_marker(const char* text, bool host_style);
// The marker's length without its separator: 2 or 1.
size_t path_parent_marker_length(bool host_style);

}  // namespace qb::net
