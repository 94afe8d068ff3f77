/*
 * Looks up texts by number in a table parsed from a built-in resource. The first lookup reads and
 * parses the resource, and later ones use the kept table. app_document_string_field gets its text
 * through app_load_string and cuts one field out of it.
 */
#include "shell/app/string_table.h"

#include <cstdlib>
#include <map>

#include "host/files/resources.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// Lines "ID:text"; '#' lines are comments; "\n" in a text is a line break.
std::map<int32_t, std::string> parse(const char* text, size_t size) {
  std::map<int32_t, std::string> table;
  size_t at = 0;
  while (at < size) {
    size_t end = at;
    while (end < size && text[end] != '\n') ++end;
    std::string line(text + at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Base 0 takes decimal, 0x for hexadecimal and a leading 0 for octal, so "010" is 8. An ID
    // that is not a number reads as 0.
    const int32_t id = static_cast<int32_t>(std::strtol(line.substr(0, colon).c_str(), nullptr, 0));
    std::string value;
    for (size_t i = colon + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
        value += '\n';
        ++i;
      } else {
        value += line[i];
      }
    }
    // When an ID occurs twice, the later line wins.
    table[id] = value;
  }
  return table;
}

const std::map<int32_t, std::string>& table() {
  static const std::map<int32_t, std::string> t = [] {
    ResourceBytes r;
    const uint8_t* file = nullptr;
    size_t size = 0;
    // A resource that cannot be read leaves an empty table for the rest of the run, and lookups
    // then return false.
    if (!resource_find("ShellStrings", &r) || resource_file("ShellStrings", r, &file, &size))
      return std::map<int32_t, std::string>();
    return parse(reinterpret_cast<const char*>(file), size);
  }();
  return t;
}

}  // namespace

bool app_load_string(int32_t id, std::string* text) {
  const auto& t = table();
  auto it = t.find(id);
  if (it == t.end()) {
    text->clear();
    return false;
  }
  *text = it->second;
  return true;
}

std::string app_document_string_field(int32_t id, int n) {
  std::string s;
  if (!app_load_string(id, &s)) return {};
  size_t start = 0;
  // Each round moves start past one line break. For "a", "b", "c" on three lines and n = 1, start
  // becomes 2, the next break is at 3, and the result is "b".
  for (int i = 0; i < n; ++i) {
    start = s.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  const size_t end = s.find('\n', start);
  return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace qb::shell
