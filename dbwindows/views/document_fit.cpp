// Fitting a document window to its page, scrolling it, and the part of the
// page it shows.
#include <algorithm>
#include <cmath>

#include "dbwindows/views/document_window.h"
#include "platform/screen.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

int32_t clamp_round(double v) {
  // A NaN would pass through the clamp, and converting it, or a value outside the range, to an
  // integer is undefined; hence both guards come before the cast.
  if (std::isnan(v)) return 0;
  v = std::round(v);
  return static_cast<int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

int32_t top_margins(const DocumentWindow* w) { return w->margins[2] + w->margins[3] + w->margins[4] + w->margins[5]; }

// Grows the box to the minimum size while its left and top edges stay put. With a minimum height
// of 200, a box from -50 up to 0 becomes -200 up to 0. The 64-bit subtraction keeps extreme edges
// from overflowing.
void widen(const DocumentWindow* w, int32_t e[4]) {
  if (int64_t(e[2]) - e[0] < w->min_size[0]) e[2] = e[0] + w->min_size[0];
  if (int64_t(e[3]) - e[1] < w->min_size[1]) e[1] = e[3] - w->min_size[1];
}

Err store_state(DocumentWindow* w) {
  WindowState s;
  QB_TRY(wimp_get_window_state(w->handle, &s));
  std::copy(s.visible, s.visible + 4, w->visible);
  w->scroll[0] = s.scroll_x;
  w->scroll[1] = s.scroll_y;
  return Err();
}

}  // namespace

void dbwin_visible_page(const DocumentWindow* w, int32_t out[4]) {
  // Without a Wimp window there is no visible area to measure, so the whole page box is the
  // answer.
  if (!w->handle) {
    std::copy(w->page_box, w->page_box + 4, out);
    return;
  }
  // The scroll offsets give the work-area point at the window's top left, and y falls going down,
  // so the bottom edge is the scroll less the height. Margins are taken off before dividing by the
  // scale: a right edge at 1000 with scale 0.0025 is 400000 on the page. Doubles avoid integer
  // overflow on the way.
  const double width = double(w->visible[2]) - w->visible[0], height = double(w->visible[3]) - w->visible[1];
  const double box[4] = {double(w->scroll[0]) + w->margins[0], double(w->scroll[1]) - height + w->margins[1],
                         double(w->scroll[0]) + width, double(w->scroll[1]) - top_margins(w)};
  for (int i = 0; i < 4; ++i) out[i] = clamp_round(box[i] / w->scale);
}

Err dbwin_fit(DocumentWindow* w, const int32_t page_box[4]) {
  std::copy(page_box, page_box + 4, w->page_box);
  int32_t e[4];
  dbwin_extent(w, e);
  widen(w, e);
  // The margins come off here so that the scroll limits below concern the page area alone; they
  // are put back before the extent is set.
  e[3] -= top_margins(w);
  e[1] += w->margins[1];
  // The furthest scroll to the right is the width beyond the minimum size: 1500 wide with a
  // minimum of 1000 gives 500. Downwards the limit is zero or negative, because y falls going
  // down.
  w->page_scroll_x = std::max<int32_t>(0, e[2] - e[0] - w->min_size[0]);
  w->page_scroll_y = std::min<int32_t>(0, e[1]);
  w->scroll_x = w->page_scroll_x;
  w->scroll_y = w->page_scroll_y;
  // For these kinds the extent is enlarged to at least the screen's size and the scroll limits are
  // worked out again from it. The page_scroll pair keeps the limits of the page itself.
  if (w->view_kind >= 4 && w->view_kind <= 9) {
    const ScreenPixels screen = screen_pixels();
    e[2] = std::max(e[2], e[0] + screen.width * kPixelSizeX);
    e[1] = std::min(e[1], e[3] - screen.height * kPixelSizeY);
    w->scroll_x = std::max<int32_t>(0, e[2] - e[0] - w->min_size[0]);
    w->scroll_y = std::min<int32_t>(0, e[1]);
  }
  e[3] += top_margins(w);
  e[1] -= w->margins[1];
  widen(w, e);
  // A window not yet created still gets its page box and scroll limits; only the Wimp calls are
  // skipped.
  if (!w->handle) return Err();
  QB_TRY(wimp_set_extent(w->handle, e));
  WindowState s;
  QB_TRY(wimp_get_window_state(w->handle, &s));
  WindowOpen open{w->handle, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x, s.scroll_y, -1};
  // A placement with extent on either axis takes precedence over a size worked out from the page.
  if (w->placement[0] < w->placement[2] || w->placement[1] < w->placement[3]) {
    std::copy(w->placement, w->placement + 4, open.visible);
    const ScreenPixels screen = screen_pixels();
    const int32_t right = screen.width * kPixelSizeX - 100, top = screen.height * kPixelSizeY;
    if (open.visible[2] > right) {
      // Both edges move by the same amount, so the size is kept: with a limit of 1900, a box from
      // 300 to 2000 becomes 200 to 1900.
      const int32_t by = open.visible[2] - right;
      open.visible[0] -= by;
      open.visible[2] -= by;
    }
    if (open.visible[3] > top) {
      const int32_t by = open.visible[3] - top;
      open.visible[1] -= by;
      open.visible[3] -= by;
    }
  } else {
    // Big enough to show the page at the scale, from where it stands, but
    // never larger than the screen: a page set-up of huge paper (damaged
    // words) would otherwise ask for a window, and an image behind it, of
    // thousands of millions of pixels.
    const ScreenPixels screen = screen_pixels();
    const int32_t most_x = std::max(screen.width, 1) * kPixelSizeX, most_y = std::max(screen.height, 1) * kPixelSizeY;
    // The left and top edges stay, and the smallest of extent, screen and scaled page decides each
    // size. The order of the subtractions follows from y rising upwards: a smaller bottom edge
    // makes a taller window.
    open.visible[2] = open.visible[0] + std::min({e[2] - e[0], most_x,
                                                  clamp_round(double(page_box[2] - page_box[0]) * w->scale)});
    open.visible[1] = open.visible[3] - std::min({e[3] - e[1], most_y,
                                                  clamp_round(double(page_box[3] - page_box[1]) * w->scale)});
  }
  QB_TRY(wimp_open_window(&open));
  // The Wimp may adjust the box or scroll it was asked for, so the stored state is read back
  // instead of copied from the request.
  return store_state(w);
}

Err dbwin_scroll(DocumentWindow* w, int dx, int dy) {
  if (!w->handle) return Err();
  // The window may have been moved or scrolled since the last call, so the step starts from its
  // current state.
  QB_TRY(store_state(w));
  const int32_t width = w->visible[2] - w->visible[0];
  // A vertical page leaves out the margins, since they cover part of the visible height.
  const int32_t height = w->visible[3] - w->visible[1] - top_margins(w) - w->margins[1];
  auto step = [](int direction, int32_t page) -> int32_t {
    // A direction of 2 or -2 moves by a whole page and other values by 32 units each: -2 with a
    // page of 1000 gives -1000, and 1 gives 32. For dy, positive scrolls up.
    if (direction == 2 || direction == -2) return (direction / 2) * page;
    return direction * 32;
  };
  WindowOpen open{w->handle, {w->visible[0], w->visible[1], w->visible[2], w->visible[3]},
                  w->scroll[0] + step(dx, width), w->scroll[1] + step(dy, height), -1};
  QB_TRY(wimp_open_window(&open));
  return store_state(w);
}

}  // namespace qb::dbwindows
