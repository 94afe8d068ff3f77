/*
 * Translates between font names of the form Family.Weight.Slant and Windows faces with a weight
 * and an italic flag. Both directions go through one table, read on first use from numbered
 * profile rows and followed by built-in ones; the first matching row wins, so the profile
 * overrides the built-in rows. Going to Windows, the name is split at its first dot, the family
 * looked up and the remaining words turned into weight and slant. Coming back, the nearest weight
 * word that the row's style list allows is appended. Sizes are converted through the device
 * resolution.
 */
#include "render/fonts/fontmap.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "desktop/core/coords.h"
#include "desktop/core/font_names.h"
#include "host/services/profile.h"
#include "host/files/resources.h"

namespace {

constexpr const char* kSection = "Font Map";
// Serves as the default for a missing key, which is how the loading loop notices the end of the
// rows.
constexpr const char* kEnd = "####";
constexpr size_t kValueBytes = 256;  // a value and its terminator
constexpr size_t kFaceBytes = 32;    // a face and its terminator

struct WeightWord {
  const char* word;
  int32_t weight;  // 0: an italic word
};
// The first fifteen are weights; the tie between equal distances goes to
// the earlier entry.
constexpr WeightWord kWeights[18] = {
    {"Bold", 700},       {"Thin", 100},    {"ExtraLight", 200}, {"Light", 300},      {"Normal", 400},
    {"Medium", 500},     {"SemiBold", 600}, {"Bold", 700},      {"ExtraBold", 800},  {"Heavy", 900},
    {"UltraLight", 200}, {"Regular", 400}, {"DemiBold", 600},   {"UltraBold", 800},  {"Black", 900},
    {"Italic", 0},       {"Oblique", 0},   {"Slant", 0}};
// Splits the table: entries below this index are weights, those from it on are slants.
constexpr int kWeightWords = 15;

struct FontMap {
  bool loaded = false;
  std::vector<FontMapRow> rows;  // the profile's, then the built-in ones
};

FontMap& map() {
  static FontMap m;
  return m;
}

// Symbol has no style list, which puts no limit on its style words; an empty list that is present
// would allow none.
std::vector<FontMapRow> built_in_rows() {
  return {{"Courier New", "Corpus", "Medium Bold Oblique", true},
          {"Arial", "Homerton", "Medium Bold Oblique", true},
          {"Symbol", "Sidney", "", false},
          {"Times New Roman", "Trinity", "Medium Bold Italic", true}};
}

// The default rows of the resource "FontMap" ("key=value" lines) into the
// profile.
void write_default_rows() {
  ResourceBytes r;
  const uint8_t* file = nullptr;
  size_t size = 0;
  if (!resource_find("FontMap", &r) || resource_file("FontMap", r, &file, &size)) return;
  const std::string text(reinterpret_cast<const char*>(file), size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t eq = line.find('=');
    // Lines without "=" or with nothing before it are skipped.
    if (eq == std::string::npos || eq == 0) continue;
    profile_write_string(kSection, line.substr(0, eq).c_str(), line.substr(eq + 1).c_str());
  }
}

void load() {
  FontMap& m = map();
  if (m.loaded) return;
  m.loaded = true;
  m.rows.clear();
  if (!profile_has_section(kSection)) write_default_rows();
  // Keys run "1", "2", "3" and so on, and the first missing number ends the reading, so rows after
  // a gap are not seen. A row that does not parse is skipped without ending the loop.
  for (int n = 1;; ++n) {
    char key[16], value[kValueBytes];
    std::snprintf(key, sizeof key, "%d", n);
    profile_read_string(kSection, key, value, sizeof value, kEnd);
    if (std::strcmp(value, kEnd) == 0) break;
    FontMapRow row;
    if (fontmap_parse_row(value, &row)) m.rows.push_back(std::move(row));
  }
  for (FontMapRow& row : built_in_rows()) m.rows.push_back(std::move(row));
}

const std::string& field_of(const FontMapRow& row, FontMapField f) {
  return f == FontMapField::kFace ? row.face : row.family;
}

// A style-list word matches an entry that starts with it.
bool word_starts(const char* entry, std::string_view word) {
  // The word is a view into a longer list with no terminator of its own, so its length bounds the
  // comparison. An empty word is refused because it would match every entry.
  return !word.empty() && std::strlen(entry) >= word.size() && strncasecmp(entry, word.data(), word.size()) == 0;
}

// The first word of the row's style list that `match` accepts, or "".
template <class Match>
std::string_view first_style_word(const FontMapRow& row, Match match) {
  std::string_view list = row.styles;
  while (!list.empty()) {
    const size_t space = list.find(' ');
    const std::string_view word = list.substr(0, space);
    // Doubled spaces give empty words, which are passed over. The view returned points into the
    // row's own string.
    if (!word.empty() && match(word)) return word;
    if (space == std::string_view::npos) break;
    list.remove_prefix(space + 1);
  }
  return {};
}

bool family_has(const FontMapRow* row, const char* entry) {
  if (!row || !row->has_styles) return true;
  return !first_style_word(*row, [&](std::string_view w) { return word_starts(entry, w); }).empty();
}

// Appends the style words of a weight and italic flag, among those the
// row's family has.
void append_style_words(std::string* name, const FontMapRow* row, int32_t weight, bool italic,
                        uint8_t pitch_and_family) {
  // Picks the smallest distance among the allowed words. With "Medium Bold Oblique", weight 400 is
  // 100 from Medium and 300 from Bold, giving ".Medium"; weight 600 is 100 from both, and Bold
  // wins because it stands first in the table.
  int best = -1;
  int32_t best_distance = 0;
  for (int i = 0; i < kWeightWords; ++i) {
    if (!family_has(row, kWeights[i].word)) continue;
    const int32_t d = kWeights[i].weight > weight ? kWeights[i].weight - weight : weight - kWeights[i].weight;
    if (best < 0 || d < best_distance) best = i, best_distance = d;
  }
  if (best >= 0) *name += std::string(".") + kWeights[best].word;
  if (!italic) return;
  if (row && row->has_styles) {
    int slant = -1;
    // Called for its side effect of setting slant. The row's list decides the order here, not the
    // table: the first listed word that begins a slant entry is taken.
    first_style_word(*row, [&](std::string_view w) {
      for (int i = kWeightWords; i < 18; ++i)
        if (word_starts(kWeights[i].word, w)) {
          slant = i;
          return true;
        }
      return false;
    });
    if (slant >= 0) {
      *name += std::string(".") + kWeights[slant].word;
      return;
    }
  }
  // Reached when there is no style list or it holds no slant word; the upper four bits of the byte
  // then choose the word.
  const int family = pitch_and_family & 0xF0;
  *name += family == 0x20 || family == 0x30 ? ".Oblique" : ".Italic";
}

int32_t round_div(int64_t p, int64_t c) {
  // Rounds to nearest with halves away from zero, for a positive divisor: 5 / 2 gives 3 and -5 / 2
  // gives -3.
  const int64_t q = (p >= 0) ? (p + c / 2) / c : (p - c / 2) / c;
  return static_cast<int32_t>(q);
}

// Pixels per inch down the current device, or 90 without one.
int32_t device_dpi() {
  const OutputState& o = output_state();
  if (o.printer && o.resolution_y > 0) return o.resolution_y;
  return o.device && o.device->resolution_y() > 0 ? o.device->resolution_y() : 90;
}

}  // namespace

