/*
 * Compares, parses and prints six-part time intervals in which a part may be absent. Comparison
 * first carries both values into a normal form, while parsing and printing leave the parts as they
 * are. The parser and the formatter share the looked-up unit names and the rule that a minus holds
 * for later parts until the sign changes.
 */
#include "fields/interval.h"

#include <cstdio>
#include <cstring>

#include "host/text/messages.h"
#include "host/text/territory.h"

namespace {

// How far each unit counts before it carries into the next larger unit;
// 0 for units that do not carry.
constexpr int64_t kCarry[6] = {0, 12, 0, 24, 60, 60};

// C++ division truncates towards zero; this rounds down, so that carrying never leaves a negative
// remainder: -1 by 60 gives -1 and leaves 59.
int64_t floor_div(int64_t v, int64_t m) {
  int64_t q = v / m;
  if (v % m != 0 && (v < 0) != (m < 0)) --q;
  return q;
}

}  // namespace

bool interval_normalise(const IntervalValue& value, int64_t out[6]) {
  bool absent = true;
  for (int i = 0; i < 6; ++i) {
    int32_t p = value.part[i];
    if (p != kIntervalAbsent) absent = false;
    out[i] = p == kIntervalAbsent ? 0 : p;
  }
  // Runs from seconds upwards, so each unit has received its carry before it is carried itself.
  // Minus 1 minute becomes 59 minutes and -1 hour, then 23 hours and -1 day.
  for (int i = 5; i > 0; --i) {
    int64_t m = kCarry[i];
    if (m == 0) continue;
    int64_t q = floor_div(out[i], m);
    out[i] -= q * m;
    out[i - 1] += q;
  }
  return absent;
}

int interval_compare(const IntervalValue& a, const IntervalValue& b) {
  int64_t na[6], nb[6];
  bool a_absent = interval_normalise(a, na);
  bool b_absent = interval_normalise(b, nb);
  // Two wholly absent intervals are equal; otherwise the absent one is the greater.
  if (a_absent || b_absent) return static_cast<int>(a_absent) - static_cast<int>(b_absent);
  // The largest differing unit decides. Days never carry into months, so 1 month sorts after 40
  // days.
  for (int i = 0; i < 6; ++i)
    if (na[i] != nb[i]) return na[i] < nb[i] ? -1 : 1;
  return 0;
}

namespace {

constexpr unsigned char kHardSpace = 160;

bool is_blank(unsigned char c) { return c == ' ' || c == kHardSpace; }

// The largest magnitude a typed component may have: larger ones would
// collide with the absent and deleted markers.
constexpr int64_t kLargestPart = 0x7FFFFFFD;

// Each name is looked up on first use and its pointer kept, so the looked-up text must stay valid.
const char* unit_name(int unit, bool plural) {
  static const char* const kTokens[2][6] = {{"in1y", "in1m", "in1d", "in1h", "in1n", "in1s"},
                                            {"in2y", "in2m", "in2d", "in2h", "in2n", "in2s"}};
  static const char* cache[2][6] = {};
  const char*& text = cache[plural ? 1 : 0][unit];
  if (!text) text = msgs_lookup(kTokens[plural ? 1 : 0][unit]);
  return text;
}

bool word_equals(const unsigned char* word, size_t length, const char* name) {
  const uint8_t* fold = territory_casefold_table(territory_current());
  if (std::strlen(name) != length) return false;
  for (size_t i = 0; i < length; ++i)
    if (fold[word[i]] != fold[static_cast<unsigned char>(name[i])]) return false;
  return true;
}

}  // namespace

// A number is held until its unit comes up, so "3 days" waits through years and months. A unit out
// of order is never matched, which leaves the number waiting and fails at the end. Empty text
// succeeds with every part absent. After a failure `out` may be partly filled.
Err interval_parse(const char* text, IntervalValue* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  auto bad = [text]() {
    std::string shown;
    for (const char* c = text; static_cast<unsigned char>(*c) >= 32; ++c) shown += *c;
    return err_make(1, "BadIntv", shown.c_str());
  };
  bool negative = false;
  bool waiting = false;
  int64_t number = 0;
  for (int unit = 0; unit < 6; ++unit) {
    out->part[unit] = kIntervalAbsent;
    if (!waiting) {
      while (is_blank(*p)) ++p;
      const unsigned char* s = p;
      bool plus = false, minus = false;
      if (*s == '+') plus = true, ++s;
      else if (*s == '-') minus = true, ++s;
      if (*s >= '0' && *s <= '9') {
        int64_t v = 0;
        while (*s >= '0' && *s <= '9') {
          // Once past the limit, further digits are consumed but not added, so `v` cannot overflow
          // and stays too large for the check below.
          if (v <= kLargestPart) v = v * 10 + (*s - '0');
          ++s;
        }
        if (v > kLargestPart) return bad();
        if (plus) negative = false;
        if (minus) negative = true;
        number = negative && v >= 1 ? -v : v;
        waiting = true;
        p = s;
      }
    }
    if (waiting) {
      while (is_blank(*p)) ++p;
      const unsigned char* w = p;
      while (*w >= 32 && !is_blank(*w)) ++w;
      size_t length = static_cast<size_t>(w - p);
      if (word_equals(p, length, unit_name(unit, false)) || word_equals(p, length, unit_name(unit, true))) {
        out->part[unit] = static_cast<int32_t>(number);
        waiting = false;
        p = w;
      }
    }
  }
  while (is_blank(*p)) ++p;
  if (waiting || *p >= 32) return bad();
  return Err();
}

void interval_format(std::string* out, const IntervalValue& value) {
  out->clear();
  bool negative = false;
  for (int unit = 0; unit < 6; ++unit) {
    int64_t v = value.part[unit];
    if (v == kIntervalAbsent) continue;
    // A zero has no sign of its own and keeps the running one.
    bool now_negative = v < 0 ? true : v > 0 ? false : negative;
    int64_t shown = v;
    char sign[2] = {};
    // A change to minus shows in the number's own sign, a change to plus needs an explicit "+",
    // and inside a negative run the magnitude is printed. Days -1, hours -2 and minutes 3 give "-1
    // day 2 hours +3 minutes".
    if (now_negative != negative) {
      if (v > 0) sign[0] = '+';
    } else if (negative) {
      shown = v < 0 ? -v : v;
    }
    negative = now_negative;
    char part[64];
    std::snprintf(part, sizeof part, "%s%s%lld %s", out->empty() ? "" : " ", sign, static_cast<long long>(shown),
                  unit_name(unit, !(shown == 1 || shown == -1)));
    *out += part;
  }
}
