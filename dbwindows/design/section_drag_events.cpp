#include "dbwindows/design/section_drag_events.h"

#include <algorithm>
#include <cmath>

#include "dbwindows/views/document_window.h"
#include "dbwindows/design/page_follow.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/design/ruler_marks.h"
#include "desktop/core/drag_drop.h"
#include "desktop/core/handlers.h"
#include "desktop/core/pointer.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "layouts/model/layout_coords.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/model/layout_object.h"
#include "layouts/drawing/layout_view_click.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

constexpr int32_t kDividerPointer = 2;

struct DividerDrag {
  SectionDrag drag;
  WindowRecord* window = nullptr;  // the record the drag started in
  WindowHandle handle = 0;
  double scale = kLayoutScale100;  // OS units per layout unit
  int32_t start_screen_y = 0;
  int32_t start_y = 0;  // chain coordinates
  int32_t screen_x = 0;
  int32_t page_height = 0;
  int32_t shown_limits[2] = {};
  int32_t origin_y = 0;  // the window's top less its scroll at the start
  int32_t shift = 0;     // how far the contents moved on screen since (scrolling)
  bool checked = false;  // its section was found in a window's chain
};

DividerDrag g_drag;

// The window's work-area origin on screen (its top less its scroll), or
// false when the window cannot be read.
bool window_origin_y(WindowHandle handle, int32_t* y) {
  WindowState s;
  if (wimp_get_window_state(handle, &s)) return false;
  *y = s.visible[3] - s.scroll_y;
  return true;
}

// Follows the window's scrolling: true when its contents moved since the
// last look.
bool follow_scroll() {
  int32_t y = 0;
  if (!window_origin_y(g_drag.handle, &y)) return false;
  const int32_t shift = int32_t(std::clamp<int64_t>(int64_t(y) - g_drag.origin_y, INT32_MIN, INT32_MAX));
  if (shift == g_drag.shift) return false;
  g_drag.shift = shift;
  return true;
}

// The window stops scrolling by itself when the drag that scrolled it ends.
void stop_scrolling(WindowHandle handle) {
  if (handle && drag_autoscroll_window() == handle) drag_autoscroll_stop();
}

// The database window whose view shows the record's chain, or null.
DocumentWindow* window_showing(WindowRecord* record) {
  WindowRecord* head = record->head ? record->head : record;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view && w->view->first_chain == head) return w;
  return nullptr;
}

// Whether the section is still among the sections of a database window's
// chain: found by address alone, since a section that is gone cannot be
// read.
bool section_live(const WindowRecord* section) {
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    for (const WindowRecord* r = w->view ? w->view->first_chain : nullptr; r; r = r->next)
      if (r == section) return true;
  return false;
}

// Ends a drag whose section has gone (its window closed or its layout
// changed meanwhile): nothing of the section is touched.
Err abandon() {
  const DividerDrag d = g_drag;
  g_drag = DividerDrag();
  wind_release_null_events();
  wimp_drag_box(nullptr).ignore();
  wind_deregister_event_handler(d.handle, section_drag_event, nullptr).ignore();
  stop_scrolling(d.handle);
  ruler_marks_hide();
  pointer_set_shape(1).ignore();
  return Err();
}

int32_t saturate(double v) { return int32_t(std::clamp(std::round(v), -2147483648.0, 2147483647.0)); }

// A chain position as a screen height, and back, from the drag's start
// and the window's scrolling since.
int32_t screen_of(int32_t chain_y) {
  return saturate(double(g_drag.start_screen_y) + g_drag.shift + (double(chain_y) - g_drag.start_y) * g_drag.scale);
}
int32_t chain_of(int32_t screen_y) {
  return saturate(g_drag.start_y + (double(screen_y) - g_drag.shift - g_drag.start_screen_y) / g_drag.scale);
}

// The drag box of the desktop: the pointer's point (at `y`), its parent
// box the limits' heights at the pointer's x where the window now shows
// them.
Err drag_box(int32_t y) {
  const int32_t* l = g_drag.drag.limits;
  const int32_t low = screen_of(l[1]), high = screen_of(l[0]);
  const int32_t block[10] = {g_drag.handle, 7, g_drag.screen_x, y, g_drag.screen_x, y, g_drag.screen_x,
                             std::min(low, high), g_drag.screen_x, std::max(low, high)};
  g_drag.shown_limits[0] = l[0];
  g_drag.shown_limits[1] = l[1];
  return wimp_drag_box(block);
}