bool fontmap_parse_row(const char* value, FontMapRow* row) {
  char text[kValueBytes];
  // Works on a copy because the commas are overwritten with NULs; a value is cut at 255
  // characters.
  std::snprintf(text, sizeof text, "%s", value);
  char* comma = std::strchr(text, ',');
  if (!comma) return false;
  *comma = '\0';
  char* family = comma + 1;
  // Just the first two commas separate fields, so a later one stays in the styles.
  // "Arial,Homerton" leaves has_styles false, while "Arial,Homerton," sets it with an empty list.
  char* styles = std::strchr(family, ',');
  if (styles) *styles++ = '\0';
  if (text[0] == '\0' || family[0] == '\0') return false;
  // Cut to 31 characters, the same length to which fontmap_logfont_to_name cuts a face before
  // looking it up, so long faces can still match.
  row->face.assign(text, std::min(std::strlen(text), kFaceBytes - 1));
  row->family = family;
  row->has_styles = styles != nullptr;
  row->styles = styles ? styles : "";
  return true;
}

// The rows stay until the next lookup or family listing loads them again; row pointers handed out
// earlier are invalid from then on.
void fontmap_reload() { map().loaded = false; }

// Compares without regard to case. An unknown name comes back unchanged in *out with a null row,
// so callers can use *out either way.
const FontMapRow* fontmap_lookup(const char* name, FontMapField key, FontMapField result, std::string* out) {
  load();
  for (const FontMapRow& row : map().rows)
    if (strcasecmp(field_of(row, key).c_str(), name) == 0) {
      *out = field_of(row, result);
      return &row;
    }
  *out = name;
  return nullptr;
}

// With the built-in rows, "\FHomerton.Bold.Oblique" gives the face "Arial" and the rest
// "Bold.Oblique". Without a dot the whole identifier is the family and the rest is empty.
std::string fontmap_ro_to_windows(const char* font_string, std::string* rest) {
  const char* f = font_field(font_string, 'F');
  const std::string identifier(f, font_field_length(f));
  const size_t dot = identifier.find('.');
  const std::string family = identifier.substr(0, dot);
  if (rest) *rest = dot == std::string::npos ? std::string() : identifier.substr(dot + 1);
  std::string face;
  fontmap_lookup(family.c_str(), FontMapField::kFamily, FontMapField::kFace, &face);
  return face;
}

