// The desktop palette: the sixteen desktop colours, the border colour and
// the three pointer colours, as palette words 0xBBGGRR00 (the low byte of
// each default is its number).
#pragma once

#include <cstdint>

constexpr int kPaletteWords = 20;

// The words of the current desktop palette.
const uint32_t* desktop_palette();
void palette_read(uint32_t out[kPaletteWords]);
// The default palette again; then the screen's factors and graphics window
// are read again (the hook below).
void palette_reset();

// A palette word as the host's colour: 0x02BBGGRR, palette-relative.  Its
// low three bytes are the device contexts' colour word.
inline uint32_t colour_palette_to_rgb(uint32_t palette_word) { return 0x02000000u | (palette_word >> 8); }

// What reads the screen's factors and graphics window again when the
// palette is reset: installed by the application shell at start-up; until
// then nothing.
void palette_set_screen_reader(void (*reader)());
bool palette_set_screen_reader_installed();  // something is installed (the start-up check)
