// templgen: turns readable window templates into a RISC OS Template file.
//
// Each source file describes one window; the Template file holds them in
// the order of the files given.  Source format, one statement a line ('#'
// begins a comment; texts are in double quotes, with \" and \\ inside):
//
//     window NAME                      at most 12 characters
//     visible X0 Y0 X1 Y1              screen OS units
//     scroll X Y
//     behind H                         (default -1)
//     flags WORD...                    window flags
//     colours TF TB WF WB SO SI TH     (default 7 2 7 1 3 1 12)
//     extent X0 Y0 X1 Y1               work area
//     title_flags WORD...              icon flags of the title
//     work_flags WORD...               icon flags of the work area
//     sprite_area N                    (default 1, the desktop's own sprites)
//     min_size W H
//     title ["TEXT"] [buffer=N] [valid="TEXT"]
//     icon N X0 Y0 X1 Y1 WORD... ["TEXT"] [buffer=N] [valid="TEXT"]
//
// Icons are numbered from 0 in order.  A flag WORD is a number (0x... for
// hexadecimal) or a name.  Window flags: moveable autoredraw pane nobounds
// scroll_repeat scroll_events gcol hotkeys keep_on_screen open back close
// titlebar toggle vscroll resize hscroll new.  Icon flags: text sprite
// border hcentred vcentred filled antialiased help indirected rjustified
// adjust halfsize selected shaded deleted, and button=N esg=N fg=N bg=N.
//
// Template file written (little-endian):
//     0   font data offset, -1 (none)        4..15 reserved, 0
//     16  index entries of 24 bytes: data offset, data size, type 1, name
//         (12 bytes, ended by 13 when shorter), then a 0 word
//     the entries' data, each 4-byte aligned: the window block (88 bytes,
//         then 32 bytes per icon) followed by its indirected strings, each
//         ended by 13; indirected text and validation words hold offsets
//         from the start of the entry's data, -1 for none.
// An inline text (not indirected) has at most 12 characters, ended by 13
// when shorter.
//
// Usage: qb_templgen OUTPUT SOURCE...
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Failure {
  std::string message;
};

[[noreturn]] void fail(const std::string& m) { throw Failure{m}; }

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

struct Token {
  std::string text;
  bool quoted = false;
};

std::vector<Token> tokenize(const std::string& line) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    Token t;
    // A token is a bare word, a quoted text, or word="quoted text".
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
      if (line[i] == '"') {
        t.quoted = true;
        ++i;
        while (i < line.size() && line[i] != '"') {
          if (line[i] == '\\' && i + 1 < line.size()) ++i;
          t.text += line[i++];
        }
        if (i >= line.size()) fail("unterminated text");
        ++i;
      } else {
        t.text += line[i++];
      }
    }
    out.push_back(t);
  }
  return out;
}

int32_t number(const std::string& s) {
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 0);
  if (s.empty() || *end != '\0' || v < INT32_MIN || v > UINT32_MAX) fail("expected a number, not '" + s + "'");
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

const std::map<std::string, uint32_t> kWindowFlags = {
    {"moveable", 1u << 1},       {"autoredraw", 1u << 4},     {"pane", 1u << 5},
    {"nobounds", 1u << 6},       {"scroll_repeat", 1u << 8},  {"scroll_events", 1u << 9},
    {"gcol", 1u << 10},          {"hotkeys", 1u << 12},       {"keep_on_screen", 1u << 13},
    {"open", 1u << 16},          {"back", 1u << 24},          {"close", 1u << 25},
    {"titlebar", 1u << 26},      {"toggle", 1u << 27},        {"vscroll", 1u << 28},
    {"resize", 1u << 29},        {"hscroll", 1u << 30},       {"new", 1u << 31},
};

const std::map<std::string, uint32_t> kIconFlags = {
    {"text", 1u << 0},        {"sprite", 1u << 1},    {"border", 1u << 2},   {"hcentred", 1u << 3},
    {"vcentred", 1u << 4},    {"filled", 1u << 5},    {"antialiased", 1u << 6}, {"help", 1u << 7},
    {"indirected", 1u << 8},  {"rjustified", 1u << 9}, {"adjust", 1u << 10},  {"halfsize", 1u << 11},
    {"selected", 1u << 21},   {"shaded", 1u << 22},   {"deleted", 1u << 23},
};

// Folds one flag word into `flags`; false when it is not a flag word.
bool flag_word(const std::string& w, const std::map<std::string, uint32_t>& names, uint32_t* flags) {
  if (auto it = names.find(w); it != names.end()) {
    *flags |= it->second;
    return true;
  }
  if (&names == &kIconFlags) {
    struct Field {
      const char* prefix;
      int shift;
      uint32_t max;
    } fields[] = {{"button=", 12, 15}, {"esg=", 16, 31}, {"fg=", 24, 15}, {"bg=", 28, 15}};
    for (const Field& f : fields) {
      std::string p = f.prefix;
      if (w.compare(0, p.size(), p) == 0) {
        int32_t v = number(w.substr(p.size()));
        if (v < 0 || static_cast<uint32_t>(v) > f.max) fail("value out of range in '" + w + "'");
        *flags |= static_cast<uint32_t>(v) << f.shift;
        return true;
      }
    }
  }
  if (!w.empty() && (w[0] == '0' || w[0] == '-' || (w[0] >= '1' && w[0] <= '9'))) {
    *flags |= static_cast<uint32_t>(number(w));
    return true;
  }
  return false;
}

