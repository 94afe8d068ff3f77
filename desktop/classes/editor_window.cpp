/*
 * Runs an editor window as one or two host windows: a framed one has an outer frame with the child
 * inside it, an unframed one is the child alone. Placing goes down from EditorWindow::place
 * through the frame to the child. Mouse, key, focus, close and drop messages go to the shared
 * message map, while scrolling and a user's resize become Open_Window_Requests whose handler
 * decides the outcome. The frame's placing count tells its own moves from the user's, and the
 * child's record of its scroll bar must stay in step with the bar shown, as the frame lays the
 * child out by it.
 */
#include "desktop/classes/editor_window.h"

#include <cstring>

#include "desktop/classes/message_map.h"
#include "desktop/core/coords.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/redraw.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "platform/device_context.h"
#include "platform/window_system.h"

namespace {

// Dispatches an Open_Window_Request with the window's state as it is now;
// the handler decides where the window goes.
void open_request(WindowObject* o, int32_t scroll_y_change, bool set_scroll_y, int32_t scroll_y) {
  WindowState s;
  // Without a readable state there is nothing to base the request on, so no event is sent.
  if (wimp_get_window_state(o->handle, &s)) return;
  WimpEvent e;
  e.word[0] = wimp::kOpenWindow;
  WindowOpen open{s.handle, {s.visible[0], s.visible[1], s.visible[2], s.visible[3]}, s.scroll_x, s.scroll_y, -1};
  // Either an absolute offset or a step from the present one: at scroll y -100 a change of 48 asks
  // for -52.
  open.scroll_y = set_scroll_y ? scroll_y : s.scroll_y + scroll_y_change;
  std::memcpy(e.data(), &open, sizeof open);
  wimp_dispatch_event(&e);
}

}  // namespace

// Unhooked first, so that the host window cannot call back into a frame that is being destroyed.
EditorFrame::~EditorFrame() {
  if (window_) window_->set_receiver(nullptr);
}

bool EditorFrame::create(const uint8_t* block, HostWindowFactory factory, WindowHandle handle) {
  window_ = factory(HostWindow::Kind::kFrame, "", false, handle);
  if (!window_ || !window_->create()) return false;
  const uint32_t flags = wimp::uword(block, wimp::kFlags);
  uint32_t decorations = 0;
  if (flags & (1u << 29)) decorations |= HostWindow::kCaption | HostWindow::kResizable;
  if (flags & (1u << 27)) decorations |= HostWindow::kMaximise;
  if (flags & (1u << 25)) decorations |= HostWindow::kCloseBox;
  window_->set_decorations(decorations);
  window_->set_title("Editor Window");
  window_->set_receiver(this);
  // Set last: until then host_size and hide do nothing, so messages caused by the setting up send
  // no requests.
  created_ = true;
  return true;
}

// Left, bottom, right and top, in OS units; place() halves them to pixels. A left margin of 16
// moves the child's left edge 8 pixels in.
void EditorFrame::set_margins(const int32_t m[4]) { std::memcpy(margins_, m, sizeof margins_); }

// The count is above 0 for the whole call, which makes host_size ignore the sizes set here. Only
// the outermost call moves the frame's own window; a nested one, from refit or from within
// host_size, moves just the child.
void EditorFrame::place(const PixelRect& rect) {
  if (!window_) return;
  const bool outermost = placing_++ == 0;
  rect_ = rect;
  placed_ = true;
  if (outermost) window_->place(rect, nullptr, false);
  // The child inside the frame's client area, the margins (OS units) away.
  PixelRect child{rect.left + margins_[0] / 2, rect.top + margins_[3] / 2, rect.right - margins_[2] / 2,
                  rect.bottom - margins_[1] / 2};
  if (HostWindow* w = child_->client()) {
    // The child's own scroll bars lie inside the rectangle it is given.
    const int32_t bar = window_system_scrollbar_width();
    // The horizontal bar follows the window's flag alone, whereas the vertical one can be hidden
    // by update_vbar and so is asked for by its present state.
    const uint32_t flags = child_->window_object() ? child_->window_object()->flags() : 0;
    if (child_->vbar_shown()) child.right -= bar;
    if (flags & (1u << 30)) child.bottom -= bar;
    w->place(child, nullptr, false);
  }
  --placing_;
}

// Raising the count before the call makes place() take itself for a nested one, so the frame stays
// where it is. Before the first placing there is no rectangle to use.
void EditorFrame::refit() {
  if (!placed_) return;
  ++placing_;
  place(rect_);
  --placing_;
}

void EditorFrame::hide() {
  if (created_ && window_) window_->hide();
}

// A size the user gave. The count is raised during the request, so if its handler places this
// window at once, the child is fitted but the frame is not moved under the user's hand, and no
// second request follows.
void EditorFrame::host_size() {
  if (!created_ || placing_ != 0 || !child_->window_object()) return;
  ++placing_;
  open_request(child_->window_object(), 0, false, 0);
  --placing_;
}

void EditorFrame::host_close() { child_->close_request(); }

EditorWindow::EditorWindow() = default;

// The receiver goes first, then the child window, and the frame that holds it last.
EditorWindow::~EditorWindow() {
  if (window_) window_->set_receiver(nullptr);
  window_.reset();
  frame_.reset();
}

