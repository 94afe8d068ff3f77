#include "render/graphics/palette.h"

#include <algorithm>
#include <array>

namespace {

// White, six greys, black, dark blue, yellow, green, red, cream, army green,
// orange, light blue; then the border and the pointer colours.
constexpr std::array<uint32_t, kPaletteWords> kDefaults = {
    0xFFFFFF00, 0xDDDDDD01, 0xBBBBBB02, 0x99999903, 0x77777704, 0x55555505, 0x33333306,
    0x00000007, 0x99440008, 0x00EEEE09, 0x00CC000A, 0x0000DD0B, 0xB1FFFF0C, 0x0088550D,
    0x00BBFF0E, 0xFFBB000F, 0x00000010, 0xFFFFFF11, 0xFF000012, 0xFF331113};

std::array<uint32_t, kPaletteWords> g_palette = kDefaults;

}  // namespace

const uint32_t* desktop_palette() { return g_palette.data(); }

void palette_read(uint32_t out[kPaletteWords]) { std::copy(g_palette.begin(), g_palette.end(), out); }

void palette_reset() {
  g_palette = kDefaults;
}
