/*
 * Scans an item's text for the gap before its shortcut, then cuts both parts through one
 * blank-trimming helper.
 */
#include "shell/menus/menu_item_text.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// An all-blank range shrinks to from == to and gives an empty string.
std::string trimmed(const std::string& s, size_t from, size_t to) {
  while (from < to && s[from] == ' ') ++from;
  while (to > from && s[to - 1] == ' ') --to;
  return s.substr(from, to - from);
}

}  // namespace

MenuItemText menu_item_text_split(const std::string& text) {
  MenuItemText out;
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  for (size_t i = start; i + 1 < text.size(); ++i) {
    if (text[i] != ' ' || text[i + 1] != ' ') continue;
    // In "Save   F3" i is 4 and j becomes 7; single blanks never get here, so "Save as" stays
    // whole.
    size_t j = i;
    while (j < text.size() && text[j] == ' ') ++j;
    if (j == text.size()) break;  // only blanks follow
    out.label = trimmed(text, start, i);
    out.keys = trimmed(text, j, text.size());
    return out;
  }
  out.label = trimmed(text, start, text.size());
  return out;
}

}  // namespace qb::shell
