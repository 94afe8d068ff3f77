/*
 * Finds, checks, creates and changes sprites inside an area: a header, then sprites end to end,
 * each starting with its own size. sprite_find walks that chain by name, and sprite_check turns
 * one sprite's raw header into a SpriteInfo once its offsets and sizes prove to fit. Changes to an
 * existing sprite pass through both by way of find_writable, while sprite_create appends at the
 * free offset. The area's bytes hold all the state, so its count and free offset must change along
 * with the sprites or later walks go astray.
 */
#include "render/images/sprite_area.h"

#include <cctype>
#include <cstring>

#include "host/base/bytes.h"
#include "render/graphics/colour_tables.h"
#include "render/graphics/modevars.h"

namespace {

// Stops at the first control character or after kNameSize bytes, so a name of full length needs no
// terminator.
size_t name_length(const char* name) {
  size_t n = 0;
  while (n < spr::kNameSize && static_cast<unsigned char>(name[n]) >= 32) ++n;
  return n;
}

// Old modes this program knows: 0 to 63.  Mode words: pixel types 1 to 6.
bool mode_known(uint32_t mode, bool* new_format) {
  *new_format = (mode >> 27) != 0;
  if (*new_format) return (mode >> 27) <= 6;
  return mode < 64;
}

}  // namespace

// A new-format mask has its own row length, mask_words(); an old-format one deeper than one bit
// takes as many bytes as the image.
uint64_t SpriteInfo::mask_bytes() const {
  if (new_format || log2bpp == 0) return uint64_t{mask_words()} * 4 * static_cast<uint64_t>(height);
  return image_bytes();
}

bool sprite_check(const uint8_t* s, size_t room, SpriteInfo* out) {
  if (!s || room < spr::kHeader) return false;
  SpriteInfo info;
  info.size = get_le32(s + spr::kNext);
  if (info.size < spr::kHeader || info.size > room) return false;
  // The header stores both counts less one; widening before the addition keeps 0xFFFFFFFF from
  // becoming 0.
  const uint64_t words = uint64_t{get_le32(s + spr::kWidth)} + 1, rows = uint64_t{get_le32(s + spr::kHeight)} + 1;
  info.first_bit = get_le32(s + spr::kFirstBit);
  info.last_bit = get_le32(s + spr::kLastBit);
  if (info.first_bit > 31 || info.last_bit > 31) return false;
  info.mode = get_le32(s + spr::kMode);
  if (!mode_known(info.mode, &info.new_format)) return false;
  const int32_t mode = static_cast<int32_t>(info.mode);
  info.log2bpp = bbc_modevar(mode, 9);
  if (info.log2bpp < 0 || info.log2bpp > 5) return false;
  info.xeig = bbc_modevar(mode, 4);
  info.yeig = bbc_modevar(mode, 5);
  if (info.xeig < 0 || info.xeig > 3 || info.yeig < 0 || info.yeig > 3) return false;
  // Every row is read whole: the rows must fit in the sprite.
  if (words * 4 * rows > info.size) return false;
  // Unused bits at both ends of a row are taken off: 3 words with first bit 0 and last bit 15
  // leave 80 bits, which is 10 pixels at 8 bits each.
  const int64_t bits = static_cast<int64_t>(words) * 32 - info.first_bit - (31 - info.last_bit);
  const int64_t width = bits >> info.log2bpp;
  if (width < 1 || width > spr::kMaxSide || static_cast<int64_t>(rows) > spr::kMaxSide) return false;
  info.words = static_cast<uint32_t>(words);
  info.width = static_cast<int32_t>(width);
  info.height = static_cast<int32_t>(rows);
  info.image = get_le32(s + spr::kImage);
  // Offsets count from the sprite's start, and the 64-bit sum cannot wrap past the size test.
  if (info.image < spr::kHeader || uint64_t{info.image} + info.image_bytes() > info.size) return false;
  // The palette is whatever lies between header and image, 8 bytes an entry.
  info.palette_entries = (info.image - spr::kHeader) / 8;
  const uint32_t mask = get_le32(s + spr::kMask);
  // A mask offset equal to the image offset means there is no mask, which SpriteInfo records as 0.
  info.mask = mask == info.image ? 0 : mask;
  if (info.mask != 0 && (info.mask < spr::kHeader || uint64_t{info.mask} + info.mask_bytes() > info.size)) return false;
  // The result is written only on success, and a caller wanting just the verdict may pass null.
  if (out) *out = info;
  return true;
}

