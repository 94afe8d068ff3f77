/*
 * Decides whether a path is opened through its server, from a list file whose text is kept in one
 * cache shared by the whole process. server_file_servable reloads that text when the file's load
 * or exec word changes, and copies it out under the lock. servable_parse then walks the copy item
 * by item, trying each pattern with servable_match, and the last match wins.
 */
#include "net/sharing/servable_list.h"

#include <mutex>
#include <vector>

#include "host/files/app_directory.h"
#include "host/files/file_ops.h"
#include "host/base/flex.h"
#include "host/files/file_load.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "net/layer.h"

namespace qb::net {

namespace {

// Lowers A to Z and the Latin-1 capitals by 32, so 0xC9 becomes 0xE9. 0xD7 lies among them but is
// the multiplication sign, so it stays.
char fold(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7) ? static_cast<char>(u + 32) : c;
}

bool starts_with_keyword(std::string_view item, std::string_view keyword) {
  if (item.size() < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i)
    if (fold(item[i]) != fold(keyword[i])) return false;
  return true;
}

// The keyword's text with its trailing space, whatever the table kept.
std::string keyword(const char* token, const char* fallback) {
  std::string k = msgs_lookup(token);
  // An empty text or the token itself counts as no message. The fallbacks passed here are not
  // empty, which k.back() below relies on.
  if (k.empty() || k == token) k = fallback;
  if (k.back() != ' ') k += ' ';
  return k;
}

struct Cache {
  std::mutex guard;
  bool loaded = false;
  uint32_t load = 0xAAAAAAAA, exec = 0xAAAAAAAA;
  bool exists = false;
  std::string text;
};
Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

bool servable_match(std::string_view pattern, std::string_view path) {
  // Iterative match with one back-track point for the last "*".
  size_t p = 0, s = 0, star = std::string_view::npos, resume = 0;
  while (s < path.size()) {
    if (p < pattern.size() && (pattern[p] == '#' || fold(pattern[p]) == fold(path[s]))) {
      ++p;
      ++s;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = s;
    } else if (star != std::string_view::npos) {
      // The last star takes one more character and matching restarts just after it. With "*ab"
      // against "aab", "b" fails on the second "a", resume becomes 1, and the rest matches from
      // there.
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The path is used up, so whatever is left of the pattern may be stars alone.
  return p == pattern.size();
}

// Example with the fallback keywords: in "Server a*,Client ab*" the first item sets the verdict to
// false. The path "ax" then turns it true, "abc" turns it true and back to false, and "b" leaves
// it false.
bool servable_parse(std::string_view text, std::string_view path, std::string* bad_item_out) {
  const std::string server = keyword("SvrInc", "Server "), client = keyword("SvrExc", "Client ");
  bool verdict = true, keyword_seen = false;
  size_t i = 0;
  while (i < text.size()) {
    // Spaces and separators between items.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',' || text[i] == '\n' ||
                               text[i] == '\r'))
      ++i;
    if (i >= text.size()) break;
    size_t end = i;
    while (end < text.size() && text[end] != ',' && text[end] != '\n' && text[end] != '\r') ++end;
    std::string_view item = text.substr(i, end - i);
    // item has at least one character, since the skip above stopped at something other than a
    // separator.
    if (item[0] == '|') {
      // A comment runs to the end of its line, commas and all.
      while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
      i = end;
      continue;
    }
    // The keyword includes its trailing space, so a bare "Server" with nothing after it is not
    // recognised and ends the parse below.
    const bool include = starts_with_keyword(item, server);
    const bool exclude = !include && starts_with_keyword(item, client);
    if (!include && !exclude) {
      // The cast makes bytes from 0x80 up count as above the space where char is signed. An item
      // that starts with another control character is passed over silently.
      if (static_cast<unsigned char>(item[0]) > ' ') {
        if (bad_item_out) *bad_item_out = std::string(item.substr(0, item.find(' ')));
        return verdict;
      }
      i = end;
      continue;
    }
    if (!keyword_seen) {
      keyword_seen = true;
      verdict = !include;  // files that match nothing
    }
    std::string_view patterns = item.substr(include ? server.size() : client.size());
    while (!patterns.empty()) {
      const size_t space = patterns.find(' ');
      std::string_view pattern = patterns.substr(0, space);
      // Doubled spaces give empty patterns, which are skipped.
      if (!pattern.empty() && servable_match(pattern, path)) verdict = include;
      if (space == std::string_view::npos) break;
      patterns.remove_prefix(space + 1);
    }
    i = end;
  }
  return verdict;
}

Err server_file_servable(const char* path, bool* servable_out) {
  *servable_out = true;
  Cache& c = cache();
  std::string text;
  {
    std::lock_guard<std::mutex> lock(c.guard);
    const std::string list = app_resource_path("Servable");
    int type = -1;
    uint32_t load = 0, exec = 0, length = 0;
    if (file_read_catinfo(list.c_str(), &type, &load, &exec, &length) || type < 0 || type == 0x1000) {
      // Dropping the cache makes a list that turns up later load afresh, even with the same two
      // words as before.
      c.loaded = false;
      c.load = c.exec = 0xAAAAAAAA;
      return {};  // no list: every file with a server goes through it
    }
    if (!c.loaded || load != c.load || exec != c.exec) {
      // Marked as not loaded before the read, so that after a failed one the next call tries again
      // instead of using the old text.
      c.loaded = false;
      c.load = c.exec = 0xAAAAAAAA;
      FlexAnchor anchor;
      uint32_t got = 0;
      int file_type = 0;
      QB_TRY(file_load_whole(list.c_str(), &file_type, &anchor, &got));
      c.text.assign(anchor.bytes(), got);
      flex_free(&anchor).ignore();
      c.loaded = true;
      c.load = load;
      c.exec = exec;
    }
    // The copy lets the parse and the error box run without holding the lock.
    text = c.text;
  }
  std::string bad;
  *servable_out = servable_parse(text, path, &bad);
  if (!bad.empty()) report_error_box(err_make(0, "BadSvrF", bad.c_str())).ignore();
  return {};
}

void servable_forget() {
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.guard);
  c.loaded = false;
  c.load = c.exec = 0xAAAAAAAA;
  c.text.clear();
}

}  // namespace qb::net
