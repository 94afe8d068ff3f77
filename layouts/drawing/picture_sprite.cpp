/*
 * Turns the bytes of a picture value into a 32-bit sprite. Metafiles are played onto an image
 * surface and read back pixel by pixel, while BMP, JPEG and GIF data is decoded to pixels, the
 * last two by way of a BMP, and then scaled. Both paths end in sprite_of, which builds the sprite
 * in a temporary area and hands back the sprite alone. Data that cannot be decoded gives an empty
 * result without an error.
 */
#include "layouts/drawing/picture_sprite.h"

#include <algorithm>
#include <cstring>

#include "host/base/bytes.h"
#include "host/base/flex.h"
#include "layouts/frames/frame_text.h"
#include "platform/image_surface.h"
#include "platform/window_system_calls.h"
#include "host/base/hook_missing.h"
#include "render/images/bmp_image.h"
#include "render/metafiles/emf_play.h"
#include "render/films/gif_still.h"
#include "render/images/jpeg_picture.h"
#include "render/images/sprite_area.h"
#include "render/metafiles/wmf_play.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

// Bounds the memory needed: the largest sprite, 2048 by 2048 at four bytes a pixel, takes 16 MB.
constexpr int32_t kLongestSide = 2048;
// A 32-bit sprite of 90 dots an inch each way: two OS units a pixel.
constexpr int32_t kMode32 = int32_t((6u << 27) | (90u << 14) | (90u << 1) | 1u);

// Top-first pixels (0xAARRGGBB, or the surfaces' 0x00BBGGRR with `bgr`)
// into a sprite of their size.
Err sprite_of(const std::vector<uint32_t>& pixels, int32_t w, int32_t h, bool bgr, std::vector<uint8_t>* out) {
  const size_t image = size_t(w) * size_t(h) * 4;
  // Room for the 16-byte area header, the 44-byte sprite header, the pixels and 64 bytes to spare.
  // The four words written next are the area's size, its sprite count and the offsets of the first
  // sprite and of the free space; both offsets at 16 mean an empty area.
  std::vector<uint8_t> area(16 + 44 + image + 64);
  put_le32(area.data(), uint32_t(area.size()));
  put_le32(area.data() + 4, 0);
  put_le32(area.data() + 8, 16);
  put_le32(area.data() + 12, 16);
  QB_TRY(sprite_create(area.data(), "picture", 0, w, h, kMode32));
  uint8_t* s = area.data() + 16;
  SpriteInfo info;
  if (!sprite_check(s, area.size() - 16, &info)) return err_make(1, "SprTooBig");
  // The image offset and the row length come from the checked sprite, not from assumed header
  // sizes.
  uint8_t* row = s + info.image;
  for (int32_t y = 0; y < h; ++y, row += size_t(info.words) * 4)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = pixels[size_t(y) * size_t(w) + size_t(x)];
      uint32_t r = 0, g = 0, b = 0;
      if (bgr) {
        r = p & 0xFF, g = p >> 8 & 0xFF, b = p >> 16 & 0xFF;
      } else {
        // Over white, as the frame's ground shows through on screen.
        const uint32_t a = p >> 24;
        // Blends one channel with white: black at alpha 128 gives 255 * 127 / 255 = 127, and alpha
        // 0 gives 255 whatever the colour.
        auto over = [a](uint32_t c) { return (c * a + 255 * (255 - a)) / 255; };
        r = over(p >> 16 & 0xFF), g = over(p >> 8 & 0xFF), b = over(p & 0xFF);
      }
      put_le32(row + size_t(x) * 4, r | g << 8 | b << 16);
    }
  out->assign(s, s + info.size);
  return Err();
}

