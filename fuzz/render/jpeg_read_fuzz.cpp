// Any bytes as a JPEG picture: its size, its BMP image (whose headers agree
// with the size and its length) and a plot into an image; the library's
// errors end each operation without a picture, never the program.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "desktop/core/coords.h"
#include "host/base/bytes.h"
#include "host/base/flex.h"
#include "platform/image_surface.h"
#include "render/images/jpeg_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t w = -1, h = -1;
  jpeg_read_size(data, size, &w, &h);
  if (w < 0 || h < 0 || (w == 0) != (h == 0)) __builtin_trap();

  FlexAnchor bmp;
  long length = -1;
  const Err e = jpeg_to_bmp(data, size, &bmp, &length);
  if (!bmp.empty()) {
    const auto* b = reinterpret_cast<const uint8_t*>(bmp.bytes());
    const uint32_t bw = get_le32(b + 18), bh = get_le32(b + 22);
    const uint64_t row = (uint64_t{bw} * 3 + 3) & ~uint64_t{3};
    if (e || length != flex_size(&bmp) || uint64_t(length) != 54 + row * bh || get_le32(b + 2) != uint32_t(length))
      __builtin_trap();
    if (int64_t{bw} << 9 != w || int64_t{bh} << 9 != h || get_le16(b + 28) != 24) __builtin_trap();
  } else if (length != 0) {
    __builtin_trap();
  }
  flex_free(&bmp).ignore();

  static std::unique_ptr<ImageSurface> image = image_surface_create(48, 32);
  if (image && w > 0 && uint64_t(w >> 9) * uint64_t(h >> 9) <= (1u << 20)) {
    output_set_screen(image->device());
    output_set_origin(0, 62);
    const int32_t box[4] = {-10, 4, 80, 50};
    jpeg_plot_box(data, size, box).ignore();
    output_set_screen(nullptr);
  }
  return 0;
}
