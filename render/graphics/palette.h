// The desktop palette: the sixteen desktop colours, the border colour and
// the three pointer colours, as palette words 0xBBGGRR00 (the low byte of
// each default is its number).
#pragma once

#include <cstdint>

constexpr int kPaletteWords = 20;

// The words of the current desktop palette.
const uint32_t* desktop_palette();
void palette_read(uint32_t out[kPaletteWords]);
// The default palette again.
void palette_reset();

// A palette word as the host's colour: 0x02BBGGRR, palette-relative.  Its
// low three bytes are the device contexts' colour word.
inline uint32_t colour_palette_to_rgb(uint32_t palette_word) { return 0x02000000u | (palette_word >> 8); }
