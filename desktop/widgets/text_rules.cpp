/*
 * Answers questions about text, keys and clicks by plain calculation: callers pass bytes, offsets
 * and sizes and get back offsets, capacities or a yes or no, and the text itself is never changed.
 * The word functions clamp an offset outside the text, while the URL search refuses it. The only
 * state kept between calls is the caller's ClickMemory, which must be fed the clicks in order for
 * a triple click to be recognised.
 */
#include "desktop/widgets/text_rules.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

int32_t texted_grown_capacity(int32_t capacity, int32_t length, int32_t inserted) {
  if (int64_t(length) + inserted + 1 <= capacity) return capacity;
  // Growth counts from the old capacity, not the length. Capacity 64 holding 60 bytes with 10 more
  // gives n = 75, and 75 + 143 rounded down to a multiple of 16 is 208.
  const int64_t n = int64_t(capacity) + inserted + 1;
  if (n <= 16) return 16;
  if (n <= 32) return 32;
  if (n <= 64) return 64;
  return int32_t(std::min<int64_t>((n + 143) & ~int64_t(15), INT32_MAX & ~15));
}

int32_t texted_shrunk_capacity(int32_t capacity, int32_t length) {
  // Exactly 256 spare bytes still keep the buffer. Capacity 1000 with 100 bytes left shrinks to
  // 180 rounded down, 176.
  if (int64_t(capacity) - 256 <= length) return capacity;
  return std::max<int32_t>(16, (length + 80) & ~15);
}

bool texted_is_marker(unsigned char c) { return (c >= 5 && c <= 9) || c == 11 || c == 12 || (c >= 14 && c <= 27); }

namespace {
bool is_break(unsigned char c) { return c == ' ' || c == '\n'; }
}  // namespace

void texted_word_bounds(const char* text, int32_t length, int32_t at, int32_t* start, int32_t* end) {
  at = std::clamp(at, 0, length);
  // With `at` on a blank just after a word, that word is taken: in "ab cd", 2 gives [0, 3). Only
  // space and newline divide words here, whereas the caret functions below stop at every code up
  // to 32.
  int32_t s = at;
  while (s > 0 && !is_break(static_cast<unsigned char>(text[s - 1]))) --s;
  int32_t e = at;
  while (e < length && !is_break(static_cast<unsigned char>(text[e]))) ++e;
  while (e < length && is_break(static_cast<unsigned char>(text[e]))) ++e;
  *start = s;
  *end = e;
}

int32_t texted_word_right(const char* text, int32_t length, int32_t at) {
  at = std::clamp(at, 0, length);
  while (at < length && static_cast<unsigned char>(text[at]) > 32) ++at;
  while (at < length && static_cast<unsigned char>(text[at]) <= 32) ++at;
  return at;
}

int32_t texted_word_left(const char* text, int32_t length, int32_t at) {
  at = std::clamp(at, 0, length);
  const int32_t from = at;
  while (at > 0 && static_cast<unsigned char>(text[at - 1]) <= 32) --at;
  while (at > 0 && static_cast<unsigned char>(text[at - 1]) > 32) --at;
  // Holds only when the text begins with blanks and the scan ran back to 0: from 2 in "  ab" the
  // result is 1. Anywhere else the second loop has stopped on a character above 32.
  if (at < from && at < length && static_cast<unsigned char>(text[at]) <= 32) ++at;
  return at;
}

bool texted_find_url(const char* text, int32_t n, int32_t p, int32_t* start, int32_t* end) {
  if (!text || n <= 0 || p < 0 || p >= n) return false;
  int32_t s = p;
  while (s > 0 && static_cast<unsigned char>(text[s - 1]) > 32) --s;
  struct Scheme {
    const char* prefix;
    int32_t least;
  };
  static const Scheme kSchemes[] = {{"http:", 6}, {"mailto:", 8}, {"ftp:", 5}};
  bool found = false;
  for (const Scheme& k : kSchemes) {
    const int32_t len = int32_t(std::strlen(k.prefix));
    if (n - s >= k.least && strncasecmp(text + s, k.prefix, size_t(len)) == 0) {
      found = true;
      break;
    }
  }
  if (!found) return false;
  // The run holds only codes above 32, so strchr is never handed a zero byte, which it would match
  // as the terminator of its list.
  int32_t e = s;
  while (e < n && static_cast<unsigned char>(text[e]) > 32) ++e;
  while (e > s && std::strchr(".,;:", text[e - 1])) --e;
  if (e - s < 8 || p >= e) return false;
  *start = s;
  *end = e;
  return true;
}

bool texted_click_is_triple(ClickMemory* m, int32_t buttons, int32_t x, int32_t y, int64_t now) {
  // The record counts only for the click right after the double click.
  if (!m->just_set) m->valid = false;
  m->just_set = false;
  if (buttons == 4) {
    m->x = x;
    m->y = y;
    m->time = now;
    m->valid = true;
    m->just_set = true;
    return false;
  }
  if (buttons != 1024 || !m->valid) return false;
  // The record is used up whether or not the click is near and soon enough, so a further Select
  // click needs a new double click first.
  m->valid = false;
  return std::abs(x - m->x) < 5 && std::abs(y - m->y) < 5 && now - m->time < 1000;
}

TextMotion texted_motion(int32_t key) {
  using M = TextMove;
  switch (key) {
    case kKeyLeft: return {M::kChar, -1, false};
    case kKeyRight: return {M::kChar, 1, false};
    case kKeyShiftLeft: return {M::kChar, -1, true};
    case kKeyShiftRight: return {M::kChar, 1, true};
    case kKeyUp: return {M::kLine, -1, false};
    case kKeyDown: return {M::kLine, 1, false};
    case kKeyShiftUp: return {M::kLine, -1, true};
    case kKeyShiftDown: return {M::kLine, 1, true};
    case kKeyPageUp: return {M::kPage, -1, false};
    case kKeyPageDown: return {M::kPage, 1, false};
    case kKeyShiftPageUp: return {M::kPage, -1, true};
    case kKeyShiftPageDown: return {M::kPage, 1, true};
    case kKeyHome: return {M::kLineStart, -1, false};
    case kKeyShiftHome: return {M::kLineStart, -1, true};
    case kKeyEnd: return {M::kLineEnd, 1, false};
    case kKeyShiftEnd: return {M::kLineEnd, 1, true};
    case kKeyCtrlHome: return {M::kTextStart, -1, false};
    case kKeyCtrlShiftHome: return {M::kTextStart, -1, true};
    case kKeyCtrlEnd: return {M::kTextEnd, 1, false};
    case kKeyCtrlShiftEnd: return {M::kTextEnd, 1, true};
    case kKeyCtrlLeft: return {M::kWord, -1, false};
    case kKeyCtrlRight: return {M::kWord, 1, false};
    case kKeyCtrlShiftLeft: return {M::kWord, -1, true};
    case kKeyCtrlShiftRight: return {M::kWord, 1, true};
    default: return {};
  }
}

int32_t texted_fixed_end(int32_t caret, int32_t start, int32_t end) {
  // A negative start also counts as no selection.
  if (start < 0 || start >= end) return caret;
  return std::abs(int64_t(caret) - start) >= std::abs(int64_t(caret) - end) ? start : end;
}

unsigned char texted_swapped_case(unsigned char c) {
  // The two ranges mirror each other, so swapping twice restores the byte. 0xF7 and 0xD7 are the
  // division and multiplication signs, and 0xDF and 0xFF are left out because they are not a case
  // pair in Latin-1.
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<unsigned char>(c - 0x20);
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 0x20);
  return c;
}
