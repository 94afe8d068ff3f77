/*
 * Moves an open request to a given point by reading the window's current box, shifting it in
 * 64-bit arithmetic and reopening it there; the installer plugs this into the desktop's shell
 * services.
 */
#include "recordviews/windows/window_at_point.h"

#include <algorithm>
#include <climits>

#include "desktop/core/shell_services.h"
#include "desktop/core/window.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

Err window_open_at_point(WindowHandle window, int32_t x, int32_t y) {
  WindowState state;
  QB_TRY(wimp_get_window_state(window, &state));
  const int64_t width = int64_t{state.visible[2]} - state.visible[0];
  const int64_t height = int64_t{state.visible[3]} - state.visible[1];
  // The left edge so that the right one still fits, the top so that the
  // bottom does.
  const int64_t left = std::clamp<int64_t>(x, INT32_MIN, INT32_MAX - width);
  // Y grows upwards, so the limit is at the low end: with height 300, a y of INT32_MIN + 100
  // becomes INT32_MIN + 300 and the bottom lands on INT32_MIN.
  const int64_t top = std::clamp<int64_t>(y, INT32_MIN + height, INT32_MAX);
  WindowOpen open;
  open.handle = window;
  open.visible[0] = static_cast<int32_t>(left);
  open.visible[1] = static_cast<int32_t>(top - height);
  open.visible[2] = static_cast<int32_t>(left + width);
  open.visible[3] = static_cast<int32_t>(top);
  open.scroll_x = state.scroll_x;
  open.scroll_y = state.scroll_y;
  open.behind = -1;
  return wimp_open_window(&open);
}

void window_at_point_install() {
  // The table is copied, changed in one entry and set back whole, so the other services stay as
  // installed.
  ShellServices services = shell_services();
  services.window_open_at_point = window_open_at_point;
  set_shell_services(services);
}

}  // namespace qb::recordviews
