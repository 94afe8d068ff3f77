// Any bytes drawn as a Draw picture from outside: through the quiet gate,
// then the renderer at identity and under a turning, mirroring matrix,
// into a small image.  Nothing is read outside the bytes (the sanitizers
// watch), and every walk ends.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "desktop/core/coords.h"
#include "platform/image_surface.h"
#include "render/graphics/desktop_services.h"
#include "render/drawfiles/draw_render.h"
#include "render/drawfiles/drawfile_prepare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<ImageSurface> image = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    render_install_desktop_services();
    return image_surface_create(64, 48);
  }();
  if (size > (1u << 20) || !image) return 0;
  std::vector<uint8_t> file(data, data + size);
  const uint32_t n = static_cast<uint32_t>(size);
  output_set_screen(image->device());
  output_set_origin(0, 2 * 48 - 2);
  DrawBox box;
  if (draw_prepare_picture(file.data(), n, &box)) {
    Err e;
    draw_render_picture(file.data(), n, DrawTransform{}, nullptr, &e);
    DrawTransform turned;
    turned.a = 0, turned.b = -0.5, turned.c = -0.5, turned.d = 0;  // a quarter turn, mirrored, halved
    turned.e = 20000;
    turned.f = 10000;
    turned.colour_map = 0x80402000;
    turned.flags = kDrawGrey;
    const int32_t clip[4] = {0, 0, 64, 48};
    draw_render_picture(file.data(), n, turned, clip, &e);
  }
  output_set_screen(nullptr);
  return 0;
}
