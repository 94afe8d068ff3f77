/*
 * Converts boxes and points between layout millipoints, window work-area units and screen units.
 * Going out, a box has the record's origin added, is scaled and has the record's offset
 * subtracted; the screen step then adds the window's place. A point comes back through the same
 * steps in reverse. The caller passes the scale in; layout_scale supplies one from the windows'
 * zoom unless a pushed override is in force.
 */
#include "layouts/model/layout_coords.h"

#include <algorithm>
#include <cmath>

#include "desktop/core/window.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/layout_window_hooks.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {
struct ScaleOverride {
  double scale = kLayoutScale100;
  int depth = 0;
};
ScaleOverride& override_state() {
  static ScaleOverride o;
  return o;
}
int32_t* default_view_state() {
  static int32_t block[4];
  block[0] = block[1] = block[2] = block[3] = 0;  // callers may not keep changes
  return block;
}
// Takes 64 bits because a coordinate plus an origin can pass the 32-bit range. The limits are
// tested before the cast, since casting a double that does not fit is undefined.
int32_t trunc_scaled(int64_t v, double scale) {
  double d = std::trunc(double(v) * scale);
  if (d < INT32_MIN) return INT32_MIN;
  if (d > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(d);
}
}  // namespace

double layout_scale(WindowRecord* record) {
  if (override_state().depth > 0) return override_state().scale;
  double scale = kLayoutScale100;
  if (!record || !layout_window_hooks().enumerate) return scale;
  // The default travels as the context, so it stands when no window reports a zoom.
  layout_window_hooks().enumerate(
      layout_object_record(record),
      [](WindowRecord*, uint32_t, double zoom, void* context) { *static_cast<double*>(context) = zoom; }, &scale);
  return scale;
}

void layout_push_scale(double scale) {
  override_state().scale = scale;
  ++override_state().depth;
}

void layout_pop_scale() {
  if (override_state().depth > 0) --override_state().depth;
}

// Hands out the record's own four words, not a copy: a write through the pointer changes the view
// without counting a change.
int32_t* layout_view_state(WindowRecord* record) { return record ? record->origin : default_view_state(); }
int32_t* layout_view_state_of(LayoutObject* object) { return layout_view_state(object ? object->owner : nullptr); }

void layout_object_set_box(WindowRecord* record, const int32_t words[4]) {
  layout_note_change();
  if (!record) return;
  for (int i = 0; i < 4; ++i) record->origin[i] = words[i];
}

void layout_box_to_window(WindowRecord* record, const int32_t box[4], double scale, int32_t out[4]) {
  const int32_t* v = layout_view_state(record);
  // i & 1 picks x for words 0 and 2, y for 1 and 3. An x of 40000 with origin 0, scale 0.0025 and
  // offset 20 becomes 100, then 80.
  for (int i = 0; i < 4; ++i) {
    int64_t w = int64_t(trunc_scaled(int64_t(box[i]) + v[i & 1], scale)) - v[2 + (i & 1)];
    out[i] = static_cast<int32_t>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
  }
}

void layout_box_to_window_grown(WindowRecord* record, const int32_t box[4], double scale, int32_t out[4], int32_t n) {
  // Growing after the scaling keeps n in window units, the same at every zoom.
  layout_box_to_window(record, box, scale, out);
  out[0] -= n;
  out[1] -= n;
  out[2] += n;
  out[3] += n;
}

int32_t layout_unscale(int32_t w, double scale) {
  double v = double(w) / scale;
  // With a scale of 0, w of 0 gives NaN, which would slip past both comparisons below; other
  // values give an infinity and end at a limit.
  if (std::isnan(v)) return 0;
  if (v < -2e9) return -kLayoutUnscaleLimit;
  if (v > 2e9) return kLayoutUnscaleLimit;
  return static_cast<int32_t>(std::trunc(v));
}

Err layout_window_place(uint32_t window, LayoutWindowPlace* place) {
  WindowState state;
  QB_TRY(wimp_get_window_state(static_cast<WindowHandle>(window), &state));
  for (int i = 0; i < 4; ++i) place->visible[i] = state.visible[i];
  place->scroll_x = state.scroll_x;
  place->scroll_y = state.scroll_y;
  return Err();
}

Err layout_box_to_screen(WindowRecord* record, uint32_t window, double scale, const int32_t box[4], int32_t out[4]) {
  LayoutWindowPlace place;
  QB_TRY(layout_window_place(window, &place));
  layout_box_to_window(record, box, scale, out);
  // The work area hangs from the window's top edge, so y uses visible[3]. A left edge of 200
  // scrolled by 50 gives dx 150.
  const int32_t dx = add32(place.visible[0], -int64_t(place.scroll_x));
  const int32_t dy = add32(place.visible[3], -int64_t(place.scroll_y));
  out[0] = add32(out[0], dx);
  out[2] = add32(out[2], dx);
  out[1] = add32(out[1], dy);
  out[3] = add32(out[3], dy);
  return Err();
}

void layout_point_from_place(WindowRecord* record, const LayoutWindowPlace& place, double scale, int32_t x,
                             int32_t y, int32_t* out_x, int32_t* out_y) {
  // Undoes the screen step first: x 250 with left edge 200 and scroll 50 gives 100, which at scale
  // 0.0025 with a zero view state is 40000 millipoints.
  const int32_t wx = add32(x, -(int64_t(place.visible[0]) - place.scroll_x));
  const int32_t wy = add32(y, -(int64_t(place.visible[3]) - place.scroll_y));
  const int32_t* v = layout_view_state(record);
  *out_x = add32(layout_unscale(add32(v[2], wx), scale), -int64_t(v[0]));
  *out_y = add32(layout_unscale(add32(v[3], wy), scale), -int64_t(v[1]));
}

Err layout_window_to_layout(WindowRecord** record, uint32_t window, double scale, int32_t x, int32_t y,
                            int32_t* out_x, int32_t* out_y) {
  LayoutWindowPlace place;
  // On failure the outputs stay unwritten. The record argument itself must not be null, though the
  // pointer it leads to may be.
  QB_TRY(layout_window_place(window, &place));
  layout_point_from_place(*record, place, scale, x, y, out_x, out_y);
  return Err();
}

}  // namespace qb::layouts
