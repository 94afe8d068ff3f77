#include "fields/date_text.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "fields/calendar.h"
#include "fields/typed_value.h"
#include "host/text/messages.h"
#include "host/text/territory.h"

namespace {

constexpr unsigned char kHardSpace = 160;

bool is_blank(unsigned char c) { return c == ' ' || c == kHardSpace; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Word lists for input, fixed in the program.
const char* const kOrdinals[] = {"1st",  "2nd",  "3rd",  "4th",  "5th",  "6th",  "7th",  "8th",
                                 "9th",  "10th", "11th", "12th", "13th", "14th", "15th", "16th",
                                 "17th", "18th", "19th", "20th", "21st", "22nd", "23rd", "24th",
                                 "25th", "26th", "27th", "28th", "29th", "30th", "31st"};
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kMonthShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kEras[] = {"AD", "BC"};

// The forms a date may take, tried in order; the first that matches wins.
const char* const kPatterns[] = {
    " ",       "dmy",     "d m y",   "D M y", "M D y", "d m Y a", "D M Y a", "M D Y a",
    "d/m/y",   "d/m/Y a", "d.m.y",   "d.m.Y a", "d-M-y", "d-M-Y a", "D",   "M",
    "y",       "Y.m.d",   "Y a",     "d m",   "m y",   "d/m",     "m/y",     "d.m",
    "m.y",     "m Y a",   "m/Y a",   "m.Y a", "D M",   "M D",     "M y",     "M Y a"};

const int kLongestMonth[13] = {31, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Reserved years that no typed date may give.
constexpr int64_t kLargestYear = 0x7FFFFFFD;

// Length of `word` when it matches the start of `p` without regard to case,
// else 0.
// Most tries fail at the first byte (a digit against a month's name), so
// the word is walked to its end only while it matches.
size_t word_at(const unsigned char* p, const char* word) {
  const uint8_t* fold = territory_casefold_table(territory_current());
  size_t i = 0;
  for (; word[i]; ++i)
    if (p[i] < 32 || fold[p[i]] != fold[static_cast<unsigned char>(word[i])]) return 0;
  return i;
}

// Index (1-based) of the first list word that matches at `*p`; advances.
int match_list(const unsigned char** p, const char* const* list, int count) {
  if (**p < 32) return 0;
  const uint8_t* fold = territory_casefold_table(territory_current());
  const uint8_t first = fold[**p];
  for (int i = 0; i < count; ++i) {
    if (fold[static_cast<unsigned char>(list[i][0])] != first) continue;
    if (size_t n = word_at(*p, list[i])) {
      *p += n;
      return i + 1;
    }
  }
  return 0;
}

// One or two digits not followed by a third; -1 when there are none.
int read_two_digits(const unsigned char** p) {
  const unsigned char* s = *p;
  if (!is_digit(s[0])) return -1;
  int v = s[0] - '0';
  int n = 1;
  if (is_digit(s[1])) {
    v = v * 10 + (s[1] - '0');
    n = 2;
    if (is_digit(s[2])) return -1;
  }
  *p = s + n;
  return v;
}

// A decimal number of any length, saturated beyond the largest year; -1
// when there is no digit.
int64_t read_number(const unsigned char** p) {
  const unsigned char* s = *p;
  if (!is_digit(*s)) return -1;
  int64_t v = 0;
  while (is_digit(*s)) {
    if (v <= kLargestYear) v = v * 10 + (*s - '0');
    ++s;
  }
  *p = s;
  return v;
}

// Which of the separators '/', '.' and '-' the text holds (bits 1, 2, 4).
// No word a form reads (ordinals, month names, eras) holds one, and only a
// form's own separator matches one: a form can match a text only when
// both hold the same separators.
uint32_t separators_in(const char* p) {
  uint32_t bits = 0;
  for (; static_cast<unsigned char>(*p) >= 32; ++p)
    bits |= *p == '/' ? 1u : *p == '.' ? 2u : *p == '-' ? 4u : 0u;
  return bits;
}

struct DateMatch {
  bool has_year = false;
  int64_t year = kNoYear;
  int month = kNoMonth;
  int day = kNoDay;
};

bool match_pattern(const char* pattern, const unsigned char* p, DateMatch* m) {
  *m = DateMatch();
  // Every form may have blanks before and after it.
  while (is_blank(*p)) ++p;
  for (const char* q = pattern; *q; ++q) {
    switch (*q) {
      case ' ':
        while (is_blank(*p)) ++p;
        break;
      case 'D':
        if ((m->day = match_list(&p, kOrdinals, 31)) == 0 && (m->day = read_two_digits(&p)) < 0) return false;
        break;
      case 'd':
        if ((m->day = read_two_digits(&p)) < 0) return false;
        break;
      case 'M':
        if ((m->month = match_list(&p, kMonthNames, 12)) == 0 && (m->month = match_list(&p, kMonthShort, 12)) == 0)
          return false;
        break;
      case 'm':
        if ((m->month = read_two_digits(&p)) < 0) return false;
        break;
      case 'Y':
        if ((m->year = read_number(&p)) < 0) return false;
        m->has_year = true;
        break;
      case 'y': {
        int y = read_two_digits(&p);
        if (y < 0) return false;
        m->year = y < 30 ? y + 2000 : y + 1900;
        m->has_year = true;
        break;
      }
      case 'a':
        if (match_list(&p, kEras, 2) == 2) m->year = -m->year;
        break;
      default: {
        unsigned char c = *p == kHardSpace ? ' ' : *p;
        if (c != static_cast<unsigned char>(*q)) return false;
        ++p;
      }
    }
  }
  while (is_blank(*p)) ++p;
  if (*p >= 32) return false;
  if (m->month != kNoMonth && (m->month < 1 || m->month > 12)) return false;
  if (m->day != kNoDay && (m->day < 1 || m->day > kLongestMonth[m->month])) return false;
  return true;
}

// Reads the decimal digits at `*p` (saturated); `absent` when there are none.
int read_time_part(const unsigned char** p, int absent) {
  const unsigned char* s = *p;
  if (!is_digit(*s)) return absent;
  int v = 0;
  while (is_digit(*s)) {
    if (v < 1000) v = v * 10 + (*s - '0');
    ++s;
  }
  *p = s;
  return v;
}

// The time at the end of the text, from its first colon.  Gives the offset
// where the time's digits begin (the date part ends there), or the text's
// length when there is no time.  False when the time is not valid.
bool parse_time(const std::string& text, size_t* date_end, DateParts* out) {
  out->hour = kNoHour;
  out->minute = kNoMinute;
  out->second = kNoSecond;
  size_t colon = text.find(':');
  *date_end = text.size();
  if (colon == std::string::npos) return true;
  size_t start = colon;
  while (start > 0 && is_digit(static_cast<unsigned char>(text[start - 1]))) --start;
  *date_end = start;
  const auto* p = reinterpret_cast<const unsigned char*>(text.c_str()) + start;
  int hour = read_time_part(&p, kNoHour);
  ++p;  // the colon
  int minute = read_time_part(&p, kNoMinute);
  int second = kNoSecond;
  if (*p == ':') {
    ++p;
    second = read_time_part(&p, kNoSecond);
  }
  while (is_blank(*p)) ++p;
  if (hour >= 1 && hour <= 12) {
    const char* am = msgs_lookup("am0");
    const char* pm = msgs_lookup("am1");
    if (size_t n = *am ? word_at(p, am) : 0) {
      p += n;
      if (hour == 12) hour = 0;
    } else if (size_t n2 = *pm ? word_at(p, pm) : 0) {
      p += n2;
      if (hour != 12) hour += 12;
    }
  }
  while (is_blank(*p)) ++p;
  if (*p >= 32) return false;
  if (hour != kNoHour && hour > 23) return false;
  if (minute != kNoMinute && minute > 59) return false;
  if (second != kNoSecond && second > 59) return false;
  out->hour = hour;
  out->minute = minute;
  out->second = second;
  return true;
}

}  // namespace

bool date_text_may_parse(std::string_view bytes) {
  // Every form but the blank one and a month's name alone reads a digit
  // (ordinals included); a time needs its colon.  A control character ends
  // the text early, so it is left to the parse.
  size_t first = bytes.size();
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (is_digit(c) || c == ':' || c < 32) return true;
    if (first == bytes.size() && !is_blank(c)) first = i;
  }
  if (first == bytes.size()) return true;
  // Each month's name begins with its short name: compare that much.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + first;
  const size_t left = bytes.size() - first;
  const uint8_t* fold = territory_casefold_table(territory_current());
  for (const char* month : kMonthShort) {
    size_t i = 0;
    while (month[i] && i < left && fold[p[i]] == fold[static_cast<unsigned char>(month[i])]) ++i;
    if (month[i] == '\0') return true;
  }
  return false;
}

Err date_parse(const char* text, DateParts* out) {
  // The text ends at its first control character.
  std::string s;
  for (const char* p = text; static_cast<unsigned char>(*p) >= 32; ++p) s += *p;
  auto bad = [&s]() { return err_make(1, "BadDate", s.c_str()); };

  size_t date_end = 0;
  if (!parse_time(s, &date_end, out)) return bad();
  std::string date_part = s.substr(0, date_end);
  const auto* p = reinterpret_cast<const unsigned char*>(date_part.c_str());

  DateMatch m;
  bool matched = false;
  const uint32_t held = separators_in(date_part.c_str());
  for (const char* pattern : kPatterns)
    if (separators_in(pattern) == held && (matched = match_pattern(pattern, p, &m))) break;
  if (!matched) return bad();
  if (m.has_year) {
    // The largest years are the markers of no year and of deleted values.
    if (m.year == 0 || m.year > kLargestYear || m.year < -kLargestYear) return bad();
    int32_t y = static_cast<int32_t>(m.year);
    if (m.month == 2 && m.day == 29 && !is_leap_year(y)) return bad();
    if (y == 1582 && m.month == 10 && m.day >= 5 && m.day <= 14) return bad();
  }
  out->year = static_cast<int32_t>(m.year);
  out->month = m.month;
  out->day = m.day;
  return Err();
}

// --- Formatting -------------------------------------------------------------------

namespace {

struct Group {
  size_t start;   // where the group's output began
  bool printed;   // something in it was present
};

// From just after position `i`, the position of the "]" that closes the
// current group (`want_bar` false) or of the next "|" of the current group
// (`want_bar` true); npos when there is none.
size_t skip_in_group(const char* t, size_t i, bool want_bar) {
  int depth = 0;
  for (size_t j = i + 1; t[j]; ++j) {
    char c = t[j];
    if (c == '\\') {
      if (!t[j + 1]) break;
      ++j;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (depth == 0) return want_bar ? std::string::npos : j;
      --depth;
    } else if (c == '|' && depth == 0 && want_bar) {
      return j;
    }
  }
  return std::string::npos;
}

const char* token_text(const char* prefix, int n) {
  char token[16];
  std::snprintf(token, sizeof token, "%s%d", prefix, n);
  return msgs_lookup(token);
}

}  // namespace

Err date_format(std::string* out, const DateParts& parts) {
  return date_format_with(out, msgs_lookup("datefmt"), parts);
}

Err date_format_with(std::string* out, const char* t, const DateParts& d) {
  out->clear();
  std::vector<Group> groups;
  char num[24];
  bool has_year = d.year != kNoYear;
  bool has_month = d.month >= 1 && d.month <= 12;
  bool has_day = d.day >= 1 && d.day <= 31;
  bool has_hour = d.hour != kNoHour;
  bool has_minute = d.minute != kNoMinute;
  bool has_second = d.second != kNoSecond;

  for (size_t i = 0; t[i]; ++i) {
    char c = t[i];
    const char* element = nullptr;  // the text of a present element
    bool present = false;
    switch (c) {
      case '\\':
        if (t[i + 1]) *out += t[++i];
        continue;
      case '[':
        groups.push_back({out->size(), false});
        continue;
      case '|': {
        size_t close = skip_in_group(t, i, false);
        if (close == std::string::npos) return err_make(1, "BadNest1");
        i = close;
      }
        [[fallthrough]];
      case ']': {
        if (groups.empty()) return err_make(1, "BadNest2");
        Group g = groups.back();
        groups.pop_back();
        if (!g.printed) out->resize(g.start);
        if (!groups.empty()) groups.back().printed = groups.back().printed || g.printed;
        continue;
      }
      case 'y':
        if (!has_year) continue;
        if (d.year >= 1930 && d.year < 2030) {
          std::snprintf(num, sizeof num, "%02d", static_cast<int>(d.year % 100));
          element = num;
          present = true;
          break;
        }
        // The year cannot be shown in two digits: try the next alternative.
        if (groups.empty()) return err_make(1, "BadNest3");
        {
          size_t bar = skip_in_group(t, i, true);
          if (bar == std::string::npos) return err_make(1, "BadNest1");
          out->resize(groups.back().start);
          groups.back().printed = false;
          i = bar;
        }
        continue;
      case 'D':
        if ((present = has_day)) element = token_text("day", d.day);
        break;
      case 'd':
        if ((present = has_day)) std::snprintf(num, sizeof num, "%02d", d.day), element = num;
        break;
      case 'M':
        if ((present = has_month)) element = token_text("mon", d.month);
        break;
      case 'm':
        if ((present = has_month)) std::snprintf(num, sizeof num, "%02d", d.month), element = num;
        break;
      case 'Y':
        if ((present = has_year)) {
          std::snprintf(num, sizeof num, "%lld", d.year < 0 ? -static_cast<long long>(d.year) : static_cast<long long>(d.year));
          element = num;
        }
        break;
      case 'a':
        if ((present = has_year)) element = msgs_lookup(d.year < 0 ? "ad2" : d.year <= 99 ? "ad0" : "ad1");
        break;
      case 'h':
        if ((present = has_hour)) std::snprintf(num, sizeof num, "%02d", d.hour), element = num;
        break;
      case 'H':
        if ((present = has_hour)) {
          int h12 = d.hour == 0 ? 12 : d.hour > 12 ? d.hour - 12 : d.hour;
          std::snprintf(num, sizeof num, "%d", h12);
          element = num;
        }
        break;
      case 'A':
        if ((present = has_hour)) element = msgs_lookup(d.hour >= 12 ? "am1" : "am0");
        break;
      case 'n':
        if ((present = has_minute)) std::snprintf(num, sizeof num, "%02d", d.minute), element = num;
        break;
      case 's':
        if ((present = has_second)) std::snprintf(num, sizeof num, "%02d", d.second), element = num;
        break;
      default:
        *out += c;
        continue;
    }
    if (!present) continue;
    *out += element;
    if (!groups.empty()) groups.back().printed = true;
  }
  if (!groups.empty()) return err_make(1, "BadNest4");
  auto blank = [](char ch) { return ch == ' ' || static_cast<unsigned char>(ch) == kHardSpace; };
  while (!out->empty() && blank(out->back())) out->pop_back();
  size_t lead = 0;
  while (lead < out->size() && (*out)[lead] == ' ') ++lead;
  out->erase(0, lead);
  return Err();
}
