/*
 * Reduces colours to a 256-entry palette by arithmetic, without searching a table. Both nearest()
 * and number() go through snap(), which picks one tint shared by the three components and then
 * moves each to its closest level with that tint. The bit layout in number() must stay the inverse
 * of the one in palette(), or numbers would select other colours.
 */
#include "render/images/colour_map.h"

#include <cstdlib>

namespace {

class RiscOs256 final : public ColourMap {
 public:
  uint32_t nearest(uint32_t word) const override {
    const Snapped s = snap(word);
    return (s.b << 24) | (s.g << 16) | (s.r << 8);
  }
  uint32_t number(uint32_t word) const override {
    const Snapped s = snap(word);
    return (s.b & 0x80) | ((s.g & 0xC0) >> 1) | ((s.r & 0x80) >> 3) | ((s.b & 0x40) >> 3) | ((s.r & 0x40) >> 4) |
           (s.tint >> 4);
  }
  int palette(uint32_t* words) const override {
    for (uint32_t n = 0; n < 256; ++n) {
      const uint32_t t = n & 3;
      // A level is two high bits and the tint, times 17: number 215 has tint 3, red 15 x 17 = 255,
      // green and blue 11 x 17 = 187.
      const uint32_t r = ((((n & 4) >> 2) | ((n & 16) >> 3)) * 4 + t) * 17;
      const uint32_t g = (((n & 96) >> 3) | t) * 17;
      const uint32_t b = ((((n & 8) >> 3) | ((n & 128) >> 6)) * 4 + t) * 17;
      words[n] = (b << 24) | (g << 16) | (r << 8);
    }
    return 256;
  }

 private:
  struct Snapped {
    uint32_t r, g, b, tint;
  };

  // Distance of a component's tint bits from tint t, the shorter way round.
  static int distance(int c, int t) {
    int d = std::abs((c & 48) - t);
    return d > 32 ? 64 - d : d;
  }
  static uint32_t snap_component(int c, int t) {
    // The closest level may lie in the next block of 64: 112 with tint 0 goes up to 128, stored as
    // 136, and 128 with tint 48 goes down to 112, stored as 119. The tests on c keep the result
    // within 0 to 255.
    const int e = (c & 48) - t;
    if (e < 33 || c >= 192) {
      const int base = (e < -31 && c >= 64) ? c - 64 : c;
      return static_cast<uint32_t>(((base & 192) + t) * 17 / 16);
    }
    return static_cast<uint32_t>((((c + 64) & 192) + t) * 17 / 16);
  }
  static Snapped snap(uint32_t word) {
    const int r = (word >> 8) & 0xFF, g = (word >> 16) & 0xFF, b = (word >> 24) & 0xFF;
    int best_t = 0, best_cost = 1 << 30;
    for (int t = 0; t <= 48; t += 16) {
      const int cost = 3 * distance(r, t) + 10 * distance(g, t) + distance(b, t);
      // The strict comparison gives ties to the lower tint.
      if (cost < best_cost) {
        best_cost = cost;
        best_t = t;
      }
    }
    return {snap_component(r, best_t), snap_component(g, best_t), snap_component(b, best_t),
            static_cast<uint32_t>(best_t)};
  }
};

}  // namespace

uint32_t colour_map_apply(const ColourMap* map, uint32_t word) { return map ? map->nearest(word) : word; }

uint32_t colour_map_number(const ColourMap* map, uint32_t word) { return map ? map->number(word) : 0; }

// Without a map the words are left untouched.
int colour_map_palette(const ColourMap* map, uint32_t words[256]) { return map ? map->palette(words) : 0; }

const ColourMap* colour_map_riscos256() {
  static const RiscOs256 map;
  return &map;
}
