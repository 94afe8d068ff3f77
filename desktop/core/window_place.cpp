#include "desktop/core/window_place.h"

#include "desktop/core/window.h"
#include "platform/screen.h"

namespace {
int32_t g_vertical_offset = 0;
}

void window_set_vertical_centring_offset(int32_t offset) { g_vertical_offset = offset; }
int32_t window_vertical_centring_offset() { return g_vertical_offset; }

Err wimp_open_window_at(WindowHandle handle, int mode) {
  WindowState s;
  QB_TRY(wimp_get_window_state(handle, &s));
  const int32_t width = s.visible[2] - s.visible[0], height = s.visible[3] - s.visible[1];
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
