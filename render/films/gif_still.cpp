/*
 * Takes the first picture of a GIF as ARGB pixels, and can write it out as a BMP of 24 bits a
 * pixel. The GIF reader calls back with the canvas size, where too large a picture is refused, and
 * then with the first frame, which is converted and stops the reading. Success is therefore judged
 * by the pixels kept in the GifStill, not by the reader's answer.
 */
#include "render/films/gif_still.h"

#include "render/films/gif_reader.h"

namespace {

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

int screen(void* context, uint32_t width, uint32_t height, int) {
  if (uint64_t(width) * height > kGifStillMaxPixels) return 0;
  auto* f = static_cast<GifStill*>(context);
  f->width = width;
  f->height = height;
  return 1;
}

int frame(void* context, const FilmImage* image, int, const FilmImage* mask, const uint32_t* palette) {
  auto* f = static_cast<GifStill*>(context);
  if (!image || !image->pixels || image->width == 0 || image->height == 0) return 0;
  if (image->bpp != 8 && image->bpp != 32) return 0;
  f->width = image->width;
  f->height = image->height;
  f->argb.assign(size_t(image->width) * image->height, 0);
  for (uint32_t y = 0; y < image->height; ++y)
    for (uint32_t x = 0; x < image->width; ++x) {
      // Masked pixels keep the 0 from assign, whose zero alpha marks them transparent; the others
      // get alpha 0xFF.
      if (mask && mask->pixels && mask->pixels[size_t(y) * mask->stride + x] == 0) continue;
      uint32_t r = 0, g = 0, b = 0;
      if (image->bpp == 8) {
        const uint32_t w = palette ? palette[image->pixels[size_t(y) * image->stride + x]] : 0;
        // Palette word 0x33221100 gives r 0x11, g 0x22, b 0x33, and so the pixel 0xFF112233.
        r = (w >> 8) & 0xFF, g = (w >> 16) & 0xFF, b = (w >> 24) & 0xFF;
      } else {
        const uint32_t p = le32(image->pixels + size_t(y) * image->stride + 4 * size_t(x));
        r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
      }
      f->argb[size_t(y) * image->width + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  return 0;  // the first frame is the picture
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

}  // namespace

bool gif_first_frame(const uint8_t* data, size_t length, GifStill* out) {
  *out = GifStill{};
  if (!data || length == 0) return false;
  picture_load_film(data, length, screen, frame, out);
  // The screen callback may have set a size although no frame followed, so the size is cleared
  // too.
  if (out->argb.empty()) {
    *out = GifStill{};
    return false;
  }
  return true;
}

bool gif_to_bmp(const uint8_t* data, size_t length, std::vector<uint8_t>* bmp) {
  bmp->clear();
  GifStill f;
  if (!gif_first_frame(data, length, &f)) return false;
  // Rows are padded to a multiple of 4 bytes: width 5 gives 15 + 3 = 18, rounded down to 16.
  const uint64_t row = (uint64_t(f.width) * 3 + 3) & ~uint64_t{3};
  const uint64_t image = row * f.height;
  // The limit also keeps both sizes written below within their 32-bit fields.
  if (image > (uint64_t{1} << 28)) return false;  // as large as a film's plane at most
  bmp->reserve(size_t(54 + image));
  bmp->push_back('B');
  bmp->push_back('M');
  put32(*bmp, uint32_t(54 + image));
  put32(*bmp, 0);
  put32(*bmp, 54);
  put32(*bmp, 40);
  put32(*bmp, f.width);
  put32(*bmp, f.height);  // positive: bottom-up
  put16(*bmp, 1);
  put16(*bmp, 24);
  put32(*bmp, 0);
  put32(*bmp, uint32_t(image));
  for (int i = 0; i < 4; ++i) put32(*bmp, 0);
  for (uint32_t y = f.height; y-- > 0;) {
    const size_t start = bmp->size();
    for (uint32_t x = 0; x < f.width; ++x) {
      const uint32_t p = f.argb[size_t(y) * f.width + x];
      const uint32_t c = (p >> 24) ? p : 0xFFFFFFu;  // transparent: white
      // Blue is the low byte, so this writes the blue, green, red order of a BMP.
      bmp->push_back(uint8_t(c));
      bmp->push_back(uint8_t(c >> 8));
      bmp->push_back(uint8_t(c >> 16));
    }
    while (bmp->size() - start < row) bmp->push_back(0);
  }
  return true;
}
