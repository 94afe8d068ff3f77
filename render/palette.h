// The desktop palette: the sixteen desktop colours, the border colour and
// the three pointer colours, as palette words 0xBBGGRR00.
// Stand-in: the least of the palette code that the desktop's windows need.
#pragma once

#include <cstdint>

// The 20 words of the current desktop palette.
const uint32_t* desktop_palette();
// A palette word as the host's colour (0x02BBGGRR, palette-relative).
inline uint32_t colour_palette_to_rgb(uint32_t palette_word) { return 0x02000000u | (palette_word >> 8); }
// The default palette again.
void palette_reset();
