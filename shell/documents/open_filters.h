// The filters of File > Open: which file type a chosen file is opened or
// imported as, by the filter the user picked.
#pragma once

#include <cstdint>
#include <string>
#include "shell/layer.h"

namespace qb::shell {

constexpr int kOpenFilterCount = 19;

struct OpenFilter {
  const char* text;
  const char* pattern;   // patterns separated by ";"
  int32_t open_as;       // -1: the file's own type
};
extern const OpenFilter kOpenFilters[kOpenFilterCount];

// The open-as type of the 1-based filter index; -1 outside the list.
int32_t open_filter_type(int index);
// The filter list as the file dialogue takes it: "text|pattern|...||".
std::string open_filter_string();

// The open-as file type: -1 to open a file as its own type.
int32_t open_as_file_type();
void set_open_as_file_type(int32_t type);

}  // namespace qb::shell
