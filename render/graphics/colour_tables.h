// Colour tables of sprites and screen modes: palette words 0xBBGGRR00, one
// for each colour number of a mode of 1, 2, 4 or 8 bits a pixel.
//
// There are no palette devices here: the desktop's logical palette is only
// its sixteen colours, putting it into a device context does nothing and
// realizing it answers 0 entries.
#pragma once

#include <cstdint>

class DeviceContext;

// The desktop's logical palette: the sixteen desktop colours.
struct DesktopPalette {
  uint32_t words[16] = {};
  bool valid = false;  // never: no device here has a palette
};
DesktopPalette desktop_palette_create();
// The number of entries realized: always 0 here.
int desktop_palette_realize(const DesktopPalette* palette, DeviceContext* device, bool background);

// Puts a palette into a device context for the scope of one paint: nothing
// to do here, kept so that painting code reads as it does elsewhere.
class PaletteSelector {
 public:
  PaletteSelector(DeviceContext* device, const DesktopPalette* palette) {}
};

// A mode's log2 bits a pixel and its palette size: 2, 4 or 16 for 1, 2 or 4
// bits; for 8 bits 16, or 256 when `full`; 0 for deeper modes.
void palette_colours(int32_t mode, bool full, int32_t* log2bpp_out, int32_t* count_out);

// The colour table of a depth: 8 bits with 16 given (or no) entries builds
// all 256 from 16 base colours by the tint rule; otherwise a given palette
// is copied (`count` words); otherwise the desktop's colours (1 bit: 0 and
// 7; 2 bits: 0, 2, 4, 7; 4 bits: 0 to 15; other depths write nothing).
void colour_table_build(int32_t log2bpp, const uint32_t* palette, int32_t count, uint32_t* table_out);

// When no word of the set uses any of the bits 0x0F0F0F00 (four bits a
// component), copies each word's top nibbles into the bottom ones.
void palette_expand_nibbles(uint32_t* words, int32_t count);

// The 256 colours of an 8-bit sprite from the first 16 of its palette:
// entry i = (base[i & 15] & 0x773377FF) with the tint bits of i.
void palette_widen_256(const uint32_t* base16, uint32_t out[256]);

// The palette of a sprite without one: 1 << (1 << log2bpp) words for 1 to 8
// bits a pixel (white and black; four greys; the sixteen desktop colours;
// the 256-colour palette).  Answers the count, 0 for deeper sprites.
int sprite_default_palette(int32_t log2bpp, uint32_t* out);
