// Layout coordinates: layouts are kept in millipoints (y up), windows work
// in OS units.  Every conversion goes through one scale (OS units per
// millipoint; 0.0025 at 100 per cent) and the record's view-state block
// (origin x, y in millipoints added before scaling; offset x, y in OS units
// subtracted after).  Window to layout truncates toward zero and saturates
// at +-2,000,000,000, so no conversion overflows.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "layouts/layer.h"

namespace qb::layouts {

struct WindowRecord;
struct LayoutObject;

inline constexpr double kLayoutScale100 = 0.0025;
inline constexpr int32_t kLayoutUnscaleLimit = 2000000000;

// The override while pushed, else the zoom of the windows that show the
// record's head (the last report wins), else 0.0025.
double layout_scale(WindowRecord* record);
// A fixed scale for drawing into a picture or onto a page; nests.
void layout_push_scale(double scale);
void layout_pop_scale();

// The record's view-state block, or a block of zeros for null.
int32_t* layout_view_state(WindowRecord* record);
int32_t* layout_view_state_of(LayoutObject* object);
// Stores the four words as the record's view-state block (null: ignored).
void layout_object_set_box(WindowRecord* record, const int32_t words[4]);

void layout_box_to_window(WindowRecord* record, const int32_t box[4], double scale, int32_t out[4]);
void layout_box_to_window_grown(WindowRecord* record, const int32_t box[4], double scale, int32_t out[4], int32_t n);
int32_t layout_unscale(int32_t window_coordinate, double scale);
// Visible area and scroll of an emulated window for the two conversions
// below: the screen point of work-area (0, 0) is (visible x0 - scroll x,
// visible y1 - scroll y).
struct LayoutWindowPlace {
  int32_t visible[4] = {};
  int32_t scroll_x = 0, scroll_y = 0;
};
// Reads the window's place from the desktop; an unknown handle fails.
Err layout_window_place(uint32_t window, LayoutWindowPlace* place);
Err layout_box_to_screen(WindowRecord* record, uint32_t window, double scale, const int32_t box[4], int32_t out[4]);
// The screen point in layout coordinates of the record (null: the
// layout's own origin).  The record is not changed: a report's section
// under a point is found where a box is placed (layout_place_box).
Err layout_window_to_layout(WindowRecord** record, uint32_t window, double scale, int32_t x, int32_t y,
                            int32_t* out_x, int32_t* out_y);
// Conversions on a known place (no desktop needed).
void layout_point_from_place(WindowRecord* record, const LayoutWindowPlace& place, double scale, int32_t x,
                             int32_t y, int32_t* out_x, int32_t* out_y);

}  // namespace qb::layouts
