// The layout designer's selection: which objects are selected (flag 0x1 of
// an object, not hidden), the decorations each object shows over the
// layout (outline, line guides, the cross of an empty picture, the
// selection box and its eight resize handles), the resize handle under the
// pointer, the rubber-band selection and the front/back order.
//
// The selection of a layout lives in the objects' flags across every
// record of its chain (the sections and the chains shown in portals).
// Outlines, line guides and the cross of an empty picture are drawn by
// inverting pixels: a change of those alone redraws only the exclusive-or
// of the old and new decoration masks, without repainting any frame.  The
// selection box and its handles are painted over the layout (inverted, two
// selected frames whose marks touch would rub each other out), so a change
// of the selection repaints the layout where those marks were and are.
//
// `window` arguments name one window handle, or 0xFFFFFFFF for every
// window that shows the layout.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

struct RedrawBlock;

namespace qb::layouts {

// Object flag bits of the designer.
enum : uint32_t {
  kObjOutlined = 0x4,       // shows its outline in windows that show outlines (window flag 1)
  kObjResizable = 0x8,      // has the eight resize handles
  kObjUnplaced = 0x20000,   // being placed: its field is made when the placing ends
  kObjMovedOut = 0x40000,   // moved into another window; removed at the end of a move
  kObjPortalPending = 0x100000,
  kObjSavedSelection = 0x2000000,
};

// Window flag bits read here.
enum : uint32_t {
  kWinShowOutlines = 0x1,
  kWinLiveOnly = 0x400,     // only live-value objects can be selected; no keys
  kWinEntryMask = 0x800004, // (flags & this) == 4: a data-entry window
};

// Decoration bits.
enum : uint32_t {
  kDecoOutline = 0x1,
  kDecoGuides = 0x2,
  kDecoSelection = 0x4,
  kDecoHandles = 0x8,
  kDecoCross = 0x10,
  kDecoNone = 0x10000,
  kDecoInverted = kDecoOutline | kDecoGuides | kDecoCross,  // drawn by inverting pixels
  kDecoMarks = kDecoSelection | kDecoHandles,               // painted over the layout
};

// The desktop colour of the selection box and the handles (dark blue).
inline constexpr int kMarkColour = 8;

// The designer's settings that the program's choices set.
struct DesignerSettings {
  bool show_frame_outlines = true;  // the "showframeoutlines" choice
};
DesignerSettings& designer_settings();

// The decorations of an object in a window with the given flags.
uint32_t layout_object_decorations(uint32_t window_flags, const LayoutObject* object);

// flags := (flags AND NOT mask) XOR value.  In a window flagged 0x400 an
// object without the live flag never becomes selected.  The decorations
// that changed are redrawn in the windows that show the layout.
Err layout_object_set_flags(LayoutObject* object, uint32_t value, uint32_t mask, uint32_t window = 0xFFFFFFFFu);
// The same for the object's partner and the partners of the objects of the
// chain its portal shows.
Err layout_partners_set_flags(LayoutObject* object, uint32_t value, uint32_t mask, uint32_t window = 0xFFFFFFFFu);
// Selects the object alone (with its partner) unless it is selected
// already, and signals the change; a null object clears the selection.
Err layout_select_frame(WindowRecord* record, LayoutObject* object, uint32_t window = 0xFFFFFFFFu);
// Toggles one object (and its partners) and signals the change.
Err layout_toggle_object(WindowRecord* record, LayoutObject* object, uint32_t window = 0xFFFFFFFFu);
// Every object of the chain whose (flags AND mask) differs from value gets
// it (select all: 1, 1; clear: 0, 1).
Err layout_set_selection(WindowRecord* record, uint32_t value, uint32_t mask, uint32_t window = 0xFFFFFFFFu);
Err layout_clear_selection(WindowRecord* record);
// Saves flag 1 into 0x2000000 / restores it from there.
void layout_save_selection(WindowRecord* record);
Err layout_reselect_saved(WindowRecord* record, uint32_t window = 0xFFFFFFFFu);

// The first record of the whole tree the record belongs to.
WindowRecord* layout_tree_top(WindowRecord* record);
// Counts the selected objects of the tree; with `flags_out`, the OR of their flags.
int layout_count_selected(WindowRecord* record, uint32_t* flags_out = nullptr);
// The same count walking the input order.
int layout_count_selected_b(WindowRecord* record);
// Gives every selected object the bits of `mask` that not all of them share
// yet (when some lack a bit, all get it; when all have it, nothing
// changes), then marks the layout changed.
Err layout_selection_set_bits(WindowRecord* record, uint32_t mask, uint32_t window = 0xFFFFFFFFu);
// The portal of the first selected object (drawing order) that shows one,
// or null; the record of its child chain, or null; and the first object
// (input order) whose frame shows a given portal, or null.
SubView* layout_first_selected_subview(WindowRecord* record);
WindowRecord* layout_selected_record(WindowRecord* record);
LayoutObject* layout_object_of_subview(WindowRecord* record, const SubView* subview);
// The text of the information line: "Sel", the one object's description,
// "SelBk" (with `background`) or "SelNone".
std::string layout_selection_info(WindowRecord* record, bool full, bool field_names, bool background);

// Resize handles: the edge masks in drawing and hit-test order (1 left,
// 2 bottom, 4 right, 8 top; 15 the whole box).
inline constexpr uint32_t kHandleMasks[8] = {3, 2, 6, 1, 4, 9, 8, 12};
inline constexpr uint32_t kEdgeWhole = 15;
// The 16 x 16 handle square for an edge mask, from the object's box and the
// visible box of the window (screen OS units).
void layout_handle_box(const int32_t object_box[4], const int32_t visible[4], uint32_t mask, int32_t out[4]);
// The handle under a point given in layout units of `record`: the edge mask
// (15 for none) and the object; the last hit of the table wins.  `visible`
// is the window's visible box in the same OS units as box x zoom (null: no
// limit).
uint32_t layout_hit_handle(WindowRecord* record, double zoom, int32_t x, int32_t y, LayoutObject** object_out,
                           const int32_t* visible = nullptr);
// The same for a point of a window showing the record: handles are kept in
// the window's sight right of its tool column, where they are drawn.
uint32_t layout_hit_handle_in(WindowRecord* record, WindowHandle window, double zoom, int32_t x, int32_t y,
                              LayoutObject** object_out);

// Ends a rubber band: the box (layout units of `record`, either corner
// first) is normalised; every object of the tree whose extent, in the
// record's units, overlaps it strictly gets flags value/mask.  An error does
// not stop the others; the last one is returned after the change is
// signalled.
Err layout_rubber_select(WindowRecord* record, const int32_t box[4], uint32_t value, uint32_t mask,
                         uint32_t window = 0xFFFFFFFFu);

// Puts the selected objects of every record together at the end (front) or
// start (back) of the drawing order, keeping their order; redraws them.
Err layout_order_selection(WindowRecord* record, bool to_front, uint32_t window = 0xFFFFFFFFu);

// Where a record lies in its tree: the offset added to its objects' boxes
// to give units of the tree's top record (the view-state origin words).
void layout_record_offset(WindowRecord* record, int32_t* dx, int32_t* dy);

// --- Drawing ------------------------------------------------------------------------------

// Draws the decorations in `mask` of one object in the current rectangle of
// a redraw or update pass: the inverted ones by inverting pixels (drawn
// twice, they are gone), the selection box and handles by painting them
// (drawn twice, they look the same).  The handles stay inside the visible
// box of the pass (redraw.box, screen OS units).
Err layout_draw_decorations(WindowRecord* record, LayoutObject* object, uint32_t mask, double zoom,
                            const RedrawBlock& redraw);
// Redraws the decorations in `mask` of one object in every window that
// shows its layout (or only `window`): inverted ones are inverted again;
// with a selection mark in the mask the layout is repainted where the
// object's marks lie.
Err layout_object_redraw_decorations(LayoutObject* object, uint32_t mask, uint32_t window = 0xFFFFFFFFu);
// Paints the decorations of every object of the chain after the frames of
// a redraw: first the inverted ones (with `from` only those of that object
// and the ones above it, the others being still in place), then the
// selection marks of every object, on top of everything.
Err layout_paint_decorations(WindowRecord* chain, double zoom, const RedrawBlock& redraw,
                             const LayoutObject* from = nullptr);
// A box outline from (x, y) to (x + width + 1, y + height + 1), screen OS
// units: corners below -100 are raised to -100 (the size shrinking with
// them), sizes are limited to 32000, a negative size draws nothing.
void layout_rect_outline(int32_t x, int32_t y, int32_t width, int32_t height);
// The box that layout_rect_outline draws, or false when it draws nothing.
bool layout_rect_outline_box(int32_t x, int32_t y, int32_t width, int32_t height, int32_t out[4]);

}  // namespace qb::layouts
