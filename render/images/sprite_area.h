// Sprite areas and sprites: the format, finding a sprite by name, checking
// a sprite before anything reads it, and the changes the program makes to
// areas (a new sprite, its palette, a mask).
//
// A sprite area in memory (little-endian 32-bit words, offsets from the
// area's start):
//     0 total size of the area      4 number of sprites
//     8 offset of the first sprite  12 offset of the first free byte
// A sprite (offsets from its start):
//     0 offset of the next sprite (its total size)
//     4 name, 12 bytes, lower case, NUL-padded (no NUL when 12 long)
//    16 width in words - 1           20 height in rows - 1
//    24 first bit used in each row's first word (left-hand wastage)
//    28 last bit used in each row's last word
//    32 offset of the image          36 offset of the mask (equal to the
//                                       image's, or 0: no mask)
//    40 mode: an old mode number 0-63, or a mode word whose bits 27-31 (the
//       pixel type, 1 to 6: 1 to 32 bits a pixel) are nonzero
//    44 palette up to the image: (image - 44) / 8 entries of two words
//       0xBBGGRR00, of which the first is used
// Rows run top row first, each a whole number of words; within a word the
// leftmost pixel is in the lowest bits.  A new-format sprite (a mode word)
// or a 1-bit sprite has a 1-bit mask; an old-format 2, 4 or 8-bit sprite a
// mask of its own depth in which a nonzero pixel is solid.
//
// Invariants checked before any pixel is read (sprite_check), in 64-bit
// arithmetic: the header lies inside the bytes that may be read and the
// sprite's own size does too; width and height are at least one pixel; the
// wastage bits leave a pixel; the mode is one this program knows; image,
// mask and palette lie inside the sprite.  A sprite that breaks one is
// "BadSprite" ("Sprite '%s' is damaged") and is never drawn.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desktop/core/render_hooks.h"
#include "host/base/error.h"

namespace spr {
inline constexpr uint32_t kAreaSize = 0, kAreaCount = 4, kAreaFirst = 8, kAreaFree = 12, kAreaHeader = 16;
inline constexpr uint32_t kNext = 0, kName = 4, kWidth = 16, kHeight = 20, kFirstBit = 24, kLastBit = 28,
                          kImage = 32, kMask = 36, kMode = 40, kHeader = 44;
inline constexpr uint32_t kNameSize = 12;
// The largest sprite the program draws, either way (pixels).
inline constexpr int64_t kMaxSide = 32768;
}  // namespace spr

// What a checked sprite's header says.
struct SpriteInfo {
  int32_t width = 0, height = 0;  // pixels
  int32_t log2bpp = 0;            // 0 to 5
  int32_t xeig = 1, yeig = 1;     // a pixel is 1 << eig OS units
  uint32_t words = 0;             // words a row
  uint32_t first_bit = 0, last_bit = 0;
  uint32_t image = 0, mask = 0;   // offsets from the sprite; mask 0 when none
  uint32_t size = 0;              // the sprite's own size
  uint32_t mode = 0;
  uint32_t palette_entries = 0;   // (image - 44) / 8
  bool new_format = false;
  bool has_mask() const { return mask != 0; }
  int bpp() const { return 1 << log2bpp; }
  // Bytes of the image, and of the mask.
  uint64_t image_bytes() const { return uint64_t{words} * 4 * static_cast<uint64_t>(height); }
  uint64_t mask_bytes() const;
  // Words a row of a 1-bit mask has.
  uint32_t mask_words() const { return ((32 * words) / static_cast<uint32_t>(bpp()) + 31) >> 5; }
};

// Checks the sprite at `sprite`, of which `room` bytes may be read.
bool sprite_check(const uint8_t* sprite, size_t room, SpriteInfo* out);
// "BadSprite" with the sprite's name (as far as `room` lets it be read).
Err sprite_damaged(const uint8_t* sprite, size_t room);
// The sprite's name (at most 12 characters, as stored).
void sprite_name(const uint8_t* sprite, size_t room, char out[13]);

// The sprite a reference names: its own block, or the one of that name in
// the area (the first 12 characters of the name, matched without regard to
// case).  `*room` is the bytes that may be read from it.  Null with `*error`
// set: "SprNone" ("Sprite '%s' does not exist"; the area's address says
// nothing to a user here), "SprDmg" when the area's own words are
// impossible.  The sprite itself is not checked here.
const uint8_t* sprite_find(const SpriteRef& ref, size_t* room, Err* error);
// sprite_find and sprite_check together.
Err sprite_find_checked(const SpriteRef& ref, const uint8_t** sprite, size_t* room, SpriteInfo* info);

// Adds an empty sprite at the area's free offset: `palette_kind` 0 none, 1
// the mode's palette, 2 its full palette (256 entries at 8 bits).  Palette
// and image are cleared.  "SprTooBig" (number 1) when the area has no room;
// nothing is written then.  The area's size word says how much it holds.
Err sprite_create(uint8_t* area, const char* name, int palette_kind, int32_t width, int32_t height, int32_t mode);
// Stores each colour of `words` (as many as the sprite's palette has
// entries) into both words of its entry: masked with 0xF0F0F000 for a
// 64-entry palette, 0xFFFFFF00 otherwise.  "windcol1" when it has no palette.
Err sprite_set_palette(uint8_t* area, const char* name, const uint32_t* words);
// Gives a sprite of up to 8 bits a pixel a solid mask of its own depth,
// moving the rest of the area up.  "NoMaskRoom" when the area's size word
// leaves no room; a sprite with a mask is left alone.
Err sprite_create_mask(uint8_t* area, const char* name);
