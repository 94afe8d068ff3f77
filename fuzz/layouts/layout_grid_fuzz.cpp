// Any bytes as a stored grid record (short records included): the grid
// is repaired so that steps are at least 1, snapping ends and stays on the
// step, and drawing it into a small image ends.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "desktop/core/coords.h"
#include "desktop/core/redraw.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/model/layout_object.h"
#include "platform/image_surface.h"
#include "render/graphics/graphics.h"

using namespace qb::layouts;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<ImageSurface> image = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return image_surface_create(64, 48);
  }();
  if (!image || size > 64) return 0;
  int32_t stored[kGridWords] = {};
  for (size_t i = 0; i < std::min<size_t>(size / 4, kGridWords); ++i)
    stored[i] = int32_t(uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 | uint32_t(data[4 * i + 2]) << 16 |
                        uint32_t(data[4 * i + 3]) << 24);
  int32_t g[kGridWords];
  grid_init(g, size >= 4 ? stored : nullptr);
  if (g[kGridStepX] < 1 || g[kGridStepY] < 1) abort();
  g[kGridLock] = 1;
  g[kGridShow] = 1;
  int32_t x = size > 40 ? int32_t(data[40]) * 1000 - 128000 : 3543, y = -x;
  grid_snap(g, &x, &y);
  if (x % g[kGridStepX] != 0 && x != INT32_MAX && x != INT32_MIN) abort();
  WindowRecord r;
  output_set_screen(image->device());
  output_set_origin(0, 94);
  graphics_reset();
  RedrawBlock b;
  const int32_t whole[4] = {0, 0, 128, 96};
  std::copy(whole, whole + 4, b.box);
  std::copy(whole, whole + 4, b.clip);
  bbc_set_clip(0, 0, 128, 96).ignore();
  const double zooms[] = {0.0025, 0.00025, 0.05};
  grid_draw(g, &r, zooms[size % 3], b).ignore();
  output_set_screen(nullptr);
  return 0;
}
