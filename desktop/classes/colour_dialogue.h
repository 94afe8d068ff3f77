// The colour picker: a window registered as the program's colour picker is
// answered, when it is opened as a menu, by the window system's colour
// dialogue, titled with the window's title.  Sixteen custom colours are
// kept between runs of the dialogue and, when the user changes them, in the
// profile (section "Colours"), so that they stay between runs of the
// program; the desktop palette gives those the profile does not hold.
//
// Colours are palette words 0xBBGGRR00.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

using ColourCallback = Err (*)(void* argument, uint32_t colour);

// Registers the window and what to do with the colour chosen; 0.
Err colour_picker_target(WindowHandle window, int32_t unused, uint32_t initial, int32_t unused2,
                         ColourCallback callback, void* argument);
WindowHandle colour_picker_window();
// Runs the colour dialogue: the status 1 when cancelled (no callback),
// otherwise the callback's result for the colour chosen.
Err colour_picker_run();
// The custom colours, as the window system keeps them: 0x00BBGGRR.
const uint32_t* colour_picker_custom_colours();
void colour_picker_reset();  // tests: forgets them, as a restart would

// The conversions between palette words and the window system's 0x00BBGGRR.
inline uint32_t palette_to_host_colour(uint32_t word) { return (word >> 8) & 0xFFFFFFu; }
inline uint32_t host_colour_to_palette(uint32_t colour) { return (colour & 0xFFFFFFu) << 8; }
