#include "host/files/riscos_names.h"

#include <strings.h>

#include <ctype.h>

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/files/filetype.h"
#include "host/files/host_files.h"
#include "host/text/messages.h"
#include "host/services/station_link.h"
#include "platform/fs.h"

namespace {

// Variables set by the program itself, as environment variables are: one
// table for the process, read from any thread.
std::mutex g_variables_mutex;
std::map<std::string, std::string>& variables() {
  static std::map<std::string, std::string> table;
  return table;
}

// The value of a variable set by the program; false when it has none.
bool variable_value(const std::string& name, std::string* value) {
  std::lock_guard<std::mutex> lock(g_variables_mutex);
  auto it = variables().find(name);
  if (it == variables().end()) return false;
  *value = it->second;
  return true;
}


// Letters and digits, and upper and lower case, of bytes as the C library
// gives them for the current locale.  Where the library keeps its tables
// open to its callers (glibc, whose own functions read the same tables),
// they are looked at once and each byte costs a load: matching the case
// of replaced texts is done for every match of a script's Replace.
class ByteCase {
 public:
#ifdef __GLIBC__
  ByteCase() : classes_(*__ctype_b_loc()), lower_(*__ctype_tolower_loc()), upper_(*__ctype_toupper_loc()) {}
  bool alnum(int c) const { return (classes_[static_cast<unsigned char>(c)] & _ISalnum) != 0; }
  bool upper(int c) const { return (classes_[static_cast<unsigned char>(c)] & _ISupper) != 0; }
  int to_lower(int c) const { return lower_[static_cast<unsigned char>(c)]; }
  int to_upper(int c) const { return upper_[static_cast<unsigned char>(c)]; }
#else
  bool alnum(int c) const { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
  bool upper(int c) const { return std::isupper(static_cast<unsigned char>(c)) != 0; }
  int to_lower(int c) const { return std::tolower(static_cast<unsigned char>(c)); }
  int to_upper(int c) const { return std::toupper(static_cast<unsigned char>(c)); }
#endif
  // Upper case when `model` is an upper-case letter, else lower case;
  // unchanged unless both are letters or digits.
  int match(int c, int model) const {
    if (!alnum(c) || !alnum(model)) return c;
    return upper(model) ? to_upper(c) : to_lower(c);
  }

 private:
#ifdef __GLIBC__
  const unsigned short* classes_;
  const int32_t* lower_;
  const int32_t* upper_;
#endif
};

// One character of a component outside the escapes.
char map_char(unsigned char c) {
  switch (c) {
    case '#': return '?';
    case '<': return '$';
    case '>': return '^';
    case '?': return '#';
    case 160: return ' ';
    default: return static_cast<char>(c);
  }
}

// The long host form of one component.  `last` marks the last component of
// the name; `slash_as_dot` writes a trailing "/" as "." instead of "%".
std::string long_form(std::string_view c, bool last, bool slash_as_dot) {
  std::string out;
  for (size_t i = 0; i < c.size(); ++i) {
    char ch = c[i];
    bool at_end = i + 1 == c.size();
    if (ch == '/') {
      out += (last && at_end && !slash_as_dot) ? '%' : '.';
    } else if (ch == ';') {
      size_t j = i + 1;
      while (j < c.size() && c[j] == '!') ++j;
      char e = j < c.size() ? c[j] : '\0';
      bool escape_char = e == '+' || e == '=' || (e == '~' && !(last && j + 1 == c.size()));
      if (!escape_char) {
        out += ';';
      } else if (j == i + 1) {
        out += e == '+' ? '&' : e == '=' ? '@' : '%';
        i = j;
      } else {
        // ";" then n "!" then the character: one "!" fewer.
        out += ';';
        out.append(j - i - 2, '!');
        out += e;
        i = j;
      }
    } else {
      out += map_char(static_cast<unsigned char>(ch));
    }
  }
  return out;
}

// The 8.3 form of one component: at most eight characters, then "." and up
// to three more; a name longer than eight characters without a "/" is cut
// to eight and marked ".~" (LongFilename gives LongFile.~na).
std::string short_form(std::string_view c) {
  std::string out;
  int counter = 0;
  for (size_t i = 0; i < c.size() && counter < 11; ++i) {
    if (c[i] == '/') {
      if (counter < 9) {
        out += '.';
        counter = 8;
      }
      continue;
    }
    if (counter == 8 && (out.empty() || out.back() != '.')) {
      out += ".~";
      counter = 9;
    }
    out += map_char(static_cast<unsigned char>(c[i]));
    ++counter;
  }
  return out;
}

// In the directory `dir` (a prefix ending in a separator, or empty for the
// current directory), the first file whose name is `leaf`, a comma and
// three hexadecimal digits; an exact-case match first, then any case.
std::string find_typed(const std::string& dir, const std::string& leaf) {
  std::vector<std::string> names;
  if (host_files()->list_dir(dir.empty() ? "." : dir, &names)) return "";
  auto typed = [&](const std::string& n, bool exact) {
    if (n.size() != leaf.size() + 4 || n[leaf.size()] != ',') return false;
    for (size_t i = leaf.size() + 1; i < n.size(); ++i)
      if (!hex_digit_test(static_cast<unsigned char>(n[i]))) return false;
    return exact ? n.compare(0, leaf.size(), leaf) == 0
                 : strncasecmp(n.c_str(), leaf.c_str(), leaf.size()) == 0;
  };
  for (bool exact : {true, false})
    for (const std::string& n : names)
      if (typed(n, exact)) return n;
  return "";
}

// The name in `dir` that is `leaf` without regard to case (the exact one
// first); empty when there is none.
std::string find_any_case(const std::string& dir, const std::string& leaf) {
  FsStat st;
  if (!host_files()->stat(dir + leaf, &st)) return leaf;
  std::vector<std::string> names;
  if (host_files()->list_dir(dir.empty() ? "." : dir, &names)) return "";
  for (const std::string& n : names)
    if (strcasecmp(n.c_str(), leaf.c_str()) == 0) return n;
  return "";
}

// Appends the host form of a RISC OS name to `host`.
void translate(std::string_view name, bool long_names, std::string* host) {
  size_t end = 0;
  while (end < name.size() && static_cast<unsigned char>(name[end]) >= 32) ++end;
  name = name.substr(0, end);
  size_t start = 0;
  for (;;) {
    size_t dot = name.find('.', start);
    bool last = dot == std::string_view::npos;
    std::string_view c = name.substr(start, last ? std::string_view::npos : dot - start);
    size_t base = host->size();
    bool done = false;
    if (!long_names) {
      *host += short_form(c);
      done = host_path_exists(host->c_str());
      if (!done) host->resize(base);
    }
    if (!done) {
      *host += long_form(c, last, false);
      if (last && !host_path_exists(host->c_str())) {
        host->resize(base);
        std::string typed = find_typed(*host, long_form(c, true, true));
        // Short names exist on no host file system here: a missing file
        // keeps its long name in either mode.
        *host += typed.empty() ? long_form(c, true, false) : typed;
      }
    }
    if (last) break;
    *host += '/';
    start = dot + 1;
  }
}

}  // namespace

bool path_is_separator(char c) { return c == '/' || c == '\\'; }

Err path_put(const std::string& text, char* out, size_t size) {
  if (text.size() >= size) return err_make(1, "ErBuffOv");
  std::memcpy(out, text.c_str(), text.size() + 1);
  return {};
}

bool host_path_exists(const char* path) {
  FsStat st;
  return *path != '\0' && !host_files()->stat(path, &st);
}

Err riscos_name_translate(const char* name, size_t length, char* out, size_t size, bool long_names) {
  if (size == 0) return err_make(1, "ErBuffOv");
  std::string host(out, strnlen(out, size));
  translate(std::string_view(name, strnlen(name, length)), long_names, &host);
  return path_put(host, out, size);
}

Err riscos_to_host_name(const char* name, size_t length, char* out, size_t size) {
  bool long_names = station_link_long_names();
  return riscos_name_translate(name, length, out, size, long_names);
}

const char* path_last_separator(const char* start, const char* end) {
  for (const char* p = end; p > start; --p)
    if (path_is_separator(p[-1])) return p - 1;
  return start;
}

Err path_make_relative(const char* base_text, std::string_view target, char* out, size_t size) {
  std::string_view base(base_text);
  size_t base_last = base.find_last_of("/\\");
  std::string result;
  if (base_last == std::string_view::npos) {
    result = target;
    return path_put(result, out, size);
  }
  // The host compares names with case, so the common part does too.
  size_t i = 0;
  while (i <= base_last && i < target.size() && base[i] == target[i]) ++i;
  size_t common;
  if (i > base_last) {
    common = base_last;
  } else {
    common = i;
    while (!(path_is_separator(base[common]) && (common == target.size() || path_is_separator(target[common])))) {
      if (common == 0) break;
      --common;
    }
  }
  if (!path_is_separator(base[common]) || !(common == target.size() || path_is_separator(target[common]))) {
    result = target;  // nothing in common
    return path_put(result, out, size);
  }
  for (size_t k = common; k < base_last; ++k)
    if (path_is_separator(base[k])) result += "\\..";
  for (size_t k = common; k < target.size(); ++k) result += path_is_separator(target[k]) ? '\\' : target[k];
  return path_put(result, out, size);
}

namespace {

// Appends `part` to `result` component by component: `parent` goes up a
// level (never above the first separator of `result`), everything else is
// copied, each separator written as "/".
void walk(std::string_view part, std::string_view parent, std::string* result) {
  size_t start = 0;
  for (;;) {
    size_t sep = start;
    while (sep < part.size() && !path_is_separator(part[sep])) ++sep;
    std::string_view c = part.substr(start, sep - start);
    bool has_sep = sep < part.size();
    if (c == parent) {
      // Drop the last component written, keeping the separator before it.
      if (!result->empty() && path_is_separator(result->back()) && result->size() > 1) {
        size_t prev = result->find_last_of('/', result->size() - 2);
        if (prev != std::string::npos) result->resize(prev + 1);
      }
    } else {
      *result += c;
      if (has_sep) *result += '/';
    }
    if (!has_sep) break;
    start = sep + 1;
  }
}

}  // namespace

Err path_canonicalise(const char* base, std::string_view ref, char* out, size_t size) {
  std::string result;
  if (ref.empty()) return path_put(result, out, size);

  auto colon_form = [](std::string_view r) {
    std::string s(r);
    for (char& c : s)
      if (c == ':') c = '/';
    return s;
  };
  bool drive = ref.size() >= 2 && std::isalpha(static_cast<unsigned char>(ref[0])) && ref[1] == ':';
  bool unc = ref.size() >= 2 && ref[0] == '\\' && ref[1] == '\\';

  if (ref[0] == '/' || drive || unc) {
    walk(ref, "..", &result);  // absolute host path
    return path_put(result, out, size);
  }
  if (ref.substr(0, 2) == "::") {
    result = "/";  // absolute: from the root
    walk(colon_form(ref.substr(2)), "..", &result);
    return path_put(result, out, size);
  }
  bool riscos = ref[0] != '\\' && ref[0] != ':';
  if (riscos && ref[0] != '.' && ref.find_first_of(":<$&%") != std::string_view::npos) {
    result = ref;  // absolute RISC OS name: used as it is
    return path_put(result, out, size);
  }

  // Relative: from the base's directory, or from the base file itself.
  bool from_file = ref[0] == '.';
  result = base;
  if (from_file) {
    result += '/';
  } else {
    const char* b = result.c_str();
    const char* last = path_last_separator(b, b + result.size());
    result.resize(path_is_separator(*last) ? static_cast<size_t>(last - b) + 1 : 0);
  }
  if (!riscos) {
    std::string_view rest = ref.substr(1);
    walk(ref[0] == ':' ? std::string_view(colon_form(rest)) : rest, "..", &result);
    return path_put(result, out, size);
  }
  std::string host = result;
  bool long_names = station_link_long_names();
  translate(from_file ? ref.substr(1) : ref, long_names, &host);
  walk(std::string_view(host).substr(result.size()), "^", &result);
  return path_put(result, out, size);
}

Err path_expand_variables(const char* in, char* out, size_t size) {
  if (size == 0) return err_make(1, "ErBuffOv");
  std::string result;
  const char* p = in;
  while (*p) {
    const char* open = std::strchr(p, '<');
    const char* close = open ? std::strchr(open + 1, '>') : nullptr;
    if (!open || !close) {
      result += p;
      break;
    }
    result.append(p, static_cast<size_t>(open - p));
    std::string name(open + 1, static_cast<size_t>(close - open - 1));
    std::string value;
    if (variable_value(name, &value)) {
      result += value;
    } else {
      // msgs_lookup_into gives "" for a name the table lacks.
      std::vector<char> text(size + 1, '\0');
      msgs_lookup_into(name.c_str(), text.data(), size);
      result += text.data();
    }
    if (result.size() >= size) return err_make(1, "ErBuffOv");
    p = close + 1;
  }
  return path_put(result, out, size);
}

void path_variable_set(const char* name, const char* value) {
  std::lock_guard<std::mutex> lock(g_variables_mutex);
  if (value)
    variables()[name] = value;
  else
    variables().erase(name);
}

Err path_expand(const char* in, char* out, size_t size) {
  if (size == 0) return err_make(1, "ErBuffOv");
  std::vector<char> expanded(size);
  QB_TRY(path_expand_variables(in, expanded.data(), size));
  std::string_view path(expanded.data());
  std::string result;
  size_t start = 0;
  for (;;) {
    size_t sep = path.find_first_of("/\\", start);
    bool last = sep == std::string_view::npos;
    std::string c(path.substr(start, last ? std::string_view::npos : sep - start));
    size_t tilde = c.find('~');
    bool short_name = !last && tilde != std::string::npos && tilde > 0 && c[tilde - 1] != '.';
    if ((short_name || last) && !c.empty()) {
      std::string found = find_any_case(result, c);
      if (found.empty()) {
        result.append(path.substr(start));  // not there: the rest stays as it is
        break;
      }
      c = found;
    }
    result += c;
    if (last) break;
    result += '/';
    start = sep + 1;
  }
  return path_put(result, out, size);
}

const char* riscos_leaf(const char* name) {
  const char* leaf = name;
  for (const char* p = name; *p; ++p)
    if (*p == '.' || *p == ':') leaf = p + 1;
  return leaf;
}

const char* host_leaf(const char* path) {
  const char* leaf = path;
  for (const char* p = path; *p; ++p)
    if (path_is_separator(*p)) leaf = p + 1;
  return leaf;
}

void str_term_ctrl(char* s) { s[str_len_ctrl(s)] = '\0'; }

size_t str_len_ctrl(const char* s) {
  size_t n = 0;
  while (static_cast<unsigned char>(s[n]) >= 32) ++n;
  return n;
}

char* str_copy_word_pad(char* dst, const char* src) {
  size_t n = std::strlen(src) + 1;
  size_t padded = (n + 3) & ~static_cast<size_t>(3);
  std::memcpy(dst, src, n);
  std::memset(dst + n, 0, padded - n);
  return dst + padded;
}

namespace {

uint8_t hash8(const char* s, bool fold) {
  uint8_t h = 0;
  for (; *s; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (fold) c = static_cast<unsigned char>(std::tolower(c));
    h = static_cast<uint8_t>(((h << 3) | (h >> 5)) ^ c);
  }
  return h;
}

}  // namespace

uint8_t name_hash8(const char* s) { return hash8(s, false); }
uint8_t name_hash8_nocase(const char* s) { return hash8(s, true); }

int char_match_case(int c, int model) { return ByteCase().match(c, model); }

bool text_match_case(char* a, size_t a_length, const char* b, size_t b_length) {
  // The C library's case of each byte, found once for the whole text.
  const ByteCase cases;
  bool changed = false;
  size_t i = 0, j = 0;
  for (;;) {
    while (i < a_length && !cases.alnum(a[i])) ++i;
    while (j < b_length && !cases.alnum(b[j])) ++j;
    if (i >= a_length || j >= b_length) break;
    size_t b_start = j;
    bool b_has_second = j + 1 < b_length && cases.alnum(b[j + 1]);
    while (j < b_length && cases.alnum(b[j])) ++j;
    for (bool first = true; i < a_length && cases.alnum(a[i]); ++i, first = false) {
      int model;
      if (first) model = b[b_start];
      else if (b_has_second) model = b[b_start + 1];
      else continue;
      char c = static_cast<char>(cases.match(a[i], model));
      if (c != a[i]) {
        a[i] = c;
        changed = true;
      }
    }
  }
  return changed;
}
