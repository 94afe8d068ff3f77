#include "transfer/text_encoding.h"

#include <cstring>
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

// Where the first byte above 0x7F lies at or after p (n when none):
// eight bytes at a time, since most text is plain ASCII.
size_t skip_ascii(const uint8_t* s, size_t p, size_t n) {
  while (p + 8 <= n) {
    uint64_t word;
    std::memcpy(&word, s + p, 8);
    if (word & 0x8080808080808080ull) break;
    p += 8;
  }
  while (p < n && s[p] < 0x80) ++p;
  return p;
}

// The length of the well-formed sequence at p and its code point; 0 when
// the byte starts none.
size_t sequence(const uint8_t* s, size_t p, size_t n, uint32_t* code) {
  const uint8_t b0 = s[p];
  size_t len;
  uint32_t c, least;
  if (b0 < 0x80) {
    *code = b0;
    return 1;
  }
  if ((b0 & 0xE0) == 0xC0) len = 2, c = b0 & 0x1F, least = 0x80;
  else if ((b0 & 0xF0) == 0xE0) len = 3, c = b0 & 0x0F, least = 0x800;
  else if ((b0 & 0xF8) == 0xF0) len = 4, c = b0 & 0x07, least = 0x10000;
  else return 0;
  if (p + len > n) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((s[p + i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (s[p + i] & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *code = c;
  return len;
}

}  // namespace

void Utf8Tally::add(const uint8_t* s, size_t n, bool count) {
  for (size_t p = 0; p < n;) {
    if (s[p] < 0x80) {
      p = skip_ascii(s, p, n);
      continue;
    }
    if (!valid_) return;  // Latin-1 then: nothing more to count
    uint32_t code = 0;
    const size_t len = sequence(s, p, n, &code);
    if (!len) {
      valid_ = false;
      beyond_ = 0;
      return;
    }
    if (count && code > 0xFF) ++beyond_;
    p += len;
  }
}

bool utf8_beyond_latin1(const uint8_t* s, size_t n) {
  for (size_t p = skip_ascii(s, 0, n); p < n; p = skip_ascii(s, p, n)) {
    uint32_t code = 0;
    const size_t len = sequence(s, p, n, &code);
    if (len && code > 0xFF) return true;
    p += len ? len : 1;
  }
  return false;
}

size_t utf8_to_latin1_in_place(uint8_t* s, size_t n) {
  // A leading run of ASCII stays where it is.
  size_t w = skip_ascii(s, 0, n);
  for (size_t p = w; p < n;) {
    if (s[p] < 0x80) {
      s[w++] = s[p++];
      continue;
    }
    uint32_t code = 0;
    const size_t len = sequence(s, p, n, &code);
    s[w++] = len && code <= 0xFF ? static_cast<uint8_t>(code) : '?';
    p += len ? len : 1;
  }
  return w;
}

}  // namespace qb::transfer
