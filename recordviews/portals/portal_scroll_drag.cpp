/*
 * Keeps a press on a portal's scroll strip working while a button stays down. portal_strip_hold
 * records the press in the one shared Hold and, for a window with a handle, claims null events.
 * Each null event makes hold_event read the pointer and call portal_strip_hold_at, which repeats a
 * step, moves the thumb, or releases the hold once the buttons are up or the portal is gone. A new
 * hold first releases the earlier one.
 */
#include "recordviews/portals/portal_scroll_drag.h"

#include <algorithm>
#include <cmath>

#include "dbwindows/views/document_window.h"
#include "desktop/core/handlers.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "platform/clock.h"
#include "recordviews/portals/portal_rows.h"
#include "recordviews/portals/portal_scroll.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

constexpr uint32_t kRowsAcross = 0x8;

// A null sv means nothing is held. The start point is in OS units, start_offset in layout units;
// handler is set once both the event handler and the null-event claim are in place.
struct Hold {
  SubView* sv = nullptr;
  DocumentWindow* window = nullptr;
  int amount = 0;  // 0: the thumb
  int32_t start[2] = {};
  int32_t start_offset = 0;
  uint32_t next = 0;  // tick of the next repeat
  bool handler = false;
};

Hold& hold() {
  static Hold h;  // one strip held at a time
  return h;
}

Err hold_event(WimpEvent* event, void*, int*) {
  if (event->reason() != wimp::kNull) return Err();
  int32_t p[5] = {};
  QB_TRY(wimp_get_pointer_info(p));
  return portal_strip_hold_at(p[0], p[1], p[2], clock_tick_ms());
}

// The portal is still shown by the window it was held in.
bool alive(const Hold& h) {
  // The window is checked before its view is read, and sv is only compared, not followed, so this
  // can be asked after the portal has gone.
  if (!h.sv || !dbwin_is_window(h.window) || !h.window->view) return false;
  for (WindowRecord* r = h.window->view->first_chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (object_subview(o) == h.sv) return true;
  return false;
}

int32_t cells_of(SubView* sv) {
  int32_t n = 0;
  if (portal_record_count(sv, &n)) return 0;
  return n + ((uint32_t(sv->words[1]) & 0x1) || sv->adding ? 1 : 0);
}

}  // namespace

bool portal_strip_holding() { return hold().sv != nullptr; }

void portal_strip_release() {
  Hold& h = hold();
  // A closed window is not touched, but the null-event claim is given back either way to keep
  // claims paired.
  if (h.handler && h.window && dbwin_is_window(h.window))
    wind_deregister_event_handler(h.window->handle, hold_event, nullptr).ignore();
  if (h.handler) wind_release_null_events();
  h = Hold();
}

Err portal_strip_hold(SubView* sv, DocumentWindow* w, int amount, int32_t x, int32_t y, uint32_t now) {
  portal_strip_release();
  if (!sv || !w) return Err();
  Hold& h = hold();
  h.sv = sv;
  h.window = w;
  h.amount = amount;
  h.start[0] = x;
  h.start[1] = y;
  h.start_offset = sv->scroll[(uint32_t(sv->words[1]) & kRowsAcross) ? 0 : 1];
  // Ticks may wrap, so the due test takes a signed difference: next 5 and now 0xFFFFFFFE give -7,
  // not yet due.
  h.next = now + kPortalRepeatFirst;
  if (w->handle) {
    static const int32_t kReasons[] = {wimp::kNull, -1};
    QB_TRY(wind_register_event_handler(w->handle, kReasons, nullptr, hold_event, nullptr));
    wind_claim_null_events();
    h.handler = true;
  }
  return Err();
}

Err portal_strip_hold_at(int32_t x, int32_t y, int32_t buttons, uint32_t now) {
  Hold& h = hold();
  if (!h.sv) return Err();
  if (!buttons || !alive(h)) {
    portal_strip_release();
    return Err();
  }
  SubView* sv = h.sv;
  const int32_t cells = cells_of(sv);
  bool moved = false;
  if (h.amount) {
    // Held on an arrow or in the well: the step again when it is due.
    if (int32_t(now - h.next) < 0) return Err();
    // Timed from now, so a late event brings one step and not a burst.
    h.next = now + kPortalRepeatNext;
    moved = portal_scroll(sv, cells, h.amount);
  } else {
    // The thumb follows the pointer: OS units to layout units at the
    // window's zoom, then the track to the scroll extent.
    const PortalStrip s = portal_strip(sv, cells);
    const bool across = (uint32_t(sv->words[1]) & kRowsAcross) != 0;
    const double zoom = h.window->scale > 0 ? h.window->scale : kLayoutScale100;
    const int64_t track = across ? int64_t(s.strip[2]) - s.strip[0] - 2 * kPortalTrackEnd
                                 : int64_t(s.strip[3]) - s.strip[1] - 2 * kPortalTrackEnd;
    if (track <= 0 || s.extent <= s.visible) return Err();
    const double along = across ? double(x) - h.start[0] : double(h.start[1]) - y;
    // Measured from the press, so rounding does not build up: with a track of 74400 and an extent
    // of 200000, 18600 layout units of movement add 50000.
    const double offset = h.start_offset + along / zoom * double(s.extent) / double(track);
    int32_t& now_offset = sv->scroll[across ? 0 : 1];
    const int32_t want = int32_t(std::clamp<double>(std::round(offset), 0, double(s.extent - s.visible)));
    moved = want != now_offset;
    now_offset = want;
  }
  return moved ? portal_after_scroll(sv) : Err();
}

}  // namespace qb::recordviews
