#include "layouts/designer_calls.h"

#include "layouts/designer_select.h"
#include "layouts/layout_coords.h"

std::vector<std::string>& designer_calls() {
  static std::vector<std::string> calls;
  return calls;
}

static void note(const std::string& call) { designer_calls().push_back(call); }

void layout_select_frame(LayoutFrame* frame) {
  note(frame ? "select_frame" : "select_frame 0");
  if (LayoutObject* o = frame_owner(frame)) layout_select_frame(o->owner, o).ignore();
}
void ruler_marks_hide() { note("ruler_marks hide"); }
void ruler_marks_show(WindowRecord*) { note("ruler_marks show"); }
int layout_hit_handle(const LayoutObject* object, int32_t x, int32_t y) {
  if (!object || !object->owner) return object ? 15 : 0;
  LayoutObject* hit = nullptr;
  const uint32_t mask = layout_hit_handle(object->owner, layout_scale(object->owner), x, y, &hit);
  return hit == object ? int(mask) : 15;
}
Err layout_drag_start(LayoutObject*, int hit_code) {
  note("drag_start " + std::to_string(hit_code));
  return Err();
}
Err layout_rubber_band(WindowRecord*, bool extend) {
  note(extend ? "rubber_band extend" : "rubber_band");
  return Err();
}
Err layout_toggle_object(LayoutObject* object) {
  note("toggle_object");
  return object ? layout_toggle_object(object->owner, object) : Err();
}
Err layout_add_new_field(WindowRecord*, int32_t, int32_t) {
  note("add_new_field");
  return Err();
}
Err layout_place_box(WindowRecord*, int32_t, int32_t) {
  note("place_box");
  return Err();
}
void layout_snap_point(WindowRecord*, int32_t*, int32_t*) { note("snap_point"); }
