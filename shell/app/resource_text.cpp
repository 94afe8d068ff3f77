/*
 * Cuts a text resource down to its meaningful lines, and a line into words. resource_lines finds
 * the resource and passes its bytes to resource_text_lines; resource_words then works on one such
 * line at a time. No state is kept between calls.
 */
#include "shell/app/resource_text.h"

#include "host/files/resources.h"
#include "shell/layer.h"

namespace qb::shell {

std::vector<std::string> resource_text_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // On a last line without a line break, end is the text's size, so at goes one past it and the
    // loop stops.
    at = end + 1;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line[first] == '#') continue;
    const size_t last = line.find_last_not_of(" \t\r");
    lines.emplace_back(line.substr(first, last - first + 1));
  }
  return lines;
}

bool resource_lines(const char* name, std::vector<std::string>* lines) {
  ResourceBytes r;
  const uint8_t* file = nullptr;
  size_t size = 0;
  if (!resource_find(name, &r) || resource_file(name, r, &file, &size)) return false;
  const auto found = resource_text_lines(std::string_view(reinterpret_cast<const char*>(file), size));
  // Appends, so lines already in the list stay; a failure leaves the list as it was.
  lines->insert(lines->end(), found.begin(), found.end());
  return true;
}

std::vector<std::string> resource_words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::string w;
    // A quote counts only at the start of a word: a"b c" gives the two words a"b and c". Without a
    // closing quote, the word runs to the end of the line.
    if (line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 't') {
          w += '\t';
          ++i;
        } else {
          w += line[i];
        }
      }
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ') w += line[i++];
    }
    words.push_back(w);
  }
  return words;
}

}  // namespace qb::shell
