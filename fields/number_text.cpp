// Number text: cleaning typed numbers and the number formatter.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fields/value_text.h"
#include "host/text/c_locale.h"
#include "host/text/territory.h"

namespace {

// A prefix or suffix: at most 3 characters, terminated or not.
std::string_view affix(const char (&text)[4]) { return std::string_view(text, strnlen(text, 3)); }

// Compares by the territory's collation, so texts whose bytes differ may still match.
bool collates_equal(int territory, std::string_view a, std::string_view b) {
  return territory_collate(territory, a.data(), static_cast<long>(a.size()), b.data(),
                           static_cast<long>(b.size())) == 0;
}

constexpr int kMaxPlaces = 100;

}  // namespace

// Rewrites typed text with "." as the point and without group marks; it does not check that the
// result is a number. Where "," groups digits, "(1,234.5)" becomes "-1234.5". False means that
// `size` was not positive or the text was cut to fit; cut text is still terminated.
bool number_text_clean(char* out, int size, const char* text, long length, const DisplayFormat* format,
                       int territory) {
  if (size <= 0) return false;
  // Written straight into `out` (every number of an import passes here):
  // `n` counts what the clean text holds, of which the first size - 1
  // characters fit.
  size_t n = 0;
  const size_t room = static_cast<size_t>(size) - 1;
  auto put = [&](char c) {
    if (n < room) out[n] = c;
    ++n;
  };
  std::string_view t(text, static_cast<size_t>(length < 0 ? 0 : length));
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    put('-');
    t = t.substr(1, t.size() - 2);
  } else if (!t.empty() && t.front() == '-') {
    put('-');
    t.remove_prefix(1);
  }
  // Affixes are looked for once the sign or brackets are off, because real_format writes them
  // inside those. Both must match or neither is removed, and the length test keeps them from
  // overlapping.
  if (format) {
    std::string_view prefix = affix(format->prefix), suffix = affix(format->suffix);
    if (prefix.size() + suffix.size() <= t.size() &&
        collates_equal(territory, t.substr(0, prefix.size()), prefix) &&
        collates_equal(territory, t.substr(t.size() - suffix.size()), suffix)) {
      t = t.substr(prefix.size(), t.size() - prefix.size() - suffix.size());
    }
  }
  const char* point = ".";
  const char* groups = ",";
  territory_number_separators(territory, &point, &groups);
  std::string_view pv(point), gv(groups);
  if (pv.size() == 1 && gv.size() <= 1) {
    // One-character separators, as nearly every territory has: a byte test
    // each.
    const char p = pv[0], g = gv.empty() ? '\0' : gv[0];
    for (const char c : t) {
      if (c == p)
        put('.');
      else if (gv.empty() || c != g)
        put(c);
    }
    // Leaves nothing for the general loop below.
    t = {};
  }
  // Longer separators are matched whole. An empty one has to be excluded: it would match
  // everywhere without moving `i`.
  for (size_t i = 0; i < t.size();) {
    if (!pv.empty() && t.substr(i, pv.size()) == pv) {
      put('.');
      i += pv.size();
    } else if (!gv.empty() && t.substr(i, gv.size()) == gv) {
      i += gv.size();
    } else {
      put(t[i++]);
    }
  }
  out[n < room ? n : room] = '\0';
  return n <= room;
}

// Gives about 14 significant digits: for 123.4 the logarithm 2.09 rounds up to 3, leaving 11
// places. Zero is handled first because its logarithm is not finite.
int real_auto_places(double v) {
  if (v == 0) return 0;
  double d = std::ceil(std::log10(std::fabs(v)));
  if (d >= 14) return 0;
  double places = 14 - d;
  return places > kMaxPlaces ? kMaxPlaces : static_cast<int>(places);
}

// `out` must hold 256 bytes. A null `style_colour` asks for plain text, without affixes, grouping,
// brackets or colour. NaN and magnitudes above 1e15 are written in exponent form and leave
// `style_colour` untouched.
void real_format(const DisplayFormat* format, int territory, double v, char* out, uint32_t* style_colour) {
  CLocaleScope c_locale;
  if (std::isnan(v) || v < -1e15 || v > 1e15) {
    std::snprintf(out, 256, "%e", v);
    return;
  }
  DisplayFormat none;
  const DisplayFormat& f = format ? *format : none;
  uint32_t flags = f.flags;
  std::string_view prefix = affix(f.prefix), suffix = affix(f.suffix);
  if (!style_colour) {
    flags &= ~(kFormatDigitGroups | kFormatBrackets | kFormatRed);
    prefix = suffix = {};
  }
  std::string r;
  bool negative = v < 0;
  if (negative) {
    // Only the magnitude is formatted from here on, so that a bracket can stand in for the minus.
    v = -v;
    r += (flags & kFormatBrackets) ? '(' : '-';
  }
  if ((flags & kFormatRed) && style_colour) *style_colour = negative ? 0x0000FF00u : 0;
  r += prefix;

  int places = (flags & kFormatFixedPlaces) ? f.places : real_auto_places(v);
  if (places < 0) places = 0;
  if (places > kMaxPlaces) places = kMaxPlaces;
  // Large enough for 16 whole digits, the point and 100 places.
  char digits[160];
  std::snprintf(digits, sizeof digits, "%.*f", places, v);
  std::string_view whole(digits);
  std::string_view fraction;
  // The split relies on snprintf having written "." as the point; the territory's own point is put
  // in later.
  if (size_t point = whole.find('.'); point != std::string_view::npos) {
    fraction = whole.substr(point + 1);
    whole = whole.substr(0, point);
    // Automatic places drop trailing zeros, so 2.5 stays "2.5"; fixed places keep them.
    if (!(flags & kFormatFixedPlaces))
      while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  }
  const char* point = ".";
  const char* groups = ",";
  territory_number_separators(territory, &point, &groups);
  if (flags & kFormatDigitGroups) {
    // The first group takes the digits left over from threes: 1234567 splits into 1, 234 and 567,
    // while 123456 starts with a full 123.
    size_t first = whole.size() % 3 == 0 ? 3 : whole.size() % 3;
    r += whole.substr(0, first);
    for (size_t i = first; i < whole.size(); i += 3) {
      r += groups;
      r += whole.substr(i, 3);
    }
  } else {
    r += whole;
  }
  if (!fraction.empty()) {
    r += point;
    r += fraction;
  }
  r += suffix;
  if (negative && (flags & kFormatBrackets)) r += ')';
  std::snprintf(out, 256, "%s", r.c_str());
}
