/*
 * Builds tables of palette words for depths of 1, 2, 4 and 8 bits, from a given palette, the
 * desktop's colours or fixed defaults. colour_table_build picks the source and passes a base of 16
 * colours to palette_widen_256 for 8 bits, while sprite_default_palette works alone. The caller
 * provides the output array, which must hold the whole table, up to 256 words.
 */
#include "render/graphics/colour_tables.h"

#include <cstring>

#include "render/graphics/modevars.h"
#include "render/graphics/palette.h"

DesktopPalette desktop_palette_create() {
  DesktopPalette p;
  std::memcpy(p.words, desktop_palette(), sizeof p.words);
  return p;
}

int desktop_palette_realize(const DesktopPalette*, DeviceContext*, bool) { return 0; }

void palette_colours(int32_t mode, bool full, int32_t* log2bpp_out, int32_t* count_out) {
  const int32_t log2bpp = bbc_modevar(mode, 9);
  *log2bpp_out = log2bpp;
  switch (log2bpp) {
    case 0: *count_out = 2; break;
    case 1: *count_out = 4; break;
    case 2: *count_out = 16; break;
    case 3: *count_out = full ? 256 : 16; break;
    default: *count_out = 0; break;
  }
}

void palette_widen_256(const uint32_t* base, uint32_t out[256]) {
  for (uint32_t i = 0; i < 256; ++i) {
    // Bit 4 of i goes to red, bits 5 and 6 to green and bit 7 to blue, repeated in both nibbles
    // where the mask has cleared room. With a base of 0, i = 144 gives 0x88008800.
    const uint32_t t = ((i & 16) << 7) | ((i & 96) << 13) | ((i & 128) << 20);
    out[i] = (base[i & 15] & 0x773377FFu) | t | (t << 4);
  }
}

void colour_table_build(int32_t log2bpp, const uint32_t* palette, int32_t count, uint32_t* table) {
  if (log2bpp == 3 && (count == 16 || !palette)) {
    uint32_t base[16];
    for (uint32_t i = 0; i < 16; ++i) {
      if (palette) {
        base[i] = palette[i];
      } else {
        // Uses only bits that the mask in palette_widen_256 keeps: i = 15 gives 0x77337700.
        const uint32_t r = (i & 7) * 17, g = (i & 3) * 17, b = (((i & 8) >> 1) | (i & 3)) * 17;
        base[i] = (b << 24) | (g << 16) | (r << 8);
      }
    }
    palette_widen_256(base, table);
    return;
  }
  if (palette) {
    if (count > 0) std::memcpy(table, palette, sizeof(uint32_t) * static_cast<size_t>(count));
    return;
  }
  uint32_t desktop[kPaletteWords];
  palette_read(desktop);
  palette_expand_nibbles(desktop, kPaletteWords);
  static constexpr int kTwo[] = {0, 7}, kFour[] = {0, 2, 4, 7};
  switch (log2bpp) {
    case 0: for (int i = 0; i < 2; ++i) table[i] = desktop[kTwo[i]]; break;
    case 1: for (int i = 0; i < 4; ++i) table[i] = desktop[kFour[i]]; break;
    case 2: for (int i = 0; i < 16; ++i) table[i] = desktop[i]; break;
    default: break;
  }
}

void palette_expand_nibbles(uint32_t* words, int32_t count) {
  // One word with a low component nibble set leaves the whole set alone. Otherwise 0x70B0D000
  // becomes 0x77BBDD00.
  for (int32_t i = 0; i < count; ++i)
    if (words[i] & 0x0F0F0F00u) return;
  for (int32_t i = 0; i < count; ++i) words[i] |= (words[i] & 0xF0F0F00Fu) >> 4;
}

int sprite_default_palette(int32_t log2bpp, uint32_t* out) {
  // Turns 0xRRGGBB into a palette word: 0x004499 becomes 0x99440000.
  auto rgb = [](uint32_t v) { return ((v & 0xFF) << 24) | (((v >> 8) & 0xFF) << 16) | (((v >> 16) & 0xFF) << 8); };
  switch (log2bpp) {
    case 0:
      out[0] = 0xFFFFFF00u;
      out[1] = 0;
      return 2;
    case 1: {
      static constexpr uint32_t kGreys[] = {0xFFFFFF, 0xBBBBBB, 0x777777, 0x000000};
      for (int i = 0; i < 4; ++i) out[i] = rgb(kGreys[i]);
      return 4;
    }
    case 2: {
      static constexpr uint32_t kWimp[] = {0xFFFFFF, 0xDDDDDD, 0xBBBBBB, 0x999999, 0x777777, 0x555555,
                                           0x333333, 0x000000, 0x004499, 0xEEEE00, 0x00CC00, 0xDD0000,
                                           0xEEEEBB, 0x558800, 0xFFBB00, 0x00BBFF};
      for (int i = 0; i < 16; ++i) out[i] = rgb(kWimp[i]);
      return 16;
    }
    case 3:
      for (uint32_t i = 0; i < 256; ++i) {
        // The two low bits raise all three components alike: i = 23 gives t = 0x33, red 0x44 +
        // 0x88 + 0x33 = 0xFF, and green and blue 0x33.
        const uint32_t t = (i & 3) * 0x11;
        const uint32_t r = 0x44 * ((i >> 2) & 1) + 0x88 * ((i >> 4) & 1) + t;
        const uint32_t g = 0x44 * ((i >> 5) & 1) + 0x88 * ((i >> 6) & 1) + t;
        const uint32_t b = 0x44 * ((i >> 3) & 1) + 0x88 * ((i >> 7) & 1) + t;
        out[i] = (b << 24) | (g << 16) | (r << 8);
      }
      return 256;
    default: return 0;
  }
}