void sprite_name(const uint8_t* s, size_t room, char out[13]) {
  size_t n = 0;
  while (n < spr::kNameSize && spr::kName + n < room && s[spr::kName + n] != 0) {
    out[n] = static_cast<char>(s[spr::kName + n]);
    ++n;
  }
  out[n] = '\0';
}

Err sprite_damaged(const uint8_t* s, size_t room) {
  char name[13] = "";
  if (s) sprite_name(s, room, name);
  return err_make(1, "BadSprite", name);
}

const uint8_t* sprite_find(const SpriteRef& ref, size_t* room, Err* error) {
  // A sprite given directly wins over area and name. It is not checked here; sprite_find_checked
  // does that.
  if (ref.sprite) {
    *room = ref.room ? ref.room : get_le32(ref.sprite);
    return ref.sprite;
  }
  const char* name = ref.name ? ref.name : "";
  const size_t n = name_length(name);
  // The zero padding matters because the whole name field is compared below, so a stored name must
  // be in lower case and padded with zeros too, as sprite_create writes it.
  char wanted[spr::kNameSize] = {};
  for (size_t i = 0; i < n; ++i) wanted[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  const std::string shown(name, n);
  if (!ref.area) {
    *error = err_make(1, "SprNone", shown.c_str());
    return nullptr;
  }
  // A room of 0 means the caller gave no limit, and the area's own size word then bounds the walk.
  if (ref.room && ref.room < spr::kAreaHeader) {
    *error = err_make(1, "SprDmg");
    return nullptr;
  }
  // The area's own words are trusted only as far as the bytes given.
  uint64_t used = get_le32(ref.area + spr::kAreaFree);
  const uint64_t total = get_le32(ref.area + spr::kAreaSize);
  if (used > total) used = total;
  if (ref.room && used > ref.room) used = ref.room;
  uint64_t at = get_le32(ref.area + spr::kAreaFirst);
  if (at < spr::kAreaHeader) {
    *error = err_make(1, "SprDmg");
    return nullptr;
  }
  const uint32_t count = get_le32(ref.area + spr::kAreaCount);
  // The loop test keeps used - at from wrapping, and the least size of a header ensures that each
  // step moves forward.
  for (uint32_t i = 0; i < count && at + spr::kHeader <= used; ++i) {
    const uint8_t* s = ref.area + at;
    const uint32_t size = get_le32(s);
    if (size < spr::kHeader || size > used - at) {
      *error = err_make(1, "SprDmg");
      return nullptr;
    }
    if (std::memcmp(s + spr::kName, wanted, spr::kNameSize) == 0) {
      *room = size;
      return s;
    }
    at += size;
  }
  *error = err_make(1, "SprNone", shown.c_str());
  return nullptr;
}

Err sprite_find_checked(const SpriteRef& ref, const uint8_t** sprite, size_t* room, SpriteInfo* info) {
  Err e;
  *sprite = sprite_find(ref, room, &e);
  if (!*sprite) return e;
  // After this failure *sprite still points at the damaged sprite, so callers must go by the error
  // and not by the pointer.
  if (!sprite_check(*sprite, *room, info)) return sprite_damaged(*sprite, *room);
  return Err();
}

namespace {

// The sprite of that name in a writable area, with its offset.
Err find_writable(uint8_t* area, const char* name, uint32_t* offset, SpriteInfo* info) {
  SpriteRef ref;
  ref.area = area;
  ref.name = name;
  ref.room = get_le32(area + spr::kAreaSize);
  const uint8_t* s = nullptr;
  size_t room = 0;
  QB_TRY(sprite_find_checked(ref, &s, &room, info));
  *offset = static_cast<uint32_t>(s - area);
  return Err();
}

}  // namespace

// Does not look for an existing sprite of the same name; with two of them, sprite_find answers the
// earlier.
Err sprite_create(uint8_t* area, const char* name, int palette_kind, int32_t width, int32_t height, int32_t mode) {
  if (width < 1 || height < 1 || width > spr::kMaxSide || height > spr::kMaxSide) return err_make(1, "SprTooBig");
  const int64_t bits = int64_t{width} << bbc_modevar(mode, 10);
  const int64_t words = (bits + 31) / 32;
  const int64_t image = 4 * words * height;
  int64_t palette = 0;
  if (palette_kind != 0) {
    int32_t log2bpp = 0, count = 0;
    palette_colours(mode, palette_kind == 2, &log2bpp, &count);
    palette = 8 * int64_t{count};
  }
  const int64_t size = spr::kHeader + palette + image;
  const uint32_t free = get_le32(area + spr::kAreaFree), total = get_le32(area + spr::kAreaSize);
  if (free > total || int64_t{free} + size > int64_t{total}) return err_make(1, "SprTooBig");
  uint8_t* s = area + free;
  // Clearing the whole block also pads the name and leaves palette and image zero.
  std::memset(s, 0, static_cast<size_t>(size));
  put_le32(s + spr::kNext, static_cast<uint32_t>(size));
  const size_t n = name_length(name);
  for (size_t i = 0; i < n; ++i) s[spr::kName + i] = static_cast<uint8_t>(std::tolower(static_cast<unsigned char>(name[i])));
  put_le32(s + spr::kWidth, static_cast<uint32_t>(words - 1));
  put_le32(s + spr::kHeight, static_cast<uint32_t>(height - 1));
  put_le32(s + spr::kFirstBit, 0);
  // For 80 bits in 3 words the last bit used is 79 & 31 = 15.
  put_le32(s + spr::kLastBit, static_cast<uint32_t>((bits - 1) & 31));
  put_le32(s + spr::kImage, static_cast<uint32_t>(spr::kHeader + palette));
  // The same offset as the image marks the sprite as having no mask.
  put_le32(s + spr::kMask, static_cast<uint32_t>(spr::kHeader + palette));
  put_le32(s + spr::kMode, static_cast<uint32_t>(mode));
  put_le32(area + spr::kAreaCount, get_le32(area + spr::kAreaCount) + 1);
  put_le32(area + spr::kAreaFree, free + static_cast<uint32_t>(size));
  return Err();
}

// The sprite decides how many entries are written, so `words` must hold at least palette_entries
// words.
Err sprite_set_palette(uint8_t* area, const char* name, const uint32_t* words) {
  uint32_t at = 0;
  SpriteInfo info;
  QB_TRY(find_writable(area, name, &at, &info));
  if (info.palette_entries == 0) return err_make(0, "windcol1");
  // A 64-entry palette keeps just the high four bits of each component: 0x12345600 is stored as
  // 0x10305000. Both words of an entry get the same colour.
  const uint32_t keep = info.palette_entries == 64 ? 0xF0F0F000u : 0xFFFFFF00u;
  uint8_t* entry = area + at + spr::kHeader;
  for (uint32_t i = 0; i < info.palette_entries; ++i, entry += 8) {
    put_le32(entry, words[i] & keep);
    put_le32(entry + 4, words[i] & keep);
  }
  return Err();
}

Err sprite_create_mask(uint8_t* area, const char* name) {
  uint32_t at = 0;
  SpriteInfo info;
  QB_TRY(find_writable(area, name, &at, &info));
  // A sprite that has a mask already, or more than 8 bits a pixel, is left as it is and counts as
  // success.
  if (info.has_mask() || info.log2bpp > 3) return Err();
  const uint64_t mask = info.image_bytes();
  const uint32_t used = get_le32(area + spr::kAreaFree), total = get_le32(area + spr::kAreaSize);
  const uint64_t image_end = uint64_t{at} + info.image + mask;
  if (used > total || uint64_t{used} + mask > total || image_end > used) return err_make(1, "NoMaskRoom");
  uint8_t* s = area + at;
  // Everything after the image moves up to make room, later sprites included; the ranges can
  // overlap, hence memmove. With the image ending at 400, 1000 bytes used and a mask of 100, 600
  // bytes go from 400 to 500. Later sprites need no rewriting, since their offsets count from
  // their own start, but pointers to them held by callers go stale.
  std::memmove(area + image_end + mask, area + image_end, used - image_end);
  std::memset(area + image_end, 0xFF, mask);
  put_le32(s + spr::kMask, static_cast<uint32_t>(info.image + mask));
  // The sprite's size and the area's free offset must grow by the same amount, or the walk in
  // sprite_find would miss the sprites that follow.
  put_le32(s + spr::kNext, info.size + static_cast<uint32_t>(mask));
  put_le32(area + spr::kAreaFree, used + static_cast<uint32_t>(mask));
  return Err();
}
