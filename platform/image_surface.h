// An offscreen image to draw on through a device context: for tools that
// render windows into files, for tests that look at pixels and for fuzz
// targets.  Implemented on Qt (platform/qt), reached through
// platform/window_system_calls.h: without a window system none is made.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/device_context.h"

class ImageSurface {
 public:
  virtual ~ImageSurface() = default;
  // The device context drawing on the whole image, valid while the surface lives.
  virtual DeviceContext* device() = 0;
  virtual int32_t width() const = 0;
  virtual int32_t height() const = 0;
  // The pixel as 0x00BBGGRR (the device contexts' colour words).
  virtual uint32_t pixel(int32_t x, int32_t y) const = 0;
  virtual bool save_png(const char* path) = 0;
};

// A white image of that size; null when it cannot be made.
std::unique_ptr<ImageSurface> image_surface_create(int32_t width, int32_t height);
// The same, standing for a printed page of `resolution` pixels per inch: its
// device context says it is a printer.
std::unique_ptr<ImageSurface> image_surface_create_page(int32_t width, int32_t height, int32_t resolution);
