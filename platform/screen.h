// The screen the program shows its windows on.
//
// The window system reports its size; tests fix it, and a fixed size is
// never overridden by the window system.  OS units are 2 per pixel both ways.
#pragma once

#include <cstdint>

struct ScreenPixels {
  int32_t width;
  int32_t height;
};

ScreenPixels screen_pixels();
// Fixes the size (tests): the window system's reports no longer change it.
void screen_set_pixels(int32_t width, int32_t height);
// The window system's report; ignored once a size is fixed.
void screen_update_from_host(int32_t width, int32_t height);

// Bits per pixel of the screen: 32 (true colour with an unused byte) until
// set otherwise (tests).
int32_t screen_bits_per_pixel();
void screen_set_bits_per_pixel(int32_t bits);

// OS units per pixel across and down.
constexpr int32_t kPixelSizeX = 2, kPixelSizeY = 2;
inline int32_t screen_width_os() { return screen_pixels().width * kPixelSizeX; }
inline int32_t screen_height_os() { return screen_pixels().height * kPixelSizeY; }
