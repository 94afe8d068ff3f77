/*
 * Turns mouse messages and idle time into click, drag, auto-repeat and enter/leave events. Presses
 * and moves both refresh the shared state g through update_state; a press may also leave a record
 * in g_press or g_repeat, which idle_check later turns into drag or repeat clicks. While g_drag
 * has a window, presses are ignored and moves only shift the box, until a move without buttons
 * ends it. In all three records a non-null window marks the record as live. Events are dispatched
 * synchronously, so handlers can call back in here while a function is still running.
 */
#include "desktop/core/pointer.h"

#include <algorithm>

#include "desktop/core/coords.h"
#include "desktop/core/cursors.h"
#include "desktop/core/drag_outlines.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/icon_data.h"
#include "desktop/core/redraw.h"
#include "desktop/core/render_hooks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "platform/clock.h"
#include "platform/host_window.h"
#include "platform/window_system.h"

namespace {

constexpr uint32_t kDragDelay = 250, kRepeatFirst = 250, kRepeatNext = 40;
constexpr int64_t kDragDistanceSquared = 1024;  // more than 32 OS units

PointerState g;

struct Press {
  WindowObject* window = nullptr;  // null: none pending
  int32_t icon = -1;
  int32_t point[2] = {};
  int32_t position[2] = {};
  uint32_t due = 0;
  int32_t button = 0, code = 0;
};
Press g_press;

// A live record holds one claim on null events, so whoever clears the window must also release
// that claim.
struct Repeat {
  WindowObject* window = nullptr;  // null: none
  int32_t icon = -1;
  int32_t button = 0, code = 0;
  uint32_t due = 0;
  bool action = false;
};
Repeat g_repeat;

struct Drag {
  WindowObject* window = nullptr;  // null: none
  int32_t type = 0;
  int32_t start[2] = {};
  int32_t box[4] = {}, parent[4] = {};
};
Drag g_drag;

// The signed difference keeps this right when the tick counter wraps: with when at 0xFFFFFFF0 and
// the clock at 0x10 the difference is 32, so it is due.
bool due(uint32_t when) { return static_cast<int32_t>(clock_tick_ms() - when) >= 0; }

void send(int32_t reason, WindowHandle handle) {
  WimpEvent e;
  e.word[0] = reason;
  e.word[1] = handle;
  wimp_dispatch_event(&e);
}

void send_click(int32_t x, int32_t y, int32_t code, WindowHandle handle, int32_t icon) {
  WimpEvent e;
  e.word[0] = wimp::kMouseClick;
  e.word[1] = x;
  e.word[2] = y;
  e.word[3] = code;
  e.word[4] = handle;
  e.word[5] = icon;
  wimp_dispatch_event(&e);
}

Err watch(void*, uint32_t* next);

void leave(WindowObject* o) {
  if (!o) return;
  // Cleared before the event goes out, so a handler that comes back here finds no window entered
  // and the watch is not released twice.
  if (g.over == o) {
    g.over = nullptr;
    wind_idle_release(watch, nullptr).ignore();
  }
  send(wimp::kPointerLeaving, o->handle);
}

void enter(WindowObject* o) {
  g.over = o;
  // Claimed for the present tick, so the first check is due at once; watch then asks for the next
  // one 100 ms later.
  wind_idle_claim(watch, nullptr, clock_tick_ms()).ignore();
  send(wimp::kPointerEntering, o->handle);
}

// The pointer watch: a window the pointer left without a message to say so
// (into a window of another program, say) hears of it at idle time.
Err watch(void*, uint32_t* next) {
  *next = clock_tick_ms() + 100;
  if (!g.over || !g.over->host() || !window_system_has_pointer()) return Err();
  int32_t px, py;
  window_system_pointer(&px, &py);
  const PixelRect r = g.over->host()->client_rect();
  if (px < r.left || px >= r.right || py < r.top || py >= r.bottom) leave(g.over);
  return Err();
}

// Safe to call with no repeat running. An action icon was selected when the press began, so it is
// deselected here while the record still names it.
void end_repeat() {
  if (!g_repeat.window) return;
  if (g_repeat.action && g_repeat.icon >= 0)
    wimp_set_icon_state(g_repeat.window->handle, g_repeat.icon, 0, wimp::kIconSelected).ignore();
  wind_release_null_events();
  g_repeat = Repeat{};
}

WindowObject* object_of(HostWindow* h) {
  if (!h) return nullptr;
  for (WindowObject* o : window_objects())
    if (o->host() == h) return o;
  return nullptr;
}

// The box of the drag as the pointer has moved it.
void current_box(int32_t* out) {
  const int32_t dx = g.x - g_drag.start[0], dy = g.y - g_drag.start[1];
  std::copy(g_drag.box, g_drag.box + 4, out);
  // A rubber box moves only its y0 and x1. With box {100, 100, 200, 200} and a pointer move of
  // (10, -20) it becomes {100, 80, 210, 200}; other types give {110, 80, 210, 180}.
  if (g_drag.type == 6) {
    out[1] += dy;
    out[2] += dx;
  } else {
    out[0] += dx;
    out[1] += dy;
    out[2] += dx;
    out[3] += dy;
  }
}

// Moves the pointer so that the dragged box stays inside the parent box;
// the right and top limits win over the left and bottom ones.
void constrain() {
  int32_t b[4];
  current_box(b);
  const int32_t* p = g_drag.parent;
  const bool rubber = g_drag.type == 6;
  int32_t dx = 0, dy = 0;
  if (!rubber && b[0] < p[0]) dx = p[0] - b[0];
  if (rubber && b[2] < p[0]) dx = p[0] - b[2];
  // Tested with dx already applied, so this limit wins: a box from -50 to 550 in a parent from 0
  // to 500 first gets dx 50, then -50, and ends at 500 on the right.
  if (b[2] + dx > p[2]) dx = p[2] - b[2];
  if (b[1] < p[1]) dy = p[1] - b[1];
  if (!rubber && b[3] + dy > p[3]) dy = p[3] - b[3];
  if (rubber && b[1] + dy > p[3]) dy = p[3] - b[1];
  // Correcting the pointer is enough, because current_box derives the box from it.
  g.x += dx;
  g.y += dy;
}

// Moves the window's drag outline to `box` (screen OS), or removes it.  The
// outline is shown over the window's contents, never drawn into them
// (desktop/core/drag_outlines.h): it moves cleanly over anything.
void redraw_outline(WindowObject* o, const int32_t* box) {
  // An invisible drag never shows a box, but a removal (null box) still goes through.
  if (g_drag.type == 7 && box) return;
  if (window_show_outlines(o->handle, OutlineLayer::kDragBox, box, box ? 1 : 0)) return;
  o->drag_outline = box != nullptr;
  if (!box) return;
  WindowState s;
  if (wimp_get_window_state(o->handle, &s)) return;
  // The work area's origin on the screen. Subtracting it gives work-area coordinates: with the
  // visible left edge at 200 and scroll_x 50 the origin is 150, so a box edge at 180 is stored as
  // 30.
  const int32_t ox = s.visible[0] - s.scroll_x, oy = s.visible[3] - s.scroll_y;
  o->drag_box[0] = box[0] - ox;
  o->drag_box[1] = box[1] - oy;
  o->drag_box[2] = box[2] - ox;
  o->drag_box[3] = box[3] - oy;
}

void end_drag(bool report) {
  WindowObject* o = g_drag.window;
  if (!o) return;
  int32_t final_box[4];
  current_box(final_box);
  if (HostWindow* h = o->host()) h->capture_mouse(false);
  // Cleared before the event is dispatched, so a handler can start a new drag from it without that
  // drag being wiped afterwards.
  g_drag.window = nullptr;
  redraw_outline(o, nullptr);
  if (!report) return;
  WimpEvent e;
  e.word[0] = wimp::kUserDragBox;
  std::copy(final_box, final_box + 4, e.word + 1);
  wimp_dispatch_event(&e);
}

// The pointer state from a message of window `o` at client point (cx, cy).
void update_state(WindowObject* o, uint32_t keys, int32_t cx, int32_t cy) {
  WindowState s;
  if (wimp_get_window_state(o->handle, &s)) return;
  HostWindow* host = o->host();
  WindowObject* under = o;
  if (host) {
    const PixelRect r = host->client_rect();
    // With the mouse captured, messages still come to o while the pointer is over another window.
    // When none of the program's windows is found there, o stands.
    if (WindowObject* found = object_of(host_window_at(r.left + cx, r.top + cy))) under = found;
  }
  g.under = under;
  // One pixel is two OS units, and y runs upwards from the window's visible top. With visible left
  // 100 and top 800, client point (10, 20) without a shift gives (120, 760).
  g.x = s.visible[0] + 2 * (cx + o->pointer_shift[0]);
  g.y = s.visible[3] - 2 * (cy + o->pointer_shift[1]);
  g.buttons = ((keys & HostWindowReceiver::kKeyLeft) ? 4 : 0) | ((keys & HostWindowReceiver::kKeyRight) ? 1 : 0);
  // A press or repeat lasts only while its own button is held, so a release seen here drops it
  // before idle_check can report it.
  if (g_press.window && !(g.buttons & g_press.button)) g_press = Press{};
  if (g_repeat.window && !(g.buttons & g_repeat.button)) end_repeat();
  if (g_drag.window) constrain();
}

// The icon at a client point: only dialogue windows have icons under the
// pointer.  A control first, then the last icon drawn there.
int32_t find_icon(WindowObject* o, int32_t cx, int32_t cy) {
  if (!o->dialogue) return -1;
  constexpr uint32_t kGone = wimp::kIconShaded | wimp::kIconDeleted;
  HostWindow* host = o->dialogue.get();
  const int32_t control = host->control_at(cx, cy);
  if (control >= 0 && control < o->icon_count() &&
      !(wimp::uword(wimp::icon(o->def(), control), wimp::kIconFlags) & kGone))
    return control;
  WindowState s;
  if (wimp_get_window_state(o->handle, &s)) return -1;
  const int32_t x = s.scroll_x + 2 * (cx + o->pointer_shift[0]), y = s.scroll_y - 2 * (cy + o->pointer_shift[1]);
  // Backwards, so that the later of two overlapping icons wins. Icons with a control are skipped,
  // since control_at has already answered for them.
  for (int32_t i = o->icon_count() - 1; i >= 0; --i) {
    const uint8_t* icon = wimp::icon(o->def(), i);
    if ((wimp::uword(icon, wimp::kIconFlags) & kGone) || host->has_control(i)) continue;
    // The low edges belong to the icon and the high ones do not, so two icons that share an edge
    // never both match.
    if (wimp::word(icon, 0) <= x && x < wimp::word(icon, 8) && wimp::word(icon, 4) <= y && y < wimp::word(icon, 12))
      return i;
  }
  return -1;
}

// Reports at most one drag or repeat click for each call. It does nothing with no button held, no
// window entered or a drag box under way.
void idle_check() {
  if (!g.over || g.buttons == 0 || g_drag.window) return;
  if (g_press.window == g.over) {
    const int64_t dx = g.x - g_press.position[0], dy = g.y - g_press.position[1];
    // The distance must exceed the limit: a move of (32, 0) gives 1024 and still waits, (33, 0)
    // gives 1089 and is a drag.
    if (dx * dx + dy * dy > kDragDistanceSquared || due(g_press.due)) {
      // Copied and cleared first, so the handler cannot cause the same drag to be reported again.
      const Press p = g_press;
      g_press = Press{};
      // The drag is reported at the press point, over the window pressed
      // in: whoever starts a drag from it reads the pointer there.
      g.under = p.window;
      g.x = p.position[0];
      g.y = p.position[1];
      send_click(p.position[0], p.position[1], p.code, p.window->handle, p.icon);
    }
    // A press still waiting to become a drag holds back auto-repeat.
    return;
  }
  if (g_repeat.window && g_repeat.window == g.under && due(g_repeat.due)) {
    // Steps from the old due time, not from now, so a late poll is made up by later ones: repeats
    // fall due 250, 290 and 330 ms after the press. The repeat pauses while the pointer is over
    // another window.
    g_repeat.due += kRepeatNext;
    send_click(g.x, g.y, g_repeat.code, g_repeat.window->handle, g_repeat.icon);
  }
}

}  // namespace

