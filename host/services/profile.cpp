/*
 * Keeps the settings file in memory as its raw lines, shared by the whole process behind one
 * mutex. Calls that need the contents run load_locked under the lock, which reads the file only
 * while `loaded` is false; then IniDocument searches or edits the lines. A write changes the lines
 * first and then saves the whole document through a temporary file. The functions ending in
 * `_locked` expect the caller to hold the mutex, which is not recursive.
 */
#include "host/services/profile.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "host/text/utf8.h"

namespace {

// A profile larger than this is not ours to rewrite: it is read up to here
// and never written, so that nothing beyond is lost.
constexpr size_t kMaxProfileBytes = 4 << 20;

// A carriage return is stripped only at the end, so lines of a CRLF file match after splitting at
// the newline. A string of blanks gives an empty result.
std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

bool same_name(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The profile as the lines of its file.
class IniDocument {
 public:
  void parse(const std::string& text) {
    lines_.clear();
    size_t start = 0;
    // A last line without a newline still counts, and a final newline adds no empty line: "a\n\nb"
    // and "a\n\nb\n" both give "a", "", "b". text() then ends every line with a newline.
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines_.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }

  std::string text() const {
    std::string out;
    for (const std::string& line : lines_) out += line + "\n";
    return out;
  }

  // The first match wins, and sections of the same name are searched as if joined. A key with
  // nothing after "=" is found and gives an empty string, not nullopt.
  std::optional<std::string> get(const char* section, const char* key) const {
    bool in_section = false;
    for (const std::string& line : lines_) {
      std::string name;
      if (section_name(line, &name)) {
        in_section = same_name(name, section);
      } else if (in_section) {
        std::string k, v;
        if (key_value(line, &k, &v) && same_name(k, key)) return v;
      }
    }
    return std::nullopt;
  }

  std::vector<std::pair<std::string, std::string>> entries(const char* section) const {
    std::vector<std::pair<std::string, std::string>> out;
    bool in_section = false;
    for (const std::string& line : lines_) {
      std::string name;
      if (section_name(line, &name)) {
        in_section = same_name(name, section);
      } else if (in_section) {
        std::string k, v;
        if (key_value(line, &k, &v)) out.emplace_back(k, v);
      }
    }
    return out;
  }

  bool has_section(const char* section) const {
    std::string name;
    for (const std::string& line : lines_)
      if (section_name(line, &name) && same_name(name, section)) return true;
    return false;
  }

  void set(const char* section, const char* key, const std::string& value) {
    const std::string entry = std::string(key) + "=" + value;
    bool in_section = false;
    size_t section_end = std::string::npos;  // where a new key of the section goes
    for (size_t i = 0; i < lines_.size(); ++i) {
      std::string name;
      if (section_name(lines_[i], &name)) {
        // Only the first section of that name is edited. If the key stands only in a later one,
        // the new entry goes here and get() finds it first.
        if (in_section) break;
        in_section = same_name(name, section);
        if (in_section) section_end = i + 1;
        continue;
      }
      if (!in_section) continue;
      std::string k, v;
      if (key_value(lines_[i], &k, &v)) {
        if (same_name(k, key)) {
          lines_[i] = entry;
          return;
        }
        // The new key goes below the last key, ahead of trailing blank lines. With the header at
        // index 4, keys at 5 and 6 and a blank at 7, the entry is inserted at 7 and the blank
        // moves to 8.
        section_end = i + 1;
      }
    }
    if (section_end == std::string::npos) {
      if (!lines_.empty() && !trim(lines_.back()).empty()) lines_.push_back("");
      lines_.push_back("[" + std::string(section) + "]");
      lines_.push_back(entry);
    } else {
      lines_.insert(lines_.begin() + static_cast<long>(section_end), entry);
    }
  }

 private:
  static bool section_name(const std::string& line, std::string* name) {
    std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    *name = trim(t.substr(1, t.size() - 2));
    return true;
  }

  static bool key_value(const std::string& line, std::string* key, std::string* value) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') return false;
    size_t eq = t.find('=');
    // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c". A line starting with
    // "=" has no key and is passed over.
    if (eq == std::string::npos || eq == 0) return false;
    *key = trim(t.substr(0, eq));
    *value = trim(t.substr(eq + 1));
    return true;
  }

  std::vector<std::string> lines_;
};

struct Profile {
  std::mutex guard;
  std::string path_override;
  bool loaded = false;
  bool writable = true;  // false when the file was too large to keep whole
  bool read_only = false;  // a command-line tool's run: writes stay in memory
  IniDocument doc;
};

Profile& profile() {
  static Profile p;
  return p;
}

std::string default_path() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0]) {
    base = std::string(home) + "/.config";
  } else {
    base = "/tmp";
  }
  return base + "/Quillbase/Quillbase.ini";
}

