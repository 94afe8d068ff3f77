// Sprites built by code for the tests: any depth, with or without a
// palette and a mask, in old screen modes or new-format mode words.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/base/bytes.h"

namespace spritetest {

struct Spec {
  std::string name = "s";
  int log2bpp = 2;
  int width = 8, height = 4;
  int palette_entries = 0;   // 0: no palette
  bool mask = false;
  bool new_format = false;   // a mode word instead of an old mode number
  int first_bit = 0;         // left-hand wastage
  // The pixel value at (x, y), y from the top row.
  std::function<uint32_t(int x, int y)> pixel = [](int x, int y) { return uint32_t(x + y); };
  std::function<bool(int x, int y)> solid = [](int, int) { return true; };
  std::function<uint32_t(int i)> palette = [](int i) {
    return (uint32_t(i * 37 & 255) << 24) | (uint32_t(i * 91 & 255) << 16) | (uint32_t(i * 17 & 255) << 8);
  };
};

// Old modes of square 90 dpi pixels for 1, 2, 4, 8 bits; mode words for 16
// and 32 bits (and for any depth with new_format).
inline uint32_t mode_of(const Spec& s) {
  if (!s.new_format && s.log2bpp <= 3) {
    static constexpr uint32_t kModes[4] = {25, 26, 27, 28};
    return kModes[s.log2bpp];
  }
  return (uint32_t(s.log2bpp + 1) << 27) | (90u << 14) | (90u << 1) | 1;
}

inline void put_bits(std::vector<uint8_t>& data, size_t row_at, uint64_t bit, int bits, uint32_t value) {
  for (int i = 0; i < bits; ++i)
    if ((value >> i) & 1) data[row_at + (bit + i) / 8] |= uint8_t(1u << ((bit + i) % 8));
}

// A sprite block (its first word its size).
inline std::vector<uint8_t> make(const Spec& s) {
  const int bpp = 1 << s.log2bpp;
  const uint64_t bits = uint64_t(s.first_bit) + uint64_t(s.width) * bpp;
  const uint32_t words = uint32_t((bits + 31) / 32);
  const uint32_t image_bytes = words * 4 * uint32_t(s.height);
  const bool one_bit_mask = s.new_format || bpp == 1 || bpp > 8;
  const uint32_t mask_words = one_bit_mask ? ((32 * words) / uint32_t(bpp) + 31) / 32 : words;
  const uint32_t mask_bytes = s.mask ? mask_words * 4 * uint32_t(s.height) : 0;
  const uint32_t palette_bytes = 8 * uint32_t(s.palette_entries);
  const uint32_t image = 44 + palette_bytes;
  std::vector<uint8_t> d(44 + palette_bytes + image_bytes + mask_bytes, 0);
  put_le32(&d[0], uint32_t(d.size()));
  for (size_t i = 0; i < s.name.size() && i < 12; ++i) d[4 + i] = uint8_t(s.name[i]);
  put_le32(&d[16], words - 1);
  put_le32(&d[20], uint32_t(s.height - 1));
  put_le32(&d[24], uint32_t(s.first_bit));
  put_le32(&d[28], uint32_t((bits - 1) % 32));
  put_le32(&d[32], image);
  put_le32(&d[36], s.mask ? image + image_bytes : image);
  put_le32(&d[40], mode_of(s));
  for (int i = 0; i < s.palette_entries; ++i) {
    put_le32(&d[44 + 8 * size_t(i)], s.palette(i));
    put_le32(&d[48 + 8 * size_t(i)], s.palette(i));
  }
  const uint32_t value_mask = bpp == 32 ? 0xFFFFFFFFu : (1u << bpp) - 1;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      put_bits(d, image + size_t(y) * words * 4, uint64_t(s.first_bit) + uint64_t(x) * bpp, bpp,
               s.pixel(x, y) & value_mask);
      if (s.mask && s.solid(x, y)) {
        if (one_bit_mask)
          put_bits(d, image + image_bytes + size_t(y) * mask_words * 4, uint64_t(s.first_bit >> s.log2bpp) + x, 1, 1);
        else
          put_bits(d, image + image_bytes + size_t(y) * words * 4, uint64_t(s.first_bit) + uint64_t(x) * bpp, bpp,
                   value_mask);
      }
    }
  return d;
}

// A sprite area (size word first) holding the sprites.
inline std::vector<uint8_t> area_of(const std::vector<std::vector<uint8_t>>& sprites, uint32_t spare = 0) {
  std::vector<uint8_t> a(16);
  for (const auto& s : sprites) a.insert(a.end(), s.begin(), s.end());
  const uint32_t used = uint32_t(a.size());
  a.resize(a.size() + spare, 0);
  put_le32(&a[0], uint32_t(a.size()));
  put_le32(&a[4], uint32_t(sprites.size()));
  put_le32(&a[8], 16);
  put_le32(&a[12], used);
  return a;
}

}  // namespace spritetest