Err metafile_sprite(int32_t type, const uint8_t* data, size_t length, std::vector<uint8_t>* out) {
  std::vector<uint8_t> converted;
  const uint8_t* emf = data;
  uint32_t n = uint32_t(std::min<size_t>(length, UINT32_MAX));
  if (type != kValueEmf) {
    // A failed conversion is not reported; the caller gets the empty sprite.
    if (wmf_to_emf(data, n, &converted)) return Err();
    emf = converted.data();
    n = uint32_t(converted.size());
  }
  int32_t b[4];
  if (emf_bounds(emf, n, b) || b[2] < b[0] || b[3] < b[1]) return Err();
  // The bounds are inclusive, so 0 to 99 is 100 units wide. Doubles keep extreme bounds from
  // overflowing the subtraction.
  const double pw = double(b[2]) - b[0] + 1, ph = double(b[3]) - b[1] + 1;
  // Shrinks but never enlarges: 4096 by 1024 gives 0.5 and so 2048 by 512. A side that would round
  // down to 0 is kept at 1.
  const double k = std::min(1.0, kLongestSide / std::max(pw, ph));
  const int32_t w = std::max(1, int32_t(pw * k)), h = std::max(1, int32_t(ph * k));
  auto surface = image_surface_create(w, h);
  if (!surface && !window_system_present()) return window_system_missing("Drawing a picture");
  if (!surface) return err_make(1, "flex2");
  // Moves the bounds' top left corner to 0, 0 and scales each axis by its own ratio, because w and
  // h were rounded to whole pixels.
  const double m[6] = {w / pw, 0, 0, h / ph, -b[0] * (w / pw), -b[1] * (h / ph)};
  QB_TRY(emf_play(emf, n, surface->device(), m));
  std::vector<uint32_t> pixels(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) pixels[size_t(y) * size_t(w) + size_t(x)] = surface->pixel(x, y);
  return sprite_of(pixels, w, h, true, out);
}

// Pixels scaled down (by the nearest pixel) to fit the longest side.
Err still_sprite(const BmpPixels& image, std::vector<uint8_t>* out) {
  if (image.width < 1 || image.height < 1) return Err();
  const double k = std::min(1.0, double(kLongestSide) / std::max(image.width, image.height));
  const int32_t w = std::max(1, int32_t(image.width * k)), h = std::max(1, int32_t(image.height * k));
  // Each target pixel reads one source pixel: at 4096 wide scaled to 2048, column 3 reads column
  // 6. The products are taken in 64 bits so that large images do not overflow.
  std::vector<uint32_t> pixels(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      pixels[size_t(y) * size_t(w) + size_t(x)] =
          image.argb[size_t(int64_t(y) * image.height / h) * size_t(image.width) + size_t(int64_t(x) * image.width / w)];
  return sprite_of(pixels, w, h, false, out);
}

}  // namespace

// Must agree with the branches of picture_sprite: a type accepted here without a branch there
// would give an empty sprite.
bool picture_sprite_type(int32_t type) {
  return type == kValueEmf || type == kValueWmf || type == kValueWmfB || type == kValueJpeg || type == kValueBmp ||
         type == kValueGif;
}

Err picture_sprite(int32_t type, const uint8_t* data, size_t length, std::vector<uint8_t>* sprite) {
  // Cleared first, so that each early return below leaves the sprite empty.
  sprite->clear();
  if (!data || length == 0) return Err();
  if (type == kValueEmf || type == kValueWmf || type == kValueWmfB) return metafile_sprite(type, data, length, sprite);
  BmpPixels image;
  if (type == kValueBmp) {
    if (bmp_decode(data, length, &image)) return Err();
  } else if (type == kValueJpeg) {
    FlexAnchor bmp;
    long size = 0;
    Err e = jpeg_to_bmp(data, length, &bmp, &size);
    // On a decoding failure the image is reset instead of returning at once, because the block
    // must still be freed; still_sprite then answers empty for the zero size.
    if (!e && bmp_decode(reinterpret_cast<const uint8_t*>(bmp.bytes()), size_t(size), &image)) image = BmpPixels();
    flex_free(&bmp).ignore();
    if (e) return Err();
  } else if (type == kValueGif) {
    std::vector<uint8_t> bmp;
    // The two calls report in opposite senses: gif_to_bmp is true on success, bmp_decode on
    // failure.
    if (!gif_to_bmp(data, length, &bmp) || bmp_decode(bmp.data(), bmp.size(), &image)) return Err();
  } else {
    return Err();
  }
  return still_sprite(image, sprite);
}

}  // namespace qb::layouts
