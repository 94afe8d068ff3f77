/*
 * Finds an icon's text and validation string, inline or through address words, and picks single
 * commands out of the validation string. The pointers lead to text that need not be terminated, so
 * a caller takes the room along with the pointer and measures with icon_text_length before
 * reading.
 */
#include "desktop/core/icon_data.h"

#include <cctype>
#include <cstring>

#include "desktop/core/wimp_blocks.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"

const char* icon_text_pointer(uint32_t flags, const uint8_t* data, size_t* room) {
  if (!(flags & wimp::kIconIndirected)) {
    if (room) *room = 12;
    return reinterpret_cast<const char*>(data);
  }
  const uint32_t word = get_le32(data);
  if (word <= 1) return nullptr;
  size_t r = 0;
  const char* text = addr32_resolve(word, &r);
  if (text) {
    // A length word of 0 sets no limit of its own, which leaves the region's size as the bound.
    const uint32_t length = get_le32(data + 8);
    // The buffer length bounds the text, when it says less than the region.
    if (length > 0 && length < r) r = length;
  }
  if (room) *room = text ? r : 0;
  return text;
}

// The next call with an inline icon overwrites the copy; indirected text is returned in place and
// may lack a terminator.
const char* icon_text_or_copy(uint32_t flags, const uint8_t* data) {
  // Twelve inline characters need a thirteenth byte for the terminator.
  static char copy[13];
  if (flags & wimp::kIconIndirected) return icon_text_pointer(flags, data);
  const size_t n = icon_text_length(reinterpret_cast<const char*>(data), 12);
  std::memcpy(copy, data, n);
  copy[n] = '\0';
  return copy;
}

const char* icon_validation_pointer(uint32_t flags, const uint8_t* data, size_t* room) {
  if (!(flags & wimp::kIconIndirected)) return nullptr;
  const uint32_t word = get_le32(data + 4);
  if (word <= 1) return nullptr;
  size_t r = 0;
  const char* v = addr32_resolve(word, &r);
  if (room) *room = v ? r : 0;
  return v;
}

size_t icon_text_length(const char* text, size_t room) {
  if (!text) return 0;
  size_t n = 0;
  while (n < room && static_cast<unsigned char>(text[n]) >= 32) ++n;
  return n;
}

const char* icon_validation_command(uint32_t flags, const uint8_t* data, char letter, size_t* length) {
  size_t room = 0;
  const char* v = icon_validation_pointer(flags, data, &room);
  if (!v) return nullptr;
  const size_t n = icon_text_length(v, room);
  const int wanted = std::tolower(static_cast<unsigned char>(letter));
  size_t i = 0;
  while (i < n) {
    size_t end = i;
    while (end < n && v[end] != ';') ++end;
    // An empty command, as in ";;", has no letter to compare. In "Sab;R5" a search for "r" steps
    // over "Sab" and returns "5" with length 1.
    if (end > i && std::tolower(static_cast<unsigned char>(v[i])) == wanted) {
      *length = end - i - 1;
      return v + i + 1;
    }
    i = end + 1;
  }
  return nullptr;
}

int32_t icon_validation_int(const uint8_t* icon) {
  size_t n = 0;
  const char* r =
      icon_validation_command(get_le32(icon + wimp::kIconFlags), icon + wimp::kIconData, 'R', &n);
  if (!r) return 0;
  int32_t value = 0;
  for (size_t i = 0; i < n && std::isdigit(static_cast<unsigned char>(r[i])); ++i) {
    value = value * 10 + (r[i] - '0');
    // Stopping here keeps the next multiplication from overflowing; the result can reach 10000009
    // at most.
    if (value > 1000000) break;
  }
  return value;
}