Err finish(int32_t screen_y, bool cancelled) {
  follow_scroll();  // scrolled since the last null event
  const int32_t y = chain_of(screen_y);
  DividerDrag d = g_drag;
  g_drag = DividerDrag();
  wind_release_null_events();
  wimp_drag_box(nullptr).ignore();
  wind_deregister_event_handler(d.handle, section_drag_event, nullptr).ignore();
  stop_scrolling(d.handle);
  ruler_marks_hide();
  pointer_set_shape(1).ignore();
  // The pointer is found afresh after the drag.
  layout_pointer_forget(layout_pointer_tracking().record);
  layout_focus().pointer_window = nullptr;
  const int32_t* grid = layout_grid_of(section_head(d.drag.section));
  // The page set-up follows the layout's new size.
  DocumentWindow* w = window_showing(d.window);
  int32_t width = 0, height = 0;
  dbwin_page_cell_size(w, &width, &height);
  QB_TRY(section_drag_end(&d.drag, y, grid, cancelled, uint32_t(d.handle)));
  return cancelled ? Err() : dbwin_page_follow_layout(w, width, height);
}

}  // namespace

bool section_divider_drag_active() { return g_drag.drag.section != nullptr; }
WindowRecord* section_divider_drag_section() { return g_drag.drag.section; }

Err section_divider_drag_begin(WindowRecord* window, int32_t y, bool* started) {
  *started = false;
  if (!window || section_divider_drag_active()) return Err();
  DocumentWindow* w = window_showing(window);
  const double zoom = w && w->zoom > 0 ? w->zoom / 100.0 : 1.0;
  WindowRecord* section = nullptr;
  if (!section_divider_at(window, zoom, y, &section)) return Err();
  int32_t pointer[5];
  QB_TRY(wimp_get_pointer_info(pointer));
  if (pointer[3] <= 0) return Err();
  DividerDrag d;
  d.window = window;
  d.checked = w && section_live(section);
  d.handle = WindowHandle(pointer[3]);
  d.scale = layout_scale(window);
  if (!(d.scale > 0)) d.scale = kLayoutScale100;
  d.start_screen_y = pointer[1];
  d.screen_x = pointer[0];
  d.start_y = saturate(double(y) + window->origin[1]);
  if (!window_origin_y(d.handle, &d.origin_y)) return Err();
  d.page_height = w ? w->page_box[3] - w->page_box[1] : 0;
  if (d.page_height <= 0) d.page_height = 842000;
  QB_TRY(section_drag_start(&d.drag, section, d.start_y, d.page_height, uint32_t(d.handle)));
  g_drag = d;
  Err e = drag_box(d.start_screen_y);
  if (!e) {
    wind_set_drag_owner(d.handle);
    wind_claim_null_events();
    static const int32_t kReasons[] = {wimp::kNull, wimp::kUserDragBox, wimp::kKeyPressed, -1};
    e = wind_register_event_handler(d.handle, kReasons, nullptr, section_drag_event, nullptr);
    if (e) wind_release_null_events();
  }
  if (e) {
    DividerDrag undo = g_drag;
    g_drag = DividerDrag();
    wimp_drag_box(nullptr).ignore();
    section_drag_end(&undo.drag, undo.start_y, nullptr, true, uint32_t(undo.handle)).ignore();
    return e;
  }
  pointer_set_shape(kDividerPointer).ignore();
  *started = true;
  return Err();
}

Err section_drag_event(WimpEvent* event, void*, int* claimed) {
  if (!section_divider_drag_active()) return Err();
  if (g_drag.checked && !section_live(g_drag.drag.section)) {
    if (event->reason() == wimp::kNull || event->reason() == wimp::kUserDragBox) *claimed = 1;
    return abandon();
  }
  switch (event->reason()) {
    case wimp::kNull: {
      *claimed = 1;
      int32_t pointer[5];
      QB_TRY(wimp_get_pointer_info(pointer));
      // The limits move when the section's objects or the page do, and
      // on screen when the window scrolls.
      section_drag_limits(g_drag.drag.section, g_drag.drag.offset, g_drag.page_height, g_drag.drag.limits);
      const bool scrolled = follow_scroll();
      if (scrolled || g_drag.drag.limits[0] != g_drag.shown_limits[0] ||
          g_drag.drag.limits[1] != g_drag.shown_limits[1])
        QB_TRY(drag_box(pointer[1]));
      // Out of the window's visible area the window scrolls towards the
      // pointer (a pane does not).
      QB_TRY(drag_autoscroll(g_drag.handle, pointer[0], pointer[1], 0, 0));
      pointer_set_shape(kDividerPointer).ignore();  // a missing pointer sprite stops no drag
      // The rulers mark the pointer's height on the grid.
      const int32_t* grid = layout_grid_of(section_head(g_drag.drag.section));
      ruler_marks_move_to(g_drag.drag.section, pointer[0], screen_of(section_grid_snap_y(grid, chain_of(pointer[1]))));
      return Err();
    }
    case wimp::kUserDragBox:
      *claimed = 1;
      return finish(event->data()[1], false);
    case wimp::kKeyPressed: {
      // Cursor keys move the pointer (the drag box holds it); Escape
      // leaves the divider where it was.
      int taken = 0, aborted = 0;
      QB_TRY(drag_key_move(event, &taken, &aborted));
      if (aborted) {
        *claimed = 1;
        return finish(g_drag.start_screen_y, true);
      }
      if (taken) *claimed = 1;
      return Err();
    }
    default:
      return Err();
  }
}

}  // namespace qb::dbwindows
