// Placing new objects in a layout: the feedback box that follows the
// pointer while a placing tool is chosen (its size by the placing mode,
// drawn dashed by inverting pixels, redrawn only when it moves), and frames
// placed in Draw units for charts (1 Draw unit = 25/16 millipoints,
// relative to the corner x0, y0 of the record's box).
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

struct RedrawBlock;

namespace qb::layouts {

// Placing flags of a record.
enum : uint32_t {
  kPlaceField = 0x10,       // a field frame; its field type in bits 24-27 (0: no field)
  kPlaceLabel = 0x20,
  kPlaceDragged = 0x40,     // layout data dragged in
  kPlacePortal = 0x20000000,
  kPlaceAny = 0x20000070,
  kWinDragLimits = 0x40000,  // lines of the feedback run to the drag limits
};
inline constexpr int32_t kNoBox = int32_t(0x80000000);

// The box of a sprite of the program's sprite area in millipoints:
// (-(w x 400) << xeig, 0, 0, (h x 400) << yeig).
Err layout_sprite_box(const char* name, int32_t out[4]);
// The feedback box of a placing mode, relative to the pointer.  Dragged
// data (0x40) asks `dragged_box` (null: the empty box).
Err layout_placing_feedback_box(WindowRecord* record, uint32_t flags, int32_t out[4],
                                const int32_t* dragged_box = nullptr);

// The feedback of the program: the box shown (x0 = kNoBox for none) and
// the one relative to the pointer.
struct PlacingFeedback {
  WindowRecord* record = nullptr;
  int32_t relative[4] = {kNoBox, 0, 0, 0};
  int32_t shown[4] = {kNoBox, 0, 0, 0};
};
PlacingFeedback& placing_feedback();

// Computes the record's feedback box (nothing shown yet).
Err layout_placing_feedback_start(WindowRecord* record, const int32_t* dragged_box = nullptr);
// Places the box at the pointer (layout units of the record; snapped) and
// redraws through the window's update loop when it moved.
Err layout_placing_feedback_move(WindowRecord* record, uint32_t window, int32_t x, int32_t y, double zoom);
// Removes the box shown.
Err layout_placing_feedback_end(uint32_t window, double zoom);
// Plots one feedback box (layout units) dashed, inverting, in the current
// rectangle.
Err layout_placing_feedback_plot(WindowRecord* record, const int32_t box[4], double zoom, const RedrawBlock& redraw);

// The file type of dragged layout data.
inline constexpr int32_t kLayoutDragType = 0x42F80;
// Whether a record takes a dropped layout: only data of the layout type,
// never in a window that takes no keys (0x400) or in data entry (4);
// "BadLay" when the layout may not be modified (0x10000000).
Err layout_drop_accept(const WindowRecord* record, int32_t type, bool* accepted);

// Drop feedback while layout data is dragged over a window: the boxes
// (screen OS units, four words each, appended to `out`) of the dragged
// box's outline at a layout box, or with `selection` the outline of every
// selected object moved by (dx, dy), only the edges of `edges` for a
// resize (1 x0, 2 y0, 4 x1, 8 y1), of the objects the resize reaches
// (layout_object_takes_resize).  The window shows them over its
// contents (desktop/core/drag_outlines.h).
Err layout_feedback_outlines(WindowRecord* record, const int32_t box[4], double zoom, uint32_t window,
                             std::vector<int32_t>* out, bool selection = false, int32_t dx = 0, int32_t dy = 0,
                             uint32_t edges = 15);

// --- Draw units --------------------------------------------------------------------------

void layout_box_to_draw_units(const WindowRecord* record, int32_t box[4]);
void layout_box_from_draw_units(const WindowRecord* record, int32_t box[4]);
// The box round one line of the style at the record's origin, in Draw units.
void layout_frame_box(int32_t out[4], const WindowRecord* record, const TextStyle* style);
// A height of this marks a label that grows upwards from its y0.
inline constexpr int32_t kGrowUp = 0x7fffffff;
// Adds a text frame holding `text` at a box in Draw units (drawn last);
// an empty text adds nothing.  The frame fits its text on an axis whose box
// is empty; a label marked kGrowUp keeps its bottom at y0.  `style_slot`
// is 0 to 4.
Err layout_add_text_frame(WindowRecord* record, int style_slot, const char* text, const int32_t box[4],
                          LayoutObject** made = nullptr);
// Adds a frame holding a Draw file at a box in Draw units grown by the
// style's margins, live, drawn first.
Err layout_add_picture_frame(WindowRecord* record, int style_slot, const uint8_t* data, long length,
                             const int32_t box[4], LayoutObject** made = nullptr);

}  // namespace qb::layouts
