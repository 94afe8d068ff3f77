// Moving and resizing the selected objects of a layout: the geometry of a
// resize (edges swapped rather than negative sizes, text frames brought to
// whole lines), the section a moved box lands in and how it is kept inside
// it, snapping a point to other frames' edges and to the grid, and the move
// engine that stores the new boxes and redraws what changed.  Cursor keys
// move by the step table without snapping.
//
// Edge masks: 1 left (x0), 2 bottom (y0), 4 right (x1), 8 top (y1); 15 a
// move of the whole box.  Boxes are x0, y0, x1, y1 in millipoints, y up.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/layout_object_box.h"
#include "layouts/layer.h"

namespace qb::layouts {

// The cursor keys of the designer and their steps, in units of 800
// millipoints.  Only the twelve keys of the table have a step.
inline constexpr int32_t kKeyStepUnit = 800;
// The step of a key: false (and no step) for any other key.
bool layout_key_step(int key, int32_t* dx, int32_t* dy);

// Window flag bits read here.
enum : uint32_t {
  kWinSnapFrames = 0x800,       // on the head: points snap to other frames' edges
  kWinNoFit = 0x40000000,       // a resize to nothing does not set the fit flags
  kWinLocked = 0x10000000,      // the user may not modify the layout
  kWinPlaceFree = 0x20,         // a placed box is not kept inside its section
};

// Brings the height of a text or portal frame's box to a whole number of
// lines of the style (none: the default style) when only its bottom (mask
// AND 10 = 2) or only its top (8) is dragged; under half a line keeps the box.
void layout_snap_lines(uint32_t mask, const TextStyle* style, int32_t box[4]);
// The box of an object resized by dx, dy on the edges in mask: negative
// sizes are undone by moving the dragged edge over the other; text frames
// (kind 0) and portals (5) get whole lines.  Mask 15 moves the whole box.
void layout_resize_box(const LayoutObject* object, uint32_t mask, int32_t dx, int32_t dy, int32_t out[4]);

// Whether a resize by a handle of `handle` reaches the selected object:
// the object whose handle it is always; a caption selected with its field
// (or a field with its caption) only when it plays the same part as the
// handle's object, never as the handle's own partner, so that dragging a
// field's handle widens the selected fields and not the captions beside
// them, and a caption's handle resizes captions; every other selected
// object follows the handle.  No handle: every selected object.
bool layout_object_takes_resize(const LayoutObject* object, const LayoutObject* handle);

// The section of the chain under a point given in units of the chain's
// first record: the first whose vertical extent holds y, else the nearest
// one above the point, else the first.
WindowRecord* layout_window_at_point(WindowRecord* chain, int32_t x, int32_t y);
// Pushes a box (in the section's units) right and up into the section's
// box where it sticks out left or below, as far as its right and top edges
// stay inside; never pushes back.  An axis on which the section has no
// extent (a new, empty layout) pushes nothing.
void layout_keep_in_section(const WindowRecord* section, int32_t box[4]);

// Snaps a point (units of `record`) when the head is flagged 0x800: the
// nearest x and y edges of the objects whose (flags AND mask) = value,
// within 16 OS units at the zoom, a strictly nearer edge replacing an
// earlier one; then the grid (when locked); an edge found beats the grid
// on its axis.
void layout_snap_point(WindowRecord* record, uint32_t value, uint32_t mask, double zoom, int32_t* x, int32_t* y);
// Places a box of the given size at a pointer: x0 = x + offset x, y1 = y +
// offset y, that corner snapped; unless the record is flagged 0x20 the box
// is kept inside the section under its centre.  The box is in units of
// `record`; the section is written back when asked.
void layout_place_box(WindowRecord* record, double zoom, int32_t x, int32_t y, int32_t offset_x, int32_t offset_y,
                      int32_t width, int32_t height, int32_t out[4], WindowRecord** section = nullptr);

// The move a drag makes when the pointer moved by (px, py) layout units:
// its reference point snapped (layout_snap_point).  A whole-box move
// (mask 15) snaps the top edge and, by `align` 1 or 2, the centre or the
// right edge, else the left; a resize snaps the dragged edges and moves
// nothing on an axis it does not drag.  `box` is the dragged box.
void layout_drag_offset(WindowRecord* record, double zoom, uint32_t mask, const int32_t box[4], int32_t align,
                        int32_t px, int32_t py, int32_t* dx, int32_t* dy);

// What the move engine asks of the database windows above: copying an
// object into another record at a box (the copy selected and hidden), and
// removing one.  Without them objects never change records: a move stays
// in the object's own section.
struct LayoutMoveHooks {
  // `moving`: the copy stands for the object itself (which then goes), so
  // it shows the object's own field; a copy drag's copy gets a field of
  // its own.
  Err (*copy_object)(LayoutObject* object, WindowRecord* target, const int32_t box[4], bool moving,
                     LayoutObject** copy) = nullptr;
  Err (*remove_object)(LayoutObject* object) = nullptr;
  // An object still being placed (0x20000 or 0x100000) that lands: it
  // gets its field, or as a portal its sub-view (*portal).  On an error
  // the object is gone.  `record` is the window's record.
  Err (*finish_placed)(WindowRecord* record, LayoutObject* object, bool* portal) = nullptr;
  // After the move, the portal that got its sub-view ends the placing.
  Err (*portal_placed)(WindowRecord* record, LayoutObject* portal) = nullptr;
  // After copies of fields or portals were made: the captions the
  // designer shows in field frames are made again for the whole layout.
  Err (*make_captions)(WindowRecord* head) = nullptr;
};
void layout_set_move_hooks(const LayoutMoveHooks& hooks);
const LayoutMoveHooks& layout_move_hooks();

// An aborted drag: every object still being placed (its field still to be
// made, or a portal still without its sub-view) is removed.
Err layout_drag_abort(WindowRecord* record);

// The move engine: every selected object of the tree moved (mask 15) or
// resized by dx, dy (units of `record`); a resize reaches the selected
// objects that take it from the handle's object (layout_object_takes_resize).  A copy leaves the originals where
// they were, deselected, and adds selected copies.  An object still being
// placed gets its field (a portal its sub-view, after which the portal
// tool ends and the portal's settings open).  "BadLay" on a locked
// layout.  The old and new boxes are redrawn in the windows that show it.
Err layout_move_objects(WindowRecord* record, uint32_t window, uint32_t mask, bool copy, int32_t dx, int32_t dy,
                        const LayoutObject* handle = nullptr);

}  // namespace qb::layouts
