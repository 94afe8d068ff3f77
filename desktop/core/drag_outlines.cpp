#include "desktop/core/drag_outlines.h"

#include <algorithm>
#include <vector>

#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "platform/host_window.h"

namespace {

// Screen OS units to client pixels of a window whose visible area is
// `visible` (two OS units a pixel, y down from the top).
int32_t pixel_x(int64_t x, const int32_t* visible) {
  const int64_t d = x - visible[0];
  return int32_t(std::clamp<int64_t>(d >= 0 ? d / 2 : (d - 1) / 2, -(1 << 20), 1 << 20));
}
int32_t pixel_y(int64_t y, const int32_t* visible) {
  const int64_t d = int64_t(visible[3]) - y;
  return int32_t(std::clamp<int64_t>(d >= 0 ? d / 2 : (d - 1) / 2, -(1 << 20), 1 << 20));
}

}  // namespace

Err window_show_outlines(WindowHandle window, OutlineLayer layer, const int32_t* boxes, size_t count) {
  WindowObject* o = window_lookup(window);
  if (!o) return err_make(1, "BadHandle");
  HostWindow* host = o->host();
  if (!host || !host->exists()) return Err();
  std::vector<PixelRect> shown;
  if (count > 0) {
    WindowState s;
    QB_TRY(wimp_get_window_state(window, &s));
    shown.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const int32_t* b = boxes + 4 * i;
      PixelRect r{pixel_x(std::min(b[0], b[2]), s.visible), pixel_y(std::max(b[1], b[3]), s.visible),
                  pixel_x(std::max(b[0], b[2]), s.visible), pixel_y(std::min(b[1], b[3]), s.visible)};
      // A box thinner than a pixel still shows as a line.
      r.right = std::max(r.right, r.left + 1);
      r.bottom = std::max(r.bottom, r.top + 1);
      shown.push_back(r);
    }
  }
  host->set_overlay(static_cast<int>(layer), shown);
  return Err();
}