std::string path_locked(const Profile& p) { return p.path_override.empty() ? default_path() : p.path_override; }

void load_locked(Profile& p) {
  if (p.loaded) return;
  // Set before the file is opened, so a missing file counts as an empty profile and is not tried
  // again at each read.
  p.loaded = true;
  p.writable = true;
  std::string text;
  if (FILE* f = std::fopen(path_locked(p).c_str(), "rb")) {
    char chunk[8192];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
      // The chunk that would pass the limit is dropped whole. A file of exactly 4194304 bytes
      // fills 512 chunks and stays writable; one byte more clears `writable`, and the first
      // 4194304 bytes are still parsed.
      if (text.size() + n > kMaxProfileBytes) {
        p.writable = false;
        break;
      }
      text.append(chunk, n);
    }
    std::fclose(f);
  }
  p.doc.parse(text);
}

// Makes every missing folder of the path.
void make_parents(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string dir = path.substr(0, i);
    mkdir(dir.c_str(), 0700);
  }
}

bool save_locked(Profile& p) {
  // Tested before `writable`, so an in-memory run reports success even for a profile too large to
  // rewrite.
  if (p.read_only) return true;
  if (!p.writable) return false;
  const std::string path = path_locked(p);
  make_parents(path);
  // Beside the target, so that both are on one file system, which rename needs to replace the old
  // file in one step.
  const std::string temp = path + ".new";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  const std::string text = p.doc.text();
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Each call stands before `&& ok`, so the file is still flushed and closed after an earlier step
  // failed.
  ok = (std::fflush(f) == 0) && ok;
  // The data must reach the disk before the rename, or a crash could leave the profile's name on
  // an incomplete file.
  ok = (fsync(fileno(f)) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// Values are Latin-1 inside and UTF-8 in the file; a value that is not
// UTF-8 (a file written in another character set) is read byte for byte,
// and a character that Latin-1 lacks reads as "?".
std::string value_from_file(const std::string& value) {
  if (!utf8_is_valid(value)) return value;
  std::string text;
  size_t lost = 0;
  utf8_to_latin1(value, &text, &lost).ignore();
  return text;
}

}  // namespace

std::string profile_read_string(const char* section, const char* key, const char* default_value) {
  Profile& p = profile();
  std::lock_guard<std::mutex> lock(p.guard);
  load_locked(p);
  std::optional<std::string> v = p.doc.get(section, key);
  return v ? value_from_file(*v) : std::string(default_value ? default_value : "");
}

void profile_read_string(const char* section, const char* key, char* buffer, size_t size,
                         const char* default_value) {
  if (size == 0) return;
  std::string v = profile_read_string(section, key, default_value);
  size_t n = v.size() < size - 1 ? v.size() : size - 1;
  std::memcpy(buffer, v.data(), n);
  buffer[n] = '\0';
}

bool profile_has_section(const char* section) {
  Profile& p = profile();
  std::lock_guard<std::mutex> lock(p.guard);
  load_locked(p);
  return p.doc.has_section(section);
}

std::vector<std::pair<std::string, std::string>> profile_section_entries(const char* section) {
  Profile& p = profile();
  std::lock_guard<std::mutex> lock(p.guard);
  load_locked(p);
  return p.doc.entries(section);
}

int profile_read_choice(const char* section, const char* key, const char* const* words, int default_index) {
  std::string v = profile_read_string(section, key, "");
  if (v.empty()) return default_index;
  for (int i = 0; words[i] != nullptr; ++i)
    if (strcasecmp(v.c_str(), words[i]) == 0) return i;
  return default_index;
}

bool profile_write_string(const char* section, const char* key, const char* value) {
  std::string v = value ? value : "";
  // A line break would split the entry at the next load, and its tail could be read as another key
  // or section.
  for (char& c : v)
    if (c == '\n' || c == '\r') c = ' ';
  Profile& p = profile();
  std::lock_guard<std::mutex> lock(p.guard);
  load_locked(p);
  p.doc.set(section, key, latin1_to_utf8(trim(v)));
  return save_locked(p);
}

std::string profile_path() {
  Profile& p = profile();
  std::lock_guard<std::mutex> lock(p.guard);
  return path_locked(p);
}

void profile_set_path(const std::string& path) {
  Profile& p = profile();
  std::lock_guard<std::mutex> lock(p.guard);
  p.path_override = path;
  // The next access that needs the contents replaces the document, so changes held only in memory
  // are lost.
  p.loaded = false;
}

void profile_keep_in_memory() {
  Profile& p = profile();
  std::lock_guard<std::mutex> lock(p.guard);
  p.read_only = true;
}

void profile_reload() {
  Profile& p = profile();
  std::lock_guard<std::mutex> lock(p.guard);
  p.loaded = false;
}
