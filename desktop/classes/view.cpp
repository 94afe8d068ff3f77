/*
 * Keeps scrollable views in step with their host windows and passes what the host reports on to
 * the emulated window. A bar action enters at host_scroll and goes through the virtual on_scroll,
 * where a VedadView first lets its window object take it. From there on_scroll_by clamps the move,
 * shifts the pixels through the virtual move_contents and records the new position. These steps
 * share position_, device_total_ and bar_shown_, which update_bars brings into agreement after a
 * change of size. Mouse and paint calls have no effect until set_window_object has given the view
 * an object.
 */
#include "desktop/classes/view.h"

#include <algorithm>
#include <climits>

#include "desktop/classes/message_map.h"
#include "desktop/core/coroutine.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/menu_changes.h"
#include "desktop/core/pointer.h"
#include "desktop/core/redraw.h"
#include "desktop/core/render_hooks.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "platform/device_context.h"
#include "platform/window_system.h"

namespace {

// The view whose menu was installed last, and the menu change count then.
VedadView* g_menu_view = nullptr;
uint32_t g_menu_count = 0;

}  // namespace

VedadScrollView::VedadScrollView(std::unique_ptr<HostWindow> window) : window_(std::move(window)) {
  if (window_) window_->set_receiver(this);
}

VedadScrollView::~VedadScrollView() {
  // This runs before window_ is destroyed, so nothing the host window reports while it goes can
  // reach a half-destroyed view.
  if (window_) window_->set_receiver(nullptr);
}

void VedadScrollView::set_scroll_sizes(const int32_t total[2], const int32_t page[2], const int32_t line[2]) {
  const bool mode_changed = scale_to_fit_;
  scale_to_fit_ = false;
  for (int a = 0; a < 2; ++a) {
    total_[a] = device_total_[a] = total[a] < 0 ? -total[a] : total[a];
    page_[a] = page[a] != 0 ? page[a] : total_[a] / 10;
    line_[a] = line[a] != 0 ? line[a] : page_[a] / 10;
  }
  if (window_ && window_->exists()) {
    update_bars();
    // Contents drawn to fit have the wrong size for scrolling, so leaving that mode needs a full
    // redraw.
    if (mode_changed) window_->refresh();
  }
}

void VedadScrollView::set_scale_to_fit(const int32_t total[2]) {
  scale_to_fit_ = true;
  total_[0] = total[0];
  total_[1] = total[1];
  position_[0] = position_[1] = 0;
  if (!window_) return;
  const PixelRect c = window_->client_rect();
  device_total_[0] = c.width();
  device_total_[1] = c.height();
  window_->show_scroll_bar(0, false);
  window_->show_scroll_bar(1, false);
  bar_shown_[0] = bar_shown_[1] = false;
  window_->refresh();
}

void VedadScrollView::scroll_position(int32_t* x, int32_t* y) const {
  *x = scale_to_fit_ ? 0 : position_[0];
  *y = scale_to_fit_ ? 0 : position_[1];
}

int32_t VedadScrollView::scroll_limit(int bar) const {
  // An axis without a bar cannot scroll. Otherwise the limit is the part that does not fit: a
  // total of 1000 in a client of 400 gives 600.
  if (!bar_shown_[bar] || !window_) return 0;
  const PixelRect c = window_->client_rect();
  return std::max(0, device_total_[bar] - (bar == 0 ? c.width() : c.height()));
}

void VedadScrollView::scroll_to_position(int32_t x, int32_t y) {
  const int32_t nx = std::clamp(x, 0, scroll_limit(0)), ny = std::clamp(y, 0, scroll_limit(1));
  on_scroll_by(nx - position_[0], ny - position_[1], true);
}

void VedadScrollView::fill_outside(DeviceContext* dc, uint32_t colour) {
  if (!window_) return;
  const PixelRect c = window_->client_rect();
  const int32_t w = c.width(), h = c.height();
  // The right strip takes the full height and the lower one stops at the total width, so the
  // corner is filled once. A total of 300 by 200 in a client of 400 by 250 gives {300, 0, 400,
  // 250} and {0, 200, 300, 250}.
  if (device_total_[0] < w) dc->fill_rect({device_total_[0], 0, w, h}, colour);
  if (device_total_[1] < h) dc->fill_rect({0, device_total_[1], std::min(w, device_total_[0]), h}, colour);
}

void VedadScrollView::centre_on_point(int32_t x, int32_t y) {
  if (!window_) return;
  const PixelRect c = window_->client_rect();
  // Half the client size is taken off to put the point in the middle: x 500 in a client 400 wide
  // gives 300, if the limit allows it.
  position_[0] = std::clamp(x - c.width() / 2, 0, scroll_limit(0));
  position_[1] = std::clamp(y - c.height() / 2, 0, scroll_limit(1));
  update_bars();
}

