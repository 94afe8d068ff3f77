#include "desktop/core/window_place.h"

#include <algorithm>

#include "desktop/core/window.h"
#include "platform/screen.h"

namespace {
int32_t g_vertical_offset = 0;

constexpr uint32_t kWindowSizeIcon = 1u << 29;
// Room kept above and below a fitted box on the screen: the window
// manager's title bar and frame.
constexpr int32_t kScreenMargin = 96;

// A box (a title bar, no size icon, so the person cannot make it larger)
// whose work area is deeper than the box its template gives, because the
// program put more into it (a row per field), opens as deep as its work
// area, as far as the screen allows: everything in it shows at once,
// with no scroll bar to reach it.
int32_t fitted_height(WindowHandle handle, uint32_t flags, int32_t height) {
  if (!(flags & wimp::kWindowTitleBar) || (flags & kWindowSizeIcon)) return height;
  const uint8_t* d = window_definition(handle);
  if (!d) return height;
  const int32_t deep = wimp::word(d, wimp::kExtent + 12) - wimp::word(d, wimp::kExtent + 4);
  const int32_t room = screen_height_os() - 2 * kScreenMargin;
  return deep > height ? std::max(height, std::min(deep, room)) : height;
}

}  // namespace

void window_set_vertical_centring_offset(int32_t offset) { g_vertical_offset = offset; }
int32_t window_vertical_centring_offset() { return g_vertical_offset; }

Err wimp_open_window_at(WindowHandle handle, int mode) {
  WindowState s;
  QB_TRY(wimp_get_window_state(handle, &s));
  const int32_t width = s.visible[2] - s.visible[0];
  int32_t height = s.visible[3] - s.visible[1];
  if (!(s.flags & wimp::kWindowOpen)) height = fitted_height(handle, s.flags, height);
  // So a window is never centred on the pointer: a closed one goes to the
  // screen's centre and an open one stays (callers rely on both).
  if (!(s.flags & wimp::kWindowOpen))
    mode = kPlaceScreenCentre;
  else if (mode == kPlacePointerCentre)
    mode = kPlaceWhereItIs;
  int32_t x0 = s.visible[0], y1 = s.visible[3];
  if (mode == kPlaceScreenCentre) {
    x0 = (screen_width_os() - width) >> 1;
    y1 = (screen_height_os() + g_vertical_offset + height) >> 1;
  }
  WindowOpen open{handle, {x0, y1 - height, x0 + width, y1}, s.scroll_x, s.scroll_y, -1};
  return wimp_open_window(&open);
}
