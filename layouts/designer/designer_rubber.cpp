/*
 * Runs a rubber-band drag whose whole state sits in g_rubber, where a non-null record means that a
 * drag is on. Starting one stops an earlier drag, puts up the Wimp's drag box and registers
 * layout_rubber_event for the window. When the box is released, its two corners are turned from
 * screen to layout units and handed to layout_rubber_select; Escape goes straight to stop().
 */
#include "layouts/designer/designer_rubber.h"

#include "desktop/core/handlers.h"
#include "desktop/core/wimp_calls.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_coords.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

struct Rubber {
  WindowRecord* record = nullptr;
  WindowHandle window = 0;
  double zoom = 0;
  uint32_t value = 0, mask = 0;
};

Rubber g_rubber;

// Forgets the drag: null events released, the box stopped, the handler off.
void stop() {
  if (!g_rubber.record) return;
  // The window is copied out first, because clearing g_rubber loses the handle that the
  // deregistration needs.
  const WindowHandle w = g_rubber.window;
  g_rubber = Rubber();
  wind_release_null_events();
  wimp_drag_box(nullptr).ignore();
  wind_deregister_event_handler(w, layout_rubber_event, nullptr).ignore();
}

}  // namespace

bool layout_rubber_active() { return g_rubber.record != nullptr; }

Err layout_rubber_start(WindowRecord* record, WindowHandle window, double zoom, const int32_t pointer[5],
                        uint32_t value, uint32_t mask) {
  if (!record || window <= 0) return Err();
  stop();
  LayoutWindowPlace place;
  QB_TRY(layout_window_place(uint32_t(window), &place));
  const int32_t block[10] = {window,           6,          pointer[0],       pointer[1],      pointer[0],
                             pointer[1],       place.visible[0], place.visible[1], place.visible[2], place.visible[3]};
  // Nothing is stored until the box is up, so a failure here leaves no drag active.
  QB_TRY(wimp_drag_box(block));
  g_rubber.record = record;
  g_rubber.window = window;
  g_rubber.zoom = zoom > 0 ? zoom : kLayoutScale100;
  g_rubber.value = value;
  g_rubber.mask = mask;
  wind_set_drag_owner(window);
  wind_claim_null_events();
  static const int32_t kReasons[] = {wimp::kUserDragBox, wimp::kKeyPressed, -1};
  const Err e = wind_register_event_handler(window, kReasons, nullptr, layout_rubber_event, nullptr);
  if (e) stop();
  return e;
}

Err layout_rubber_end(const int32_t s[4]) {
  // stop() wipes g_rubber, so its contents are copied before; the drag is over even if a
  // conversion below fails.
  const Rubber r = g_rubber;
  stop();
  if (!r.record) return Err();
  WindowRecord* rec = r.record;
  int32_t box[4];
  QB_TRY(layout_window_to_layout(&rec, uint32_t(r.window), r.zoom, s[0], s[1], &box[0], &box[1]));
  // The conversion takes rec by address, so the second corner starts again from the drag's own
  // record.
  rec = r.record;
  QB_TRY(layout_window_to_layout(&rec, uint32_t(r.window), r.zoom, s[2], s[3], &box[2], &box[3]));
  return layout_rubber_select(r.record, box, r.value, r.mask, uint32_t(r.window));
}

void layout_rubber_cancel() { stop(); }

Err layout_rubber_event(WimpEvent* event, void*, int* claimed) {
  if (!layout_rubber_active()) return Err();
  switch (event->reason()) {
    case wimp::kUserDragBox:
      *claimed = 1;
      return layout_rubber_end(event->data());
    case wimp::kKeyPressed:
      if (event->word[7] == 27) {
        *claimed = 1;
        layout_rubber_cancel();
      }
      return Err();
    default:
      return Err();
  }
}

}  // namespace qb::layouts
