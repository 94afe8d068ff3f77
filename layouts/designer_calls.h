// Stand-in for the layout designer's operations that the window modes call (rulers, drags, placing), until they are built.
//
// Each operation records its call ("select_frame 0", "ruler_marks hide",
// ...) in designer_calls().  Selecting, toggling, starting a drag of the
// selection (layouts/designer_drag.h), the rubber band
// (layouts/designer_rubber.h) and the handle hit test already do
// the real thing (layouts/designer_select.h): the hit test
// answers the edge mask of the object's handle under the point, 15 for
// none, and 0 without an object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/error.h"

struct LayoutObject;
struct LayoutFrame;
struct WindowRecord;

std::vector<std::string>& designer_calls();

void layout_select_frame(LayoutFrame* frame);
void ruler_marks_hide();
void ruler_marks_show(WindowRecord* window);
int layout_hit_handle(const LayoutObject* object, int32_t x, int32_t y);
Err layout_drag_start(LayoutObject* object, int hit_code);
Err layout_rubber_band(WindowRecord* window, bool extend);
Err layout_toggle_object(LayoutObject* object);
Err layout_place_box(WindowRecord* window, int32_t x, int32_t y);
void layout_snap_point(WindowRecord* window, int32_t* x, int32_t* y);