bool VedadScrollView::on_scroll(uint32_t codes, int32_t position, bool do_scroll) {
  int32_t target[2] = {position_[0], position_[1]};
  for (int a = 0; a < 2; ++a) {
    const int code = static_cast<int>((codes >> (8 * a)) & 0xFF);
    switch (code) {
      case kLineUp: target[a] -= line_[a]; break;
      case kLineDown: target[a] += line_[a]; break;
      case kPageUp: target[a] -= page_[a]; break;
      case kPageDown: target[a] += page_[a]; break;
      case kThumbTrack: target[a] = position; break;
      case kTop: target[a] = 0; break;
      // INT_MAX means the far end; on_scroll_by brings it down to the limit.
      case kBottom: target[a] = INT_MAX; break;
      default: break;
    }
  }
  // The subtraction is done in 64 bits and narrowed after clamping, so a far target cannot
  // overflow.
  const bool scrolled = on_scroll_by(static_cast<int32_t>(std::clamp<int64_t>(int64_t{target[0]} - position_[0], INT_MIN, INT_MAX)),
                                     static_cast<int32_t>(std::clamp<int64_t>(int64_t{target[1]} - position_[1], INT_MIN, INT_MAX)),
                                     do_scroll);
  if (scrolled && do_scroll && window_) window_->repaint_now();
  return scrolled;
}

// With do_scroll false this is a trial: it tells whether the position would change and moves
// nothing. An axis without a bar keeps its position whatever its delta.
bool VedadScrollView::on_scroll_by(int32_t dx, int32_t dy, bool do_scroll) {
  int32_t next[2] = {position_[0], position_[1]};
  const int32_t d[2] = {dx, dy};
  for (int a = 0; a < 2; ++a)
    if (bar_shown_[a]) next[a] = static_cast<int32_t>(std::clamp<int64_t>(int64_t{position_[a]} + d[a], 0, scroll_limit(a)));
  if (next[0] == position_[0] && next[1] == position_[1]) return false;
  if (!do_scroll) return true;
  // The contents move against the position: going from 0 to 10 passes -10. During this call
  // position_ still holds the old values.
  move_contents(position_[0] - next[0], position_[1] - next[1]);
  position_[0] = next[0];
  position_[1] = next[1];
  if (window_) {
    const PixelRect c = window_->client_rect();
    for (int a = 0; a < 2; ++a)
      if (bar_shown_[a])
        window_->set_scroll_bar(a, 0, device_total_[a] - 1, a == 0 ? c.width() : c.height(), position_[a]);
  }
  return true;
}

void VedadScrollView::update_bars() {
  // Showing or hiding a bar can change the client size; if that comes back through host_size,
  // inside_update_ makes the nested call return at once.
  if (!window_ || scale_to_fit_ || inside_update_) return;
  inside_update_ = true;
  const PixelRect c = window_->client_rect();
  const int32_t bar = window_system_scrollbar_width();
  // The client size without any bar.
  int32_t size[2] = {c.width() + (bar_shown_[1] ? bar : 0), c.height() + (bar_shown_[0] ? bar : 0)};
  bool need[2] = {device_total_[0] > size[0], device_total_[1] > size[1]};
  // A bar on one axis takes room from the other, so need is checked again afterwards. With bars 16
  // wide, a total of 300 by 150 in 200 by 100 needs both and leaves 184 by 84, which makes the
  // furthest position 116, 66.
  if (need[0]) size[1] -= bar;
  if (need[1]) size[0] -= bar;
  need[0] = device_total_[0] > size[0];
  need[1] = device_total_[1] > size[1];
  for (int a = 0; a < 2; ++a) {
    if (bar_shown_[a] != need[a]) window_->show_scroll_bar(a, need[a]);
    bar_shown_[a] = need[a];
  }
  // Keep the view inside the new range.
  int32_t keep[2];
  for (int a = 0; a < 2; ++a) keep[a] = need[a] ? std::clamp(position_[a], 0, std::max(0, device_total_[a] - size[a])) : 0;
  if (keep[0] != position_[0] || keep[1] != position_[1]) {
    move_contents(position_[0] - keep[0], position_[1] - keep[1]);
    position_[0] = keep[0];
    position_[1] = keep[1];
  }
  for (int a = 0; a < 2; ++a)
    if (need[a]) window_->set_scroll_bar(a, 0, device_total_[a] - 1, size[a], position_[a]);
  inside_update_ = false;
}

void VedadScrollView::host_size() {
  // The device size of scaled drawing is the client size, so it is taken afresh from the kept
  // total at each resize.
  if (scale_to_fit_) {
    const int32_t total[2] = {total_[0], total_[1]};
    set_scale_to_fit(total);
  } else {
    update_bars();
  }
}

void VedadScrollView::move_contents(int32_t dx, int32_t dy) {
  if (window_) window_->scroll_by(dx, dy);
}

