/*
 * Decodes the image before looking for a device or an empty box, so a damaged image is an error
 * even when there is nothing to draw on.
 */
#include "render/images/bmp_plot.h"

#include "desktop/core/coords.h"
#include "render/graphics/graphics.h"

Err bmp_plot_box(const uint8_t* bmp, size_t size, const int32_t box[4]) {
  BmpPixels image;
  QB_TRY(bmp_decode(bmp, size, &image));
  DeviceContext* device = graphics_device_copying();
  if (!device) return Err();
  const PixelRect r = os_box_to_device(box[0], box[1], box[2], box[3]);
  if (r.empty()) return Err();
  device->draw_image_scaled(r, image.width, image.height, image.argb.data(), image.width);
  return Err();
}