// Words must match a table entry in full, unlike those in style lists. "Bold.Oblique" gives 700
// and italic; unknown words are ignored, a later weight replaces an earlier one, and the weight
// stays 0 if none is named.
void fontmap_style_weight(const char* rest, int32_t* weight, bool* italic) {
  *weight = 0;
  *italic = false;
  const char* p = rest;
  while (*p) {
    const char* start = p;
    while (*p && *p != '.') ++p;
    const size_t n = static_cast<size_t>(p - start);
    for (const WeightWord& w : kWeights)
      if (std::strlen(w.word) == n && strncasecmp(w.word, start, n) == 0) {
        if (w.weight)
          *weight = w.weight;
        else
          *italic = true;
      }
    if (*p == '.') ++p;
  }
}

void fontmap_logfont(const char* font_string, bool no_style, int32_t size, LogFont* lf, uint32_t* choose_flags) {
  *lf = LogFont{};
  std::string rest;
  const std::string face = fontmap_ro_to_windows(font_string, &rest);
  std::snprintf(lf->face, sizeof lf->face, "%s", face.c_str());
  if (!no_style) {
    bool italic = false;
    fontmap_style_weight(rest.c_str(), &lf->weight, &italic);
    lf->italic = italic;
  }
  const OutputState& o = output_state();
  // A printer's resolution comes first. Otherwise the device is asked only when the caller wants
  // choose flags, and 90 is used for the rest.
  const int32_t dpi = o.printer && o.resolution_y > 0 ? o.resolution_y : (choose_flags ? device_dpi() : 90);
  // Sizes are sixteenths of a point, so an inch is 72 x 16 = 1152 of them: size 192 at 90 dpi
  // gives -15. In a LOGFONT a negative height means the character height rather than the cell
  // height.
  lf->height = -round_div(int64_t{size} * dpi, 1152);
  if (choose_flags) {
    *choose_flags = 0;
    if (no_style) *choose_flags |= kChooseNoStyle;
    if (font_field_length(font_field(font_string, 'F')) == 0) *choose_flags |= kChooseNoFace | kChooseNoStyle;
    if (size < 0) *choose_flags |= kChooseNoSize;
  }
}

void fontmap_logfont_to_name(const LogFont& lf, uint32_t choose_flags, std::string* name, int32_t* x_size,
                             int32_t* y_size) {
  name->clear();
  if (!(choose_flags & kChooseNoFace)) {
    char face[kFaceBytes];
    std::snprintf(face, sizeof face, "%s", lf.face);
    const FontMapRow* row = fontmap_lookup(face, FontMapField::kFace, FontMapField::kFamily, name);
    // A null row, from a face not in the table, leaves every weight word open.
    if (!(choose_flags & kChooseNoStyle)) append_style_words(name, row, lf.weight, lf.italic != 0, lf.pitch_and_family);
  }
  if (choose_flags & kChooseNoSize) {
    *x_size = *y_size = -1;
  } else {
    // The inverse of the height calculation, but cut towards zero: at 90 dpi, -15 gives 192 and
    // -16 gives 204 (from 204.8). The 64-bit product cannot overflow, and the result is clamped
    // before it is narrowed.
    const int64_t size = -(int64_t{lf.height} * 1152 / device_dpi());
    *x_size = *y_size = static_cast<int32_t>(std::clamp<int64_t>(size, INT32_MIN, INT32_MAX));
  }
}

std::string fontmap_style_name(const char* family, bool bold, bool italic) {
  std::string ignored;
  // Looked up just for the row's style list; the name keeps the caller's spelling of the family.
  const FontMapRow* row = fontmap_lookup(family, FontMapField::kFamily, FontMapField::kFamily, &ignored);
  std::string name = family;
  // Text that is not bold asks for 500, so with the built-in rows an italic "Homerton" becomes
  // "Homerton.Medium.Oblique".
  append_style_words(&name, row, bold ? 700 : 500, italic, 0);
  return name;
}

std::vector<std::string> fontmap_families() {
  load();
  std::vector<std::string> out;
  for (const FontMapRow& row : map().rows) {
    // Several faces may share a family; it is listed once, in table order and in its first
    // spelling, ignoring case.
    const bool seen = std::any_of(out.begin(), out.end(),
                                  [&](const std::string& f) { return strcasecmp(f.c_str(), row.family.c_str()) == 0; });
    if (!seen) out.push_back(row.family);
  }
  return out;
}
