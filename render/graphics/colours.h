// Graphics colours from palette words (0xBBGGRR00), as the colour
// translation calls of the desktop this system was written for give them.
// There are no palette devices here: a colour's "number" is the index of
// the nearest of the sixteen desktop colours.
#pragma once

#include <cstdint>

#include "host/base/error.h"

// Sets the graphics foreground, or with flag bit 7 the background, and plain
// plotting; the action is not used.  Answers the colour number, 0.
int32_t colour_set_gcol(uint32_t palette_word, int flags, int action);
// As colour_set_gcol with white or black, whichever stands out on the colour.
int32_t colour_set_contrast_gcol(uint32_t palette_word, int flags, int action);
// White (0xFFFFFF00) for a dark colour, black for a light one.
uint32_t colour_contrast(uint32_t palette_word);
int32_t colour_contrast_number(uint32_t palette_word);
// The index of the nearest desktop colour.
int32_t colour_number(uint32_t palette_word);
int32_t colour_desktop_number(int desktop_colour);
// Plot action -1 leaves pixels as they are; 3 (exclusive or) inverts them.
void colour_set_gcol_action(int action, int32_t number);
// colour_set_gcol_action with the exclusive or of two desktop colours' numbers.
void colour_eor_action(int action, int desktop_colour_a, int desktop_colour_b);
// The text colours for painted text.
void colour_set_font_colours(uint32_t font_handle, uint32_t background, uint32_t foreground, int32_t offset);

// Services without a counterpart here.
inline void colour_invalidate_cache() {}
inline int32_t colour_number_stub(uint32_t) { return 0; }
inline Err colour_select_table_stub() { return Err(); }