const PointerState& pointer_state() { return g; }

void window_mouse_event(WindowObject* o, int32_t icon, int32_t code, uint32_t keys, const int32_t* point) {
  if (g_drag.window) return;
  int32_t cx, cy;
  if (point) {
    cx = point[0];
    cy = point[1];
  } else {
    int32_t px, py;
    window_system_pointer(&px, &py);
    const PixelRect r = o->host() ? o->host()->client_rect() : PixelRect{};
    cx = px - r.left;
    cy = py - r.top;
  }
  g.last_click[0] = cx;
  g.last_click[1] = cy;
  // The enter event must precede the click. Both calls run handlers before the position and
  // buttons are refreshed below.
  if (g.over != o) {
    leave(g.over);
    enter(o);
  }
  update_state(o, keys, cx, cy);
  if (icon == -1) icon = find_icon(o, cx, cy);
  g.icon = icon;
  const bool on_icon = icon >= 0 && icon < o->icon_count();
  const uint32_t flags =
      on_icon ? wimp::uword(wimp::icon(o->def(), icon), wimp::kIconFlags) : wimp::uword(o->def(), wimp::kWorkFlags);
  // The button type is in bits 12 to 15 of the icon's flags, or of the work area's when no icon
  // was hit.
  const int type = static_cast<int>((flags >> 12) & 15);
  const int32_t received = code;
  bool click = (code & 0x500) != 0;
  if (type == 0) return;
  bool repeat = false, action = false;
  // These types report a plain 4 or 1 in place of the raw press code, and for them a double click
  // counts as a click too. Other types pass 1024 and 256 on unchanged.
  if (type == 1 || type == 2 || type == 3 || type == 6 || type == 9 || type == 11) {
    if (code == 1024) code = 4;
    if (code == 256) code = 1;
    click = (code & 5) != 0;
    repeat = type == 2;
    HostWindow* host = o->host();
    if (on_icon && !(host && host->has_control(icon)) && icon_validation_int(wimp::icon(o->def(), icon)) == 5)
      action = true;
  }
  // Taken from the code as received, since code may have been rewritten: 1024 and 4 both mean
  // left.
  const int32_t button = (received & 0x404) ? 4 : 1;
  if (click && type >= 6 && type <= 10) {
    g_press.window = o;
    g_press.icon = icon;
    g_press.point[0] = cx;
    g_press.point[1] = cy;
    g_press.position[0] = g.x;
    g_press.position[1] = g.y;
    g_press.due = clock_tick_ms() + kDragDelay;
    g_press.button = button;
    // The code for a drag is the button times 16.
    g_press.code = button == 4 ? 64 : 16;
  }
  // The old repeat goes first, so its null-event claim is released before a new one is taken.
  end_repeat();
  if (click && (repeat || action)) {
    g_repeat.window = o;
    g_repeat.icon = icon;
    g_repeat.button = button;
    g_repeat.code = code;
    g_repeat.due = clock_tick_ms() + kRepeatFirst;
    g_repeat.action = action;
    wind_claim_null_events();
    if (action) wimp_set_icon_state(o->handle, icon, wimp::kIconSelected, wimp::kIconSelected).ignore();
  }
  // An icon in a non-zero group (bits 16 to 20) is selected and its selected neighbours in that
  // group are cleared; one in group 0 toggles. This happens before the click is sent, so the
  // handler sees the new selection.
  if (type == 11 && on_icon) {
    const uint32_t esg = (flags >> 16) & 31;
    if (esg != 0) {
      for (int32_t i = 0; i < o->icon_count(); ++i) {
        const uint32_t f = wimp::uword(wimp::icon(o->def(), i), wimp::kIconFlags);
        if (i != icon && ((f >> 16) & 31) == esg && (f & wimp::kIconSelected))
          wimp_set_icon_state(o->handle, i, 0, wimp::kIconSelected).ignore();
      }
      if (!(flags & wimp::kIconSelected))
        wimp_set_icon_state(o->handle, icon, wimp::kIconSelected, wimp::kIconSelected).ignore();
    } else {
      wimp_set_icon_state(o->handle, icon, wimp::kIconSelected, 0).ignore();
    }
  }
  WindowState s;
  if (wimp_get_window_state(o->handle, &s)) return;
  send_click(s.visible[0] + 2 * cx, s.visible[3] - 2 * cy, code, o->handle, icon);
}

