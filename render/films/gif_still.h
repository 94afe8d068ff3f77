// A GIF as a still picture: its first frame, composed as the film reader
// composes it (render/films/gif_reader.h), as 0xAARRGGBB pixels (top row first;
// transparent pixels 0), and as a BMP file for the clipboard (24 bits a
// pixel, rows bottom-up, transparent pixels white).  Data that is no GIF,
// whose first frame does not decode, or whose canvas is larger than
// kGifStillMaxPixels, gives no picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint64_t kGifStillMaxPixels = uint64_t{1} << 24;

struct GifStill {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> argb;
};

bool gif_first_frame(const uint8_t* data, size_t length, GifStill* out);
bool gif_to_bmp(const uint8_t* data, size_t length, std::vector<uint8_t>* bmp);