struct IconData {
  bool has_text = false;
  std::string text;
  int32_t buffer = -1;
  bool has_valid = false;
  std::string valid;
};

// Reads the tail of a title or icon line: flag words (when `flags` given),
// then a text, buffer=N and valid="...".
void icon_tail(const std::vector<Token>& t, size_t from, uint32_t* flags, IconData* d) {
  for (size_t i = from; i < t.size(); ++i) {
    const std::string& w = t[i].text;
    if (t[i].quoted && w.compare(0, 6, "valid=") != 0) {
      if (d->has_text) fail("two texts");
      d->has_text = true;
      d->text = w;
    } else if (w.compare(0, 7, "buffer=") == 0) {
      d->buffer = number(w.substr(7));
      if (d->buffer < 1) fail("buffer must be at least 1");
    } else if (w.compare(0, 6, "valid=") == 0) {
      d->has_valid = true;
      d->valid = w.substr(6);
    } else if (!flags || !flag_word(w, kIconFlags, flags)) {
      fail("unknown word '" + w + "'");
    }
  }
  for (const std::string* s : {&d->text, &d->valid})
    for (char c : *s)
      if (static_cast<unsigned char>(c) < 32) fail("control characters are not allowed in texts");
}

struct Window {
  std::string name;
  std::vector<uint8_t> block = std::vector<uint8_t>(88, 0);
  IconData title;
  std::vector<IconData> icons;
};

// Stores a title or icon's 12 data bytes at `at`, adding indirected
// strings to `strings` (offsets counted from the start of the entry).
void store_data(const IconData& d, uint32_t flags, std::vector<uint8_t>& block, size_t at,
                std::vector<uint8_t>& strings, size_t strings_base) {
  if (flags & (1u << 8)) {
    auto add = [&](const std::string& s) -> uint32_t {
      uint32_t off = static_cast<uint32_t>(strings_base + strings.size());
      strings.insert(strings.end(), s.begin(), s.end());
      strings.push_back(13);
      return off;
    };
    const uint32_t need = static_cast<uint32_t>(d.text.size() + 1);
    if (d.buffer >= 0 && static_cast<uint32_t>(d.buffer) < need) fail("buffer is shorter than the text");
    put32(block, at, add(d.text));
    if (d.has_valid)
      put32(block, at + 4, add(d.valid));
    else
      put32(block, at + 4, (flags & 1u) ? 0xFFFFFFFFu : 1u);  // no validation; a sprite's area: the desktop's
    put32(block, at + 8, d.buffer >= 0 ? static_cast<uint32_t>(d.buffer) : need);
  } else {
    if (d.has_valid || d.buffer >= 0) fail("buffer= and valid= need an indirected icon");
    if (d.text.size() > 12) fail("an inline text has at most 12 characters");
    for (size_t i = 0; i < 12; ++i)
      block[at + i] = i < d.text.size() ? static_cast<uint8_t>(d.text[i]) : (i == d.text.size() ? 13 : 0);
  }
}

