/*
 * Applies the character list in an icon's validation string to its text, and recognises option and
 * radio icons by their sprite names. icon_filter_text finds the list with a_command, then asks
 * validation_allows_char about each character and closes the gaps in place.
 */
#include "desktop/core/icon_filter.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "desktop/core/icon_data.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/bytes.h"

namespace {

bool ends_command(unsigned char c) { return c < 32 || c == ';'; }

// One element character at allowed[*i], a "\" taking the next one literally.
unsigned char element_char(const char* allowed, size_t length, size_t* i) {
  unsigned char c = static_cast<unsigned char>(allowed[*i]);
  // A "\" that is last, or stands before a control character, counts as itself.
  if (c == '\\' && *i + 1 < length && static_cast<unsigned char>(allowed[*i + 1]) >= 32) {
    c = static_cast<unsigned char>(allowed[*i + 1]);
    *i += 2;
  } else {
    *i += 1;
  }
  return c;
}

// The "A" command of an icon's validation string: the text after the letter
// up to the string's end (the command's own end is found by
// validation_allows_char, which knows its escapes).  Null when none.
const char* a_command(const uint8_t* icon, size_t* length) {
  const uint32_t flags = get_le32(icon + wimp::kIconFlags);
  size_t room = 0;
  const char* v = icon_validation_pointer(flags, icon + wimp::kIconData, &room);
  if (!v) return nullptr;
  const size_t n = icon_text_length(v, room);
  size_t i = 0;
  while (i < n) {
    // Tested only at the start of a command. In "Dx\;a;A0-9" the escaped ";" is skipped with its
    // "\", so the "a" after it is not taken for the command, and the result is "0-9".
    if (std::tolower(static_cast<unsigned char>(v[i])) == 'a') {
      *length = n - i - 1;
      return v + i + 1;
    }
    // Skip to the next command: past a ";" that no "\" protects.
    while (i < n && v[i] != ';') i += (v[i] == '\\' && i + 1 < n) ? 2 : 1;
    ++i;
  }
  return nullptr;
}

}  // namespace

bool validation_allows_char(unsigned char c, const char* allowed, size_t length) {
  bool exclude = false;
  size_t i = 0;
  while (i < length && !ends_command(static_cast<unsigned char>(allowed[i]))) {
    if (allowed[i] == '~') {
      exclude = true;
      ++i;
      continue;
    }
    const unsigned char low = element_char(allowed, length, &i);
    unsigned char high = low;
    // A "-" at the end of the list has no upper bound after it, so it is read as a character of
    // its own on the next round.
    if (i + 1 < length && allowed[i] == '-' && !ends_command(static_cast<unsigned char>(allowed[i + 1]))) {
      ++i;
      high = element_char(allowed, length, &i);
    }
    // The first matching element decides: "a-z~m" still allows "m", because the range comes before
    // the "~".
    if (low <= c && c <= high) return !exclude;
  }
  return exclude;
}

bool icon_filter_text(uint8_t* icon) {
  const uint32_t flags = get_le32(icon + wimp::kIconFlags);
  if (!(flags & wimp::kIconIndirected)) return false;
  size_t list_length = 0;
  const char* allowed = a_command(icon, &list_length);
  if (!allowed) return false;
  size_t room = 0;
  char* text = const_cast<char*>(icon_text_pointer(flags, icon + wimp::kIconData, &room));
  if (!text || room == 0) return false;
  const size_t n = icon_text_length(text, room);
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (validation_allows_char(static_cast<unsigned char>(text[i]), allowed, list_length)) text[kept++] = text[i];
  // With the buffer full and nothing removed, there is no byte left for a terminator.
  if (kept < room) text[kept] = '\0';
  return kept != n;
}

bool icon_is_option(const uint8_t* icon, bool* radio) {
  const uint32_t flags = get_le32(icon + wimp::kIconFlags);
  const uint32_t needed = wimp::kIconText | wimp::kIconSprite | wimp::kIconIndirected;
  if ((flags & needed) != needed) return false;
  size_t n = 0;
  const char* s = icon_validation_command(flags, icon + wimp::kIconData, 'S', &n);
  if (!s) return false;
  // The command's text is not terminated at its end, so its length is checked before comparing.
  if (n >= 12 && strncasecmp(s, "optoff,opton", 12) == 0) {
    if (radio) *radio = false;
    return true;
  }
  if (n >= 16 && strncasecmp(s, "radiooff,radioon", 16) == 0) {
    if (radio) *radio = true;
    return true;
  }
  return false;
}