void window_mouse_move(WindowObject* o, uint32_t keys, int32_t x, int32_t y) {
  update_state(o, keys, x, y);
  idle_check();
  if (g_drag.window) {
    if (g.buttons) {
      wimp_post_null();
      int32_t box[4];
      current_box(box);
      // The null event's handler may have ended the drag, hence the second test.
      if (g_drag.window) redraw_outline(g_drag.window, box);
    } else {
      end_drag(true);
    }
    return;
  }
  if (g.over != o) {
    // A press cannot become a drag once the pointer has entered another window.
    g_press = Press{};
    leave(g.over);
    enter(o);
  } else if (g.under == o) {
    wimp_post_null();
  } else {
    leave(o);
  }
}

void pointer_idle_poll() { idle_check(); }

void pointer_end_auto_repeat() { end_repeat(); }

void window_drag_start(WindowObject* o, int32_t type, const int32_t box[4], const int32_t parent[4]) {
  // With no window entered, idle_check stays quiet for the whole drag. A drag already running ends
  // without an event.
  leave(g.over);
  end_drag(false);
  if (HostWindow* h = o->host()) h->capture_mouse(true);
  g_drag.window = o;
  g_drag.type = type;
  // After a drag click this is the press point, which idle_check put into g, so the box follows
  // the pointer from where the button went down.
  g_drag.start[0] = g.x;
  g_drag.start[1] = g.y;
  std::copy(box, box + 4, g_drag.box);
  std::copy(parent, parent + 4, g_drag.parent);
  constrain();
  int32_t now[4];
  current_box(now);
  redraw_outline(o, now);
}