void VedadScrollView::host_scroll(int bar, int code, int32_t position) {
  // The other axis gets 0xFF for none: code 5 becomes 0xFF05 on bar 0 and 0x05FF on bar 1.
  const uint32_t codes = bar == 0 ? (0xFF00u | static_cast<uint32_t>(code)) : (0xFFu | (static_cast<uint32_t>(code) << 8));
  on_scroll(codes, position, true);
}

VedadView::VedadView(std::unique_ptr<HostWindow> window) : VedadScrollView(std::move(window)) {}

VedadView::~VedadView() {
  // The window object and the menu record both hold plain pointers to this view. Clearing the
  // record also keeps a later view at the same address from passing for this one.
  if (object_) object_->view = nullptr;
  if (g_menu_view == this) g_menu_view = nullptr;
}

bool VedadView::erase_background(DeviceContext* dc) {
  if (dc->is_printer()) return false;
  // The colour is in the upper three bytes of the palette word: 0x11223300 gives 0x112233.
  fill_outside(dc, (render().desktop_palette()[1] >> 8) & 0xFFFFFF);
  return true;
}

bool VedadView::on_scroll(uint32_t codes, int32_t position, bool do_scroll) {
  // When the window takes the request, the view neither scrolls nor posts an open request, and
  // reports true.
  if (object_ && window_scroll_request(object_->handle, codes)) return true;
  const bool scrolled = VedadScrollView::on_scroll(codes, position, do_scroll);
  if (object_ && do_scroll) window_post_open_request(object_->handle);
  return scrolled;
}

void VedadView::activate(bool active) {
  if (!active || !object_) return;
  window_focus_layout_in_dispatch(object_).ignore();
  install_menu();
}

void VedadView::install_menu() {
  // No menu is asked for while the hourglass is on or another event is being dispatched; the
  // record stays as it was, so a later call can still ask.
  if (!object_ || hourglass_state() || wimp_dispatch_depth() > 0) return;
  // The count is read before the dispatch, so a menu change made while the click is handled leaves
  // the record out of date and the next call asks again.
  const uint32_t count = menu_change_count();
  if (g_menu_view == this && g_menu_count == count) return;
  WimpEvent e;
  e.word[0] = wimp::kMouseClick;
  e.word[1] = 0;
  e.word[2] = 0;
  e.word[3] = 2;  // Menu
  e.word[4] = object_->handle;
  e.word[5] = -1;
  int claimed = 0;
  // An unclaimed click installs nothing and leaves the record alone.
  if (wimp_dispatch_event(&e, &claimed) && claimed) {
    g_menu_view = this;
    g_menu_count = count;
    shell().mainframe_install_menu(this, 0);
  }
}

void VedadView::extent_size(const uint8_t* definition, int32_t* width, int32_t* height) {
  // The extent holds x0, y0, x1, y1 in OS units, two to a pixel: 0 to 2560 gives a width of 1280.
  const int32_t w = (wimp::word(definition, wimp::kExtent + 8) - wimp::word(definition, wimp::kExtent)) / 2;
  const int32_t h = (wimp::word(definition, wimp::kExtent + 12) - wimp::word(definition, wimp::kExtent + 4)) / 2;
  *width = std::min(w, 16000);
  *height = std::min(h, 16000);
}

void VedadView::move_contents(int32_t dx, int32_t dy) {
  const int32_t column = window_fixed_column_pixels(object_);
  if (column > 0 && window_)
    window_->scroll_beside(column, dx, dy);
  else
    VedadScrollView::move_contents(dx, dy);
}

void VedadView::host_mouse(Mouse m, uint32_t keys, int32_t x, int32_t y) {
  if (!object_) return;
  window_column_pointer(object_, m, keys, x);
  const int32_t point[2] = {x, y};
  switch (m) {
    case Mouse::kLeftDown:
    case Mouse::kRightDown:  // a right press in a view is a Select click
      window_mouse_event(object_, -1, 1024, keys, point);
      break;
    case Mouse::kLeftDouble: window_mouse_event(object_, -1, 4, keys, point); break;
    case Mouse::kRightDouble: window_mouse_event(object_, -1, 1, keys, point); break;
    case Mouse::kRightUp:
      window_mouse_move(object_, keys, x, y);
      window_mouse_event(object_, -1, 256, keys, point);
      break;
    default: window_mouse_move(object_, keys, x, y); break;
  }
}

bool VedadView::host_character(int32_t code) { return message_character(object_, code); }
bool VedadView::host_refused_character(uint32_t code) { return message_refused_character(object_, code); }

void VedadView::host_focus(bool gained) { message_focus(object_, gained); }

void VedadView::host_paint(DeviceContext* dc) {
  if (object_) window_paint(object_, dc);
}

void VedadView::host_drop(const HostDrop& drop) { message_drop(object_, drop); }