// The frame is made before the child because its window becomes the child's pane parent. False can
// leave the frame made without a child; the destructor clears up either way.
bool EditorWindow::create(const uint8_t* block, bool framed, HostWindowFactory factory, WindowHandle handle) {
  const uint32_t flags = wimp::uword(block, wimp::kFlags);
  uint32_t decorations = 0;
  if (flags & (1u << 30)) decorations |= HostWindow::kHScroll;
  if (flags & wimp::kWindowVScroll) decorations |= HostWindow::kVScroll;
  // Starts as the decorations do, so that update_vbar acts only on a real change.
  vbar_shown_ = (decorations & HostWindow::kVScroll) != 0;
  if (framed) {
    frame_ = std::make_unique<EditorFrame>(this);
    if (!frame_->create(block, factory, handle)) return false;
    parent_ = frame_->window();
  } else {
    // An unframed one (a page's header or footer strip) is a pane: the
    // window it is opened with holds it (wimp_set_pane_parent).
    decorations |= HostWindow::kBorder;
  }
  window_ = factory(framed ? HostWindow::Kind::kEditor : HostWindow::Kind::kFooter, framed ? "IDD_EDITOR" : "IDD_FOOTER",
                    false, handle);
  if (!window_ || !window_->create()) return false;
  window_->set_decorations(decorations);
  window_->set_receiver(this);
  if (parent_) window_->set_pane_parent(parent_);
  created_ = true;
  return true;
}

// Kept twice: here for the page size of the scroll bar, in the frame for the child's position.
void EditorWindow::set_margins(const int32_t m[4]) {
  std::memcpy(margins_, m, sizeof margins_);
  if (frame_) frame_->set_margins(m);
}

void EditorWindow::place(const PixelRect& rect, bool) {
  if (frame_) {
    frame_->place(rect);
  } else if (window_) {
    window_->place(rect, nullptr, false);
  }
}

void EditorWindow::hide() {
  if (created_ && window_) window_->hide();
  if (frame_) frame_->hide();
}

// The bar counts down from the top of the extent while work-area y grows upwards, hence the
// subtraction. With an extent from -2000 to 0, a visible height of 800, top and bottom margins of
// 20 and scroll y -500, the range is 2000, the page 760 and the position 500.
void EditorWindow::update_vbar() {
  if (!object_ || !window_ || !(object_->flags() & wimp::kWindowVScroll)) return;
  const int32_t ey0 = object_->w(wimp::kExtent + 4), ey1 = object_->w(wimp::kExtent + 12);
  const int32_t vy0 = object_->w(wimp::kVisible + 4), vy1 = object_->w(wimp::kVisible + 12);
  const int32_t maximum = ey1 - ey0;
  const int32_t page = (vy1 - vy0) - margins_[1] - margins_[3];
  window_->set_scroll_bar(1, 0, maximum, page, ey1 - object_->w(wimp::kScrollY));
  window_->enable_scroll_bar(1, page <= maximum);
  // A framed window whose work area fits the page has nothing to scroll:
  // the bar would only stand empty beside its contents.  The child is
  // placed again so that its area takes or gives up the bar's width.
  const bool taller = maximum > page;
  // The new state is stored before refit, which reads it for the child's width; a host_size caused
  // by that placing then finds no change and does not refit again.
  if (frame_ && taller != vbar_shown_) {
    vbar_shown_ = taller;
    window_->show_scroll_bar(1, taller);
    frame_->refit();
  }
}

bool EditorWindow::erase_background(DeviceContext* dc) { return !dc->is_printer(); }

void EditorWindow::close_request() { message_close(object_); }

void EditorWindow::host_drop(const HostDrop& drop) { message_drop(object_, drop); }

void EditorWindow::host_mouse(Mouse m, uint32_t keys, int32_t x, int32_t y) { message_mouse(object_, m, keys, x, y); }

bool EditorWindow::host_character(int32_t code) { return message_character(object_, code); }
bool EditorWindow::host_refused_character(uint32_t code) { return message_refused_character(object_, code); }

void EditorWindow::host_focus(bool gained) { message_focus(object_, gained); }

void EditorWindow::host_paint(DeviceContext* dc) {
  if (object_) window_paint(object_, dc);
}

void EditorWindow::host_size() {
  if (created_) update_vbar();
}

// Up means a larger scroll y. The thumb reverses the sum in update_vbar: with the extent's top at
// 0, position 300 asks for scroll y -300. The bottom is the extent's lower edge plus the visible
// height, so -2000 and 800 give -1200. The bar is not moved here.
void EditorWindow::host_scroll(int bar, int code, int32_t position) {
  if (bar != 1 || !object_) return;
  const int32_t visible = object_->w(wimp::kVisible + 12) - object_->w(wimp::kVisible + 4);
  const int32_t ey0 = object_->w(wimp::kExtent + 4), ey1 = object_->w(wimp::kExtent + 12);
  switch (code) {
    case kLineUp: open_request(object_, kEditorLineStep, false, 0); break;
    case kLineDown: open_request(object_, -kEditorLineStep, false, 0); break;
    case kPageUp: open_request(object_, visible, false, 0); break;
    case kPageDown: open_request(object_, -visible, false, 0); break;
    case kThumbPosition:
    case kThumbTrack: open_request(object_, 0, true, ey1 - position); break;
    case kTop: open_request(object_, 0, true, ey1); break;
    case kBottom: open_request(object_, 0, true, ey0 + visible); break;
    default: break;  // nothing is sent
  }
}