Window parse(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail("cannot open");
  Window w;
  put32(w.block, 24, 0xFFFFFFFFu);  // behind: top
  const uint8_t colours[8] = {7, 2, 7, 1, 3, 1, 12, 0};
  for (int i = 0; i < 8; ++i) w.block[32 + static_cast<size_t>(i)] = colours[i];
  put32(w.block, 64, 1);
  std::vector<uint32_t> icon_flags;
  std::vector<std::vector<int32_t>> icon_boxes;
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    try {
      std::vector<Token> t = tokenize(line);
      if (t.empty()) continue;
      const std::string& k = t[0].text;
      auto numbers = [&](size_t count) {
        if (t.size() != count + 1) fail(k + " takes " + std::to_string(count) + " numbers");
        std::vector<int32_t> v;
        for (size_t i = 1; i <= count; ++i) v.push_back(number(t[i].text));
        return v;
      };
      auto flags_of = [&](const std::map<std::string, uint32_t>& names) {
        uint32_t f = 0;
        for (size_t i = 1; i < t.size(); ++i)
          if (!flag_word(t[i].text, names, &f)) fail("unknown flag '" + t[i].text + "'");
        return f;
      };
      if (k == "window") {
        if (t.size() != 2 || t[1].text.empty() || t[1].text.size() > 12) fail("window NAME of 1 to 12 characters");
        w.name = t[1].text;
      } else if (k == "visible" || k == "extent") {
        auto v = numbers(4);
        for (size_t i = 0; i < 4; ++i) put32(w.block, (k == "visible" ? 0 : 40) + 4 * i, static_cast<uint32_t>(v[i]));
      } else if (k == "scroll") {
        auto v = numbers(2);
        put32(w.block, 16, static_cast<uint32_t>(v[0]));
        put32(w.block, 20, static_cast<uint32_t>(v[1]));
      } else if (k == "behind") {
        put32(w.block, 24, static_cast<uint32_t>(numbers(1)[0]));
      } else if (k == "flags") {
        put32(w.block, 28, flags_of(kWindowFlags));
      } else if (k == "colours") {
        auto v = numbers(7);
        for (size_t i = 0; i < 7; ++i) {
          if (v[i] < 0 || v[i] > 255) fail("a colour is 0 to 255");
          w.block[32 + i] = static_cast<uint8_t>(v[i]);
        }
      } else if (k == "title_flags") {
        put32(w.block, 56, flags_of(kIconFlags));
      } else if (k == "work_flags") {
        put32(w.block, 60, flags_of(kIconFlags));
      } else if (k == "sprite_area") {
        put32(w.block, 64, static_cast<uint32_t>(numbers(1)[0]));
      } else if (k == "min_size") {
        auto v = numbers(2);
        if (v[0] < 0 || v[0] > 0xFFFF || v[1] < 0 || v[1] > 0xFFFF) fail("min_size is 0 to 65535");
        w.block[68] = static_cast<uint8_t>(v[0]);
        w.block[69] = static_cast<uint8_t>(v[0] >> 8);
        w.block[70] = static_cast<uint8_t>(v[1]);
        w.block[71] = static_cast<uint8_t>(v[1] >> 8);
      } else if (k == "title") {
        icon_tail(t, 1, nullptr, &w.title);
      } else if (k == "icon") {
        if (t.size() < 6) fail("icon N X0 Y0 X1 Y1 ...");
        if (number(t[1].text) != static_cast<int32_t>(w.icons.size()))
          fail("icons are numbered 0, 1, 2 ... in order");
        std::vector<int32_t> box;
        for (size_t i = 2; i < 6; ++i) box.push_back(number(t[i].text));
        uint32_t f = 0;
        IconData d;
        icon_tail(t, 6, &f, &d);
        w.icons.push_back(d);
        icon_flags.push_back(f);
        icon_boxes.push_back(box);
      } else {
        fail("unknown statement '" + k + "'");
      }
    } catch (const Failure& f) {
      fail(path + ":" + std::to_string(lineno) + ": " + f.message);
    }
  }
  if (w.name.empty()) fail(path + ": no window statement");
  put32(w.block, 84, static_cast<uint32_t>(w.icons.size()));
  w.block.resize(88 + 32 * w.icons.size(), 0);

  std::vector<uint8_t> strings;
  const size_t base = w.block.size();
  const uint32_t title_flags = static_cast<uint32_t>(w.block[56] | w.block[57] << 8 | w.block[58] << 16) |
                               static_cast<uint32_t>(w.block[59]) << 24;
  store_data(w.title, title_flags, w.block, 72, strings, base);
  for (size_t i = 0; i < w.icons.size(); ++i) {
    const size_t at = 88 + 32 * i;
    for (size_t j = 0; j < 4; ++j) put32(w.block, at + 4 * j, static_cast<uint32_t>(icon_boxes[i][j]));
    put32(w.block, at + 16, icon_flags[i]);
    store_data(w.icons[i], icon_flags[i], w.block, at + 20, strings, base);
  }
  w.block.insert(w.block.end(), strings.begin(), strings.end());
  while (w.block.size() % 4) w.block.push_back(0);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: qb_templgen OUTPUT SOURCE...\n";
    return 2;
  }
  std::vector<Window> windows;
  try {
    for (int a = 2; a < argc; ++a) windows.push_back(parse(argv[a]));
  } catch (const Failure& f) {
    std::cerr << "qb_templgen: " << f.message << "\n";
    return 1;
  }
  const size_t index_end = 16 + 24 * windows.size() + 4;
  std::vector<uint8_t> file(index_end, 0);
  put32(file, 0, 0xFFFFFFFFu);
  for (size_t i = 0; i < windows.size(); ++i) {
    const size_t e = 16 + 24 * i;
    put32(file, e, static_cast<uint32_t>(file.size()));
    put32(file, e + 4, static_cast<uint32_t>(windows[i].block.size()));
    put32(file, e + 8, 1);
    const std::string& n = windows[i].name;
    for (size_t j = 0; j < 12; ++j)
      file[e + 12 + j] = j < n.size() ? static_cast<uint8_t>(n[j]) : (j == n.size() ? 13 : 0);
    file.insert(file.end(), windows[i].block.begin(), windows[i].block.end());
  }
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return out ? 0 : 1;
}
