// The designer's operations that the window modes call, each recording its
// call ("select_frame 0", "rubber_band", ...) in designer_calls() (the
// rulers' pointer marks, dbwindows/ruler_marks.h, note theirs there too),
// each doing the real thing: selecting,
// toggling, starting a drag of the selection (layouts/designer_drag.h),
// the rubber band (layouts/designer_rubber.h), the handle hit test
// (layouts/designer_select.h: the edge mask of the object's handle under
// the point, 15 for none, 0 without an object), snapping a point to the
// unselected frames' edges and the grid (layouts/designer_move.h), and
// placing (the feedback box gives way).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/error.h"

struct LayoutObject;
struct LayoutFrame;
struct WindowRecord;

std::vector<std::string>& designer_calls();

// Selects the frame's object alone; with no frame, clears the selection of
// the record's layout (none given: nothing to clear).
void layout_select_frame(LayoutFrame* frame, WindowRecord* record = nullptr);
int layout_hit_handle(const LayoutObject* object, int32_t x, int32_t y);
Err layout_drag_start(LayoutObject* object, int hit_code);
Err layout_rubber_band(WindowRecord* window, bool extend);
Err layout_toggle_object(LayoutObject* object);
Err layout_place_box(WindowRecord* window, int32_t x, int32_t y);
void layout_snap_point(WindowRecord* window, int32_t* x, int32_t* y);
