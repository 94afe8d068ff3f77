// Sprites as BMP file images: the conversion of a checked sprite (its image,
// palette and mask) into a complete BMP file held in memory, and the cache
// of conversions of the resident sprite areas.
//
// The BMP image (all little-endian):
//     0 "BM"; 2 file size; 6 0; 10 offset of the rows: 54 + 4 x colours
//    14 BITMAPINFOHEADER: 40, width, height (positive: rows bottom-up), 1
//       plane, bits a pixel, compression 0, bytes of the rows, pixels per
//       metre across and down (dpi x 3782.4 / 90, or 0 for both when both
//       are 90 dpi), colours used and important (1 << bpp up to 8 bits)
//    54 palette: colours x (blue, green, red, 0)
//  then rows, bottom row first, each padded to 32 bits
// Sprites of 2 bits a pixel become 4-bit images (no BMP reader knows 2
// bits), with their four colours first in a 16-entry palette.  The mask,
// when the sprite has one, is a second image of 1 bit a pixel: palette white
// then black, a 1 bit solid.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/base/error.h"
#include "render/images/sprite_area.h"

struct SpriteDib {
  std::vector<uint8_t> bmp;         // the BMP file image
  std::unique_ptr<SpriteDib> mask;  // null when the sprite has none
  // The pixels for plotting, 0xAARRGGBB top row first with the mask as
  // alpha (made on first plot and kept with the conversion).
  std::vector<uint32_t> argb;
  int32_t width = 0, height = 0;
  bool cached = false;
};

// Converts a checked sprite; `shaded` greys its palette.  "ErrNoMem" when
// memory runs out.
Err sprite_to_dib(const uint8_t* sprite, const SpriteInfo& info, bool shaded, std::unique_ptr<SpriteDib>* out);

// The conversion of a sprite, from the cache when the sprite lies in one of
// the resident areas (the desktop's and any registered with
// sprite_cache_add_resident): `*dib` then belongs to the cache.  Otherwise a
// fresh conversion is made and handed over in `*owned`.
Err sprite_dib_cached(const uint8_t* area, const uint8_t* sprite, const SpriteInfo& info, bool shaded,
                      SpriteDib** dib, std::unique_ptr<SpriteDib>* owned);

// An area whose sprites never move and live for the whole run: their
// conversions are kept.
void sprite_cache_add_resident(const uint8_t* area);
// Conversions made so far (tests), and dropping them all.
uint64_t sprite_dib_conversions();
void sprite_dib_cache_free();

// The BMP file image of a conversion.
inline const std::vector<uint8_t>& dib_image_get(const SpriteDib& dib) { return dib.bmp; }

// The pixels of a conversion for plotting (made on first use).
Err sprite_dib_pixels(SpriteDib* dib, const std::vector<uint32_t>** pixels);

// Greys a palette of `count` words 0xBBGGRR00 the way shaded icons are.
void palette_shade(uint32_t* words, int count);

// The BMP file image of the first sprite of a sprite file (a sprite area
// without its size word) of `length` bytes: how a sprite goes to the
// clipboard.  "BadSprite" when the file holds no sound sprite.
Err sprite_file_first_bmp(const uint8_t* file, size_t length, std::vector<uint8_t>* bmp);
