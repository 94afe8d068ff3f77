// Mode variables: what a screen mode, a sprite mode word or the screen
// itself says about pixels.  Variables: 4 x eigen factor, 5 y eigen factor
// (a pixel is 1 << eig OS units), 9 log2 bits per pixel, 10 log2 bits per
// character, 11 and 12 the right and top pixel (width - 1, height - 1).
//
// Mode -1 is the screen: eigen factors 1, depth from the lowest set bit of
// its bits per pixel.  A sprite mode word (bits 27-31 the pixel type, bits
// 1-13 and 14-26 dots per inch across and down) gives eig = log2(180 / dpi)
// to the nearest (180 dpi 0, 90 dpi 1, 45 dpi 2, 22 or 23 dpi 3; -1, no
// usable factor, for 0 or over 360) and log2 bits per pixel = type - 1.  Mode numbers 0 to 63 come
// from the table of the desktop this system was written for.
#pragma once

#include <cstdint>

int32_t bbc_modevar(int32_t mode, int variable);
// The screen's value of each variable of `list` (ended by a negative number).
void bbc_modevars(const int32_t* list, int32_t* values);
// The mode in use: its argument (-1 is the current screen).
inline int32_t screen_mode(int32_t mode) { return mode; }
