/*
 * Converts between Latin-1 and UTF-8 and checks UTF-8 for validity. Validation and the conversion
 * to Latin-1 both step through the text with decode, which sets a code point and a length only
 * when the sequence is well formed.
 */
#include "host/text/utf8.h"

#include <cstdint>

namespace {

// The code point of the UTF-8 sequence at `p` and its length; false for a
// byte that does not start a well-formed sequence (overlong forms,
// surrogates and values beyond U+10FFFF are not well-formed).
bool decode(std::string_view s, size_t p, uint32_t* code, size_t* length) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t b0 = byte(p);
  if (b0 < 0x80) {
    *code = b0;
    *length = 1;
    return true;
  }
  size_t n = 0;
  uint32_t c = 0, least = 0;
  // The lead byte gives the length and the top bits; least is the smallest code point that needs
  // that length, so C1 81, which would give 0x41, is refused below as overlong.
  if ((b0 & 0xE0) == 0xC0) n = 2, c = b0 & 0x1F, least = 0x80;
  else if ((b0 & 0xF0) == 0xE0) n = 3, c = b0 & 0x0F, least = 0x800;
  else if ((b0 & 0xF8) == 0xF0) n = 4, c = b0 & 0x07, least = 0x10000;
  else return false;
  if (p + n > s.size()) return false;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(p + i) & 0xC0) != 0x80) return false;
    c = (c << 6) | (byte(p + i) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  *code = c;
  *length = n;
  return true;
}

}  // namespace

std::string latin1_to_utf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char ch : latin1) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // 0xE9 becomes C3 A9: the top two bits go into the lead byte and the low six into the
      // second.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool utf8_is_valid(std::string_view text) {
  for (size_t p = 0; p < text.size();) {
    uint32_t code = 0;
    size_t length = 0;
    if (!decode(text, p, &code, &length)) return false;
    p += length;
  }
  return true;
}

Err utf8_to_latin1(std::string_view utf8, std::string* out, size_t* replaced) {
  std::string text;
  text.reserve(utf8.size());
  size_t lost = 0;
  for (size_t p = 0; p < utf8.size();) {
    uint32_t code = 0;
    // A malformed byte leaves this at 1, so reading resumes at the next byte. A well-formed
    // character above 0xFF sets its full length and gives a single "?", as E2 82 AC does.
    size_t length = 1;
    if (decode(utf8, p, &code, &length) && code <= 0xFF) {
      text += static_cast<char>(code);
    } else {
      text += '?';
      ++lost;
    }
    p += length;
  }
  if (lost && !replaced) {
    out->clear();
    return err_make(0, "NoLatin1", text.c_str());
  }
  if (replaced) *replaced = lost;
  *out = std::move(text);
  return {};
}
