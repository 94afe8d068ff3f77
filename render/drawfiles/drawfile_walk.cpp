/*
 * Steps through Draw data that may be damaged, checking each size against the bytes left before
 * using it. A walk starts at a known offset, reads one object or path element, and moves on by the
 * size just checked; a false result ends it. The font names are not copied but are views into the
 * caller's data.
 */
#include "render/drawfiles/drawfile_walk.h"

#include <cstring>

bool drawfile_object_at(const uint8_t* data, uint32_t offset, uint32_t limit, DrawObject* out) {
  // The first test keeps limit - offset from wrapping round below zero.
  if (offset > limit || limit - offset < draw::kObjectHeader) return false;
  const uint32_t size = get_le32(data + offset + 4);
  // The lower bound makes every step go forward, so a size of 0 cannot hold a walk in place; the
  // upper one keeps end() within limit.
  if (size < draw::kObjectHeader || size % 4 != 0 || size > limit - offset) return false;
  *out = {offset, get_le32(data + offset), size};
  return true;
}

uint32_t drawfile_fields_size(uint32_t type) {
  switch (type) {
    case draw::kText: return draw::kTextString;
    case draw::kPath: return draw::kPathElements;
    case draw::kSprite: return draw::kSpriteData + 4;  // the sprite's own size word
    case draw::kGroup: return draw::kGroupMembers;
    case draw::kTagged: return draw::kTaggedObject + draw::kObjectHeader;
    case draw::kTransformedText: return draw::kTTextString;
    case draw::kTransformedSprite: return draw::kTSpriteData + 4;
    case draw::kFontTable:
    case draw::kOptions: return draw::kObjectHeader;
    default: return draw::kBoxedHeader;
  }
}

bool drawfile_string_length(const uint8_t* object, uint32_t size, uint32_t at, uint32_t* length_out) {
  if (at >= size) return false;
  const void* nul = std::memchr(object + at, 0, size - at);
  if (!nul) return false;
  *length_out = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - (object + at));
  return true;
}

uint32_t drawpath_first_element(const uint8_t* path, uint32_t size) {
  if (size < draw::kPathElements) return 0;
  if (!(get_le32(path + draw::kPathStyle) & draw::kStyleDashed)) return draw::kPathElements;
  if (size < draw::kPathDashCount + 4) return 0;
  // Worked out in 64 bits: a count of 2 gives 56, but 0x40000000 in 32 bits would wrap to 48 and
  // pass the test below.
  const uint64_t first = 48 + 4 * static_cast<uint64_t>(get_le32(path + draw::kPathDashCount));
  return first <= size ? static_cast<uint32_t>(first) : 0;
}

bool drawpath_element_at(const uint8_t* path, uint32_t size, uint32_t offset, DrawPathElement* out) {
  if (offset > size || size - offset < 4) return false;
  const uint32_t tag = get_le32(path + offset);
  uint32_t length;
  int points;
  switch (tag) {
    case draw::kTagEnd:
    case draw::kTagCloseGap:
    case draw::kTagCloseLine: length = 4, points = 0; break;
    case draw::kTagSkip: length = 8, points = 0; break;
    case draw::kTagMove:
    case draw::kTagMoveInternal:
    case draw::kTagGap:
    case draw::kTagLine: length = 12, points = 1; break;
    case draw::kTagBezier: length = 28, points = 3; break;
    default: return false;
  }
  if (size - offset < length) return false;
  *out = {offset, tag, length, points};
  return true;
}

void drawfile_read_font_table(const uint8_t* data, uint32_t first, uint32_t end, DrawFontNames* out) {
  *out = DrawFontNames{};
  DrawObject object;
  for (uint32_t at = first; drawfile_object_at(data, at, end, &object); at = object.end()) {
    if (object.type != draw::kFontTable) continue;
    const uint8_t* table = data + object.offset;
    uint32_t pos = draw::kFontEntries;
    while (pos < object.size && table[pos] != 0) {
      uint32_t length;
      // pos + 1 may equal the table's size, which drawfile_string_length refuses.
      if (!drawfile_string_length(table, object.size, pos + 1, &length)) break;
      out->names[table[pos]] = std::string_view(reinterpret_cast<const char*>(table + pos + 1), length);
      // An entry is a number byte, the name and its NUL, so a 5 letter name takes 7 bytes.
      pos += length + 2;
    }
    return;
  }
}
