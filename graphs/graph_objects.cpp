/*
 * Turns the bytes of a Draw file into text, with a line for the page and one for each object.
 * graph_object_list prints the page box from the 40-byte header and gives the rest to walk, which
 * steps from object to object by the size word and calls itself for the inside of a group. Both
 * append to one string, so lines come in file order, indented two spaces a level.
 */
#include "graphs/graph_objects.h"

#include <cstdio>

#include "host/base/bytes.h"
#include "render/drawfiles/drawfile_format.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {
void walk(const std::vector<uint8_t>& f, uint32_t at, uint32_t end, int depth, std::string* out) {
  while (at + 8 <= end && at + 8 <= f.size()) {
    uint32_t type = get_le32(&f[at]), size = get_le32(&f[at + 4]);
    // A size below 8 would not even cover the type and size words, and 0 would never move `at` on.
    // Only this level stops here: a group's caller carries on after the group.
    if (size < 8 || at + size > end || at + size > f.size()) {
      *out += "damaged object\n";
      return;
    }
    char line[400];
    std::string indent(static_cast<size_t>(depth) * 2, ' ');
    if (type == 0) {
      std::string names;
      // An entry is a number byte, a name and a zero byte; a zero number ends the table. Bytes 1,
      // A, b, 0, 0 give " 1=Ab".
      for (uint32_t p = at + 8; p < at + size && f[p];) {
        uint32_t q = p + 1;
        std::string name;
        while (q < at + size && f[q]) name += static_cast<char>(f[q++]);
        names += " " + std::to_string(f[p]) + "=" + name;
        p = q + 1;
      }
      *out += indent + "fonts" + names + "\n";
    } else if (size >= 24) {
      int32_t x0 = get_le32s(&f[at + 8]), y0 = get_le32s(&f[at + 12]), x1 = get_le32s(&f[at + 16]),
              y1 = get_le32s(&f[at + 20]);
      const char* name = type == 1 ? "text" : type == 2 ? "path" : type == 6 ? "group" : type == 12 ? "ttext" : "object";
      snprintf(line, sizeof line, "%s%s %d %d %d %d", indent.c_str(), name, x0, y0, x1, y1);
      *out += line;
      if (type == 2 && size >= 40) {
        snprintf(line, sizeof line, " fill %08X outline %08X", get_le32(&f[at + 24]), get_le32(&f[at + 28]));
        *out += line;
      }
      // Type 12 has 28 more bytes before its colour than type 1, which moves the colour from 24 to
      // 52 and the string from 52 to 80.
      uint32_t text_at = type == 1 ? 52 : type == 12 ? 52 + 28 : 0;
      if (text_at && size > text_at) {
        std::string s;
        for (uint32_t p = at + text_at; p < at + size && f[p]; p++) s += static_cast<char>(f[p]);
        snprintf(line, sizeof line, " colour %08X \"%.200s\"", get_le32(&f[at + (type == 1 ? 24 : 52)]), s.c_str());
        *out += line;
      }
      *out += "\n";
      if (type == 6 && size > 36) walk(f, at + 36, at + size, depth + 1, out);
    }
    at += size;
  }
}
}  // namespace

std::string graph_object_list(const std::vector<uint8_t>& file) {
  std::string out;
  if (file.size() < 40) return "not a Draw file\n";
  char line[80];
  snprintf(line, sizeof line, "page %d %d %d %d\n", get_le32s(&file[24]), get_le32s(&file[28]),
           get_le32s(&file[32]), get_le32s(&file[36]));
  out += line;
  walk(file, 40, static_cast<uint32_t>(file.size()), 0, &out);
  return out;
}

}  // namespace qb::graphs
