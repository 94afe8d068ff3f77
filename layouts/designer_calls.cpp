/*
 * Bridges the window modes to the designer's own overloads, filling in what those need: the
 * object's owner as the record, its scale, and the pointer's position and window. Apart from the
 * hit test, the operations log their name before checking arguments, so a call that then does
 * nothing for a null window or object is still in the list. The list is handed out by reference,
 * so a caller can also empty it.
 */
#include "layouts/designer_calls.h"

#include "desktop/core/wimp_calls.h"
#include "host/keys.h"
#include "layouts/designer_drag.h"
#include "layouts/designer_move.h"
#include "layouts/designer_place.h"
#include "layouts/designer_rubber.h"
#include "layouts/designer_select.h"
#include "layouts/layout_coords.h"
#include "layouts/layout_view_click.h"

std::vector<std::string>& designer_calls() {
  static std::vector<std::string> calls;
  return calls;
}

static void note(const std::string& call) { designer_calls().push_back(call); }

// A frame without an owning object changes nothing: the clearing branch is for a null frame only.
// Errors are dropped because the function returns void.
void layout_select_frame(LayoutFrame* frame, WindowRecord* record) {
  note(frame ? "select_frame" : "select_frame 0");
  if (LayoutObject* o = frame_owner(frame))
    layout_select_frame(o->owner, o).ignore();
  else if (!frame && record)
    layout_select_frame(record, nullptr).ignore();
}
int layout_hit_handle(const LayoutObject* object, int32_t x, int32_t y) {
  if (!object || !object->owner) return object ? 15 : 0;
  LayoutObject* hit = nullptr;
  // The test covers the whole record, so it may find another object's handle; that counts as 15
  // here.
  const uint32_t mask = layout_hit_handle(object->owner, layout_scale(object->owner), x, y, &hit);
  return hit == object ? int(mask) : 15;
}
Err layout_drag_start(LayoutObject* object, int hit_code) {
  note("drag_start " + std::to_string(hit_code));
  // The real drag, from the pointer in the window under it.
  if (!object || !object->owner) return Err();
  int32_t pointer[5];
  QB_TRY(wimp_get_pointer_info(pointer));
  // Checked before the selection is cleared, so a band that cannot start leaves the selection as
  // it was.
  if (pointer[3] <= 0) return Err();
  WindowRecord* r = object->owner;
  return layout_drag_start(r, WindowHandle(pointer[3]), layout_scale(r), object, uint32_t(hit_code), pointer,
                           os_key_down(-1) != 0);
}
Err layout_rubber_band(WindowRecord* window, bool extend) {
  note(extend ? "rubber_band extend" : "rubber_band");
  if (!window) return Err();
  int32_t pointer[5];
  QB_TRY(wimp_get_pointer_info(pointer));
  if (pointer[3] <= 0) return Err();
  // A plain band selects afresh; Adjust's adds to the selection.
  if (!extend) QB_TRY(layout_clear_selection(window));
  return layout_rubber_start(window, WindowHandle(pointer[3]), layout_scale(window), pointer, kObjSelected,
                             kObjSelected);
}
Err layout_toggle_object(LayoutObject* object) {
  note("toggle_object");
  return object ? layout_toggle_object(object->owner, object) : Err();
}
// The coordinates are unused. The feedback ends in the window that pointer tracking holds, while
// the record passed in supplies only the scale.
Err layout_place_box(WindowRecord* window, int32_t, int32_t) {
  note("place_box");
  // The placing feedback gives way to what is placed.
  if (!window) return Err();
  return layout_placing_feedback_end(layout_pointer_tracking().window, layout_scale(window));
}
void layout_snap_point(WindowRecord* window, int32_t* x, int32_t* y) {
  note("snap_point");
  // To the edges of the frames not being moved, and to the grid.
  if (window) layout_snap_point(window, 0, kObjSelected, layout_scale(window), x, y);
}
