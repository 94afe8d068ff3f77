/*
 * Holds the rules of the file dialogues as plain functions without shared state: they turn names,
 * filter indexes and file types into a proposed name, a type, a string id or a parsed filter list.
 */
#include "shell/documents/document_dialogues.h"

#include <strings.h>

#include <algorithm>
#include "shell/layer.h"

namespace qb::shell {

std::string save_as_proposed_name(const std::string& name) {
  // Only the leaf's extension counts: a dot in a folder name is no extension.
  const size_t slash = name.find_last_of('/');
  const size_t leaf = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = name.find_last_of('.');
  // A leaf that starts with its only dot, such as "/a/.notes", counts as having no extension and
  // stays whole.
  if (dot == std::string::npos || dot < leaf || dot == leaf) return name;
  const char* ext = name.c_str() + dot;
  if (::strcasecmp(ext, ".qb1") == 0 || ::strcasecmp(ext, ".ksf") == 0) return name;
  // 251 characters and the four of ".qb1" make at most 255.
  return name.substr(0, std::min<size_t>(dot, 251)) + ".qb1";
}

int32_t save_dialog_type(int32_t type, int index, bool exporting) {
  if (type == 0xC28) {
    static const int32_t kGraph[] = {0xAFF, 0x1666D77, 0x3666D77, 0x1666D65};
    // The tables start at index 2, hence the subtraction; the range check keeps other indexes out
    // of them.
    return index >= 2 && index <= 5 ? kGraph[index - 2] : type;
  }
  if (type != 0xC27 && type != 0xC29) return type;
  if (exporting) {
    static const int32_t kExport[] = {0xDFE, 0xFFF, 0xFFF, 0xAFF, 0x1666D77, 0x3666D77, 0x1666D65, 0xC28};
    return index >= 2 && index <= 9 ? kExport[index - 2] : type;
  }
  return index == 2 ? 0xC29 : type;
}

int32_t import_dialog_type(int index, int32_t own_type) {
  switch (index) {
    case 2: return 0xDFE;
    case 3: return 0xFFF;
    default: return own_type;
  }
}

// Kinds 0 to 3 take strings 2103 to 2106; a greater kind falls back to 2103.
int32_t import_frame_filter(uint32_t kind) { return kind <= 3 ? 2103 + int32_t(kind) : 2103; }

int32_t export_filter(int32_t type) {
  switch (type) {
    case 0xFFF: return 2202;
    case 0xFF9: return 2203;
    case 0x69C: return 2204;
    case 0xAFF: return 2205;
    case 0xC85: return 2207;
    case 0x1666D77:
    case 0x3666D77: return 2208;
    case 0x1666D65: return 2209;
    case 0xC2A: return 2210;
    case 0xD6A: return 2211;
    case 0x695: return 2212;
    default: return 2206;
  }
}

std::vector<FileFilter> file_filters_of(const std::string& s) {
  std::vector<FileFilter> filters;
  size_t at = 0;
  for (;;) {
    const size_t bar1 = s.find('|', at);
    // In "CSV files|*.csv||" the first pair ends at the bar at 15, so the search resumes at 16,
    // finds a bar right there and stops with one filter.
    if (bar1 == std::string::npos || bar1 == at) break;
    const size_t bar2 = s.find('|', bar1 + 1);
    if (bar2 == std::string::npos) break;
    filters.push_back({s.substr(at, bar1 - at), s.substr(bar1 + 1, bar2 - bar1 - 1)});
    at = bar2 + 1;
  }
  return filters;
}

}  // namespace qb::shell
