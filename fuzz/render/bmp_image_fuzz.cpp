// Any bytes as a BMP file image: its size read, its pixels decoded, and
// nothing read outside the bytes.
#include <cstdint>
#include <vector>

#include "render/images/bmp_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> bmp(data, data + size);
  int32_t w = 0, h = 0;
  const bool sized = bmp_read_size(bmp.data(), bmp.size(), &w, &h);
  BmpPixels px;
  if (!bmp_decode(bmp.data(), bmp.size(), &px)) {
    if (!sized || px.width != w || px.height != h) __builtin_trap();
    if (px.argb.size() != size_t(px.width) * size_t(px.height)) __builtin_trap();
  }
  return 0;
}
