/*
 * Picks apart font identifiers, which are either plain dotted names or strings of backslash
 * fields, and works out bold and italic from them. Lookups return pointers into the caller's
 * string with a separate length, so the string must outlive them. Comparisons and style tests
 * first find the F field, then work on its dotted parts: family, weight and style.
 */
#include "desktop/core/font_names.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "desktop/core/render_hooks.h"
#include "host/text/messages.h"

namespace {

// The cast matters: where char is signed, a byte of 128 or more would be negative and wrongly end
// the field.
bool ends_field(char c) { return c == '\\' || static_cast<unsigned char>(c) < 32; }

// Compares two identifiers without regard to case up to the first byte
// that `ends` says ends one.
template <class Ends>
int compare_until(const char* a, const char* b, Ends ends) {
  for (;; ++a, ++b) {
    const bool ea = ends(*a), eb = ends(*b);
    // An identifier that ends first sorts first, so "Homerton" against "Homerton.Bold" gives -1.
    if (ea || eb) return ea && eb ? 0 : (ea ? -1 : 1);
    const int ca = std::tolower(static_cast<unsigned char>(*a)), cb = std::tolower(static_cast<unsigned char>(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
}

// Unlike a field, a name also ends at a space.
bool ends_name(char c) { return c == '\\' || static_cast<unsigned char>(c) < 33; }

// The part's text and length within the \F field.
const char* part_of(const char* identifier, int n, size_t* length) {
  const char* p = font_field(identifier, 'F');
  const char* end = p + font_field_length(p);
  for (int i = 1; i < n; ++i) {
    const char* dot = static_cast<const char*>(std::memchr(p, '.', static_cast<size_t>(end - p)));
    if (!dot) {
      *length = 0;
      return end;
    }
    p = dot + 1;
  }
  const char* dot = static_cast<const char*>(std::memchr(p, '.', static_cast<size_t>(end - p)));
  *length = static_cast<size_t>((dot ? dot : end) - p);
  return p;
}

}  // namespace

const char* font_field(const char* identifier, char letter) {
  const char* p = identifier;
  // Asked for another letter, a plain name is searched like the rest. A missing field gives the
  // string's terminator, which reads as an empty field.
  if (letter == 'F' && *p != '\\') return p;  // a plain name is its own \F field
  while (*p) {
    if (p[0] == '\\' && p[1] == letter) return p + 2;
    ++p;
  }
  return p;
}

size_t font_field_length(const char* field) {
  size_t n = 0;
  while (!ends_field(field[n])) ++n;
  return n;
}

std::string font_name_part(const char* identifier, int n) {
  size_t length = 0;
  const char* p = part_of(identifier, n, &length);
  return std::string(p, length);
}

// Returns an ordering, not a truth value: 0 means equal.
int font_names_equal(const char* a, const char* b) {
  return compare_until(font_field(a, 'F'), font_field(b, 'F'), ends_name);
}

// Stopping at the dot makes "Homerton.Bold" and "homerton.Medium" compare as 0.
int font_families_equal(const char* a, const char* b) {
  return compare_until(font_field(a, 'F'), font_field(b, 'F'), [](char c) { return c == '.' || ends_name(c); });
}

// Matches whole words without regard to case, so "Demi" does not match "DemiBold" in the list. An
// empty word is refused first, which is how a name without a weight or style comes out as neither
// bold nor italic.
bool font_word_listed(const char* list, const char* word, size_t length) {
  if (length == 0) return false;
  for (const char* p = list; *p;) {
    while (*p == ' ') ++p;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    if (static_cast<size_t>(p - start) == length && strncasecmp(start, word, length) == 0) return true;
  }
  return false;
}

void font_style_flags(const char* name, bool* bold, bool* italic) {
  size_t weight_length = 0, style_length = 0;
  const char* weight = part_of(name, 2, &weight_length);
  const char* style = part_of(name, 3, &style_length);
  *bold = font_word_listed(
      msgs_lookup("Font$Bold:Bold Bold Bold Demi DemiBold SemiBold ExtraBold Ultra UltraBold Heavy Black"), weight,
      weight_length);
  *italic = font_word_listed(msgs_lookup("Font$Italic:Italic Oblique Slant"), style, style_length);
}

// The flags go in as the style wanted and come out as the style of the name the renderer chose,
// which may differ. Only the family part of the given name is passed on, so set both flags before
// the call.
std::string font_resolve(const char* name, bool* bold, bool* italic) {
  std::string out = render().font_style_name(font_name_part(name, 1).c_str(), *bold, *italic);
  font_style_flags(out.c_str(), bold, italic);
  return out;
}

std::string font_combine(const char* style_source, const char* family_source, bool* bold, bool* italic) {
  size_t family_length = 0;
  const char* family = part_of(style_source, 1, &family_length);
  const char* rest = family + family_length;
  const std::string combined =
      "\\F" + font_name_part(family_source, 1) + std::string(rest, font_field_length(rest));
  return font_resolve(combined.c_str(), bold, italic);
}
