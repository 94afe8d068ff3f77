/*
 * Checks the header, maps the box to device pixels, samples the file's rows for the part inside
 * the clip box and draws the result in one call. Each early exit, a failed allocation included,
 * returns an empty Err, so the caller isn't told that nothing was plotted.
 */
#include "render/bmp_plot.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "desktop/core/coords.h"
#include "host/bytes.h"

Err bmp_plot_box(const uint8_t* bmp, size_t size, const int32_t box[4]) {
  DeviceContext* device = output_state().device;
  if (!device || !bmp || size < 54 || bmp[0] != 'B' || bmp[1] != 'M') return Err();
  const uint32_t rows_at = get_le32(bmp + 10);
  const int32_t width = get_le32s(bmp + 18), height = get_le32s(bmp + 22);
  if (get_le32(bmp + 14) < 40 || get_le16(bmp + 28) != 24 || get_le32(bmp + 30) != 0 || width <= 0 || height == 0)
    return Err();
  const uint64_t h = static_cast<uint64_t>(std::llabs(height));
  // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16.
  const uint64_t row_bytes = (uint64_t{static_cast<uint32_t>(width)} * 3 + 3) & ~uint64_t{3};
  // Testing rows_at first keeps the subtraction from wrapping.
  if (rows_at > size || row_bytes * h > size - rows_at) return Err();

  const PixelRect r = os_box_to_device(box[0], box[1], box[2], box[3]);
  if (r.empty()) return Err();
  const PixelRect visible = pixel_rect_intersect(r, device->clip_box());
  if (visible.empty()) return Err();
  const int32_t vw = visible.width(), vh = visible.height();
  std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[static_cast<size_t>(vw) * vh]);
  if (!pixels) return Err();
  for (int32_t y = 0; y < vh; ++y) {
    // Measured from the unclipped box, so clipping neither shifts nor rescales the image: 2 rows
    // over 4 pixels give 0, 0, 1, 1.
    const uint64_t sy = uint64_t(visible.top - r.top + y) * h / uint64_t(r.height());
    const uint64_t file_row = height > 0 ? h - 1 - sy : sy;  // positive heights run bottom-up
    const uint8_t* row = bmp + rows_at + file_row * row_bytes;
    for (int32_t x = 0; x < vw; ++x) {
      const uint64_t sx = uint64_t(visible.left - r.left + x) * uint64_t(width) / uint64_t(r.width());
      const uint8_t* p = row + 3 * sx;
      pixels[static_cast<size_t>(y) * vw + x] = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
  }
  device->set_raster_op(DeviceContext::RasterOp::kCopy);
  device->draw_image(visible.left, visible.top, vw, vh, pixels.get(), vw);
  return Err();
}