void window_drag_cancel() { end_drag(false); }

WindowObject* pointer_drag_window() { return g_drag.window; }

void pointer_move_to(int32_t x, int32_t y) {
  const DevicePoint p = os_point_to_screen(x, y);
  window_system_set_pointer(p.x, p.y);
  if (window_system_has_pointer()) return;  // its move message follows
  WindowObject* o = g_drag.window ? g_drag.window : g.under;
  HostWindow* host = o ? o->host() : nullptr;
  if (!host) {
    g.x = x;
    g.y = y;
    return;
  }
  // The held buttons are passed on as keys; without them update_state would see a release,
  // dropping any press or repeat, and the move would end a drag.
  const uint32_t keys = ((g.buttons & 4) ? HostWindowReceiver::kKeyLeft : 0) |
                        ((g.buttons & 1) ? HostWindowReceiver::kKeyRight : 0);
  const PixelRect r = host->client_rect();
  window_mouse_move(o, keys, p.x - r.left, p.y - r.top);
}

void wimp_post_null() {
  WimpEvent e;
  e.word[0] = wimp::kNull;
  wimp_dispatch_event(&e);
}

Err pointer_set_shape(int32_t number) {
  if (number < 32001) return cursor_show_own(number);
  PointerShape shape;
  switch (number) {
    case 32512: shape = PointerShape::kArrow; break;
    case 32513: shape = PointerShape::kIBeam; break;
    case 32642: shape = PointerShape::kSizeNWSE; break;
    case 32643: shape = PointerShape::kSizeNESW; break;
    case 32644: shape = PointerShape::kSizeWE; break;
    case 32645: shape = PointerShape::kSizeNS; break;
    // Numbers from 32001 up that are not listed above fail, and the shape shown stays as it was.
    default: return err_make(1, "CursorErr", 1813, number);  // no such cursor resource
  }
  window_system_set_pointer_shape(shape);
  return Err();
}

// Must run while the window object still exists, because ending a drag and leaving both use it.
// Only deletion clears the repeat and g.under; a plain close keeps them.
void pointer_forget_window(WindowObject* o, bool deleting) {
  if (!o) return;
  if (g_drag.window == o) end_drag(false);
  if (g.over == o) leave(o);
  if (g_press.window == o) g_press = Press{};
  if (deleting) {
    if (g_repeat.window == o) {
      // Not end_repeat, which would also change an icon of the window being deleted; the
      // null-event claim is released directly.
      g_repeat.window = nullptr;
      wind_release_null_events();
    }
    if (g.under == o) g.under = nullptr;
  }
}

void pointer_reset() {
  // The claims are given back before the wipe, because g.over and g_repeat.window are the only
  // record that they are held. No events are sent.
  if (g.over) wind_idle_release(watch, nullptr).ignore();
  if (g_repeat.window) wind_release_null_events();
  g = PointerState{};
  g_press = Press{};
  g_repeat = Repeat{};
  g_drag = Drag{};
}
