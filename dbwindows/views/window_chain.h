// Window chains: building a layout's chain of window records (empty, or as a
// copy of another chain), adding objects with chosen flag bits, removing one
// object or a whole selection, deleting chains and redrawing an object's
// area in every window that shows it.
//
// Copies keep their links among themselves: each copy's input-order and
// partner links are re-pointed at the copies of their targets through a
// side table from model to copy, recursing into the child chains of
// portals; a link to an object outside the copied set is kept as it stood
// (a chain copy copies every object, so none is left outside).
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "layouts/model/layout_object.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

// Style slots of a record: 0 labels, 1 frames without a field, 2 field
// frames, 3 captions, 4 portals.
inline constexpr int kStyleSlots = 5;

// Installs the database windows' hooks into the layers below (the layouts'
// chain deleter, window enumerator and change hook; the catalogue's chain
// services); once at start-up.
void dbwin_install_hooks();

// A new chain: with no model one record with the defaults (and the box), with
// a model a copy of every record of it with its objects.  The five styles of
// each record come from `model_styles` when given, else from the model
// record, else the defaults.  On an error nothing is left.
Err dbwin_chain_new(WindowRecord** out, const WindowRecord* model, const TextStyle* model_styles,
                    const int32_t* box);
// A new record appended to the chain (defaults, the chain's box words).
Err dbwin_chain_append_record(WindowRecord* chain, WindowRecord** out);
// Sets the five styles from the models, or the defaults.
Err dbwin_set_styles(WindowRecord* record, const TextStyle* models);
// Slot i of the record (0 to 4), else null.
TextStyle* dbwin_style_slot(WindowRecord* record, int i);

// A portal object without its sub-view (placed by the portal tool, by a
// drag, or pasted without one) gets it: one row the frame's height, one
// column, no relation, no alternate colour, and an empty row layout a row
// high and the frame wide whose flags are its record's with 0x1000.  The
// frame takes the portal's display kind and the object loses its "still
// to get its sub-view" flag (0x100000).  An object that has a sub-view, or
// no frame, is left alone.  On an error the frame keeps no sub-view.
Err dbwin_give_portal_subview(LayoutObject* object);

// A new object owned by the record, in no list: with a model a copy of it
// (flags less 0x1, its box or the given one, style number, field, name,
// action, a copy of the frame and of its portal's chain); without one an
// empty frame from style slot `slot` of the chain head.
Err dbwin_object_create(LayoutObject** out, WindowRecord* owner, int slot, const LayoutObject* model,
                        const int32_t* box);

// Adds an object: flags = (flags & ~mask) ^ bits, appended to the drawing
// order and (unless a plain label) the input order; marks the layout
// changed.  With a window handle the object's area is redrawn.
Err dbwin_add_object(WindowRecord* record, int slot, const LayoutObject* model, const int32_t* box,
                     uint32_t window, LayoutObject** out, uint32_t bits, uint32_t mask);
inline Err dbwin_add_visible(WindowRecord* r, int slot, const LayoutObject* m, const int32_t* box, uint32_t w,
                             LayoutObject** out) {
  return dbwin_add_object(r, slot, m, box, w, out, 0, 0x10000);
}
inline Err dbwin_add_selected_hidden_8(WindowRecord* r, int slot, const LayoutObject* m, const int32_t* box,
                                       uint32_t w, LayoutObject** out) {
  return dbwin_add_object(r, slot, m, box, w, out, 0x10009, 0x10009);
}
inline Err dbwin_add_selected_hidden(WindowRecord* r, int slot, const LayoutObject* m, const int32_t* box,
                                     uint32_t w, LayoutObject** out) {
  return dbwin_add_object(r, slot, m, box, w, out, 0x10001, 0x10001);
}
// An object moved by the designer into another record of its layout: as
// dbwin_add_selected_hidden, but the copy shows the model's own field (a
// move keeps what the frame shows; a copy gets a field of its own).
Err dbwin_add_moved(WindowRecord* record, int slot, const LayoutObject* model, const int32_t* box,
                    LayoutObject** out);
// An object placed by the designer: style slot and flags by the record's
// placing mode (field type in bits 24-27, portal 0x20000000, 0x2000).
Err dbwin_add_placed(WindowRecord* record, const int32_t* box, uint32_t window, LayoutObject** out);

// Unlinks the object from its record's lists, clears partner links to it in
// the whole tree and frees it; marks the layout changed first.
Err dbwin_remove_child(LayoutObject* object);
// Removes every selected object of the chain (portal objects with their
// child chains); with `forget_fields` the fields of removed field objects
// are removed from the layout's table too.
Err dbwin_remove_selection(WindowRecord* chain, bool forget_fields);
// Deletes the chain, its objects and the chains of their portals; clears
// every global that points at a record of it.  Returns the first error,
// starting with `pending`.
Err dbwin_delete_chain(WindowRecord* chain, Err pending);

// Clears object flag 0x20 on every object of the record's tree.
void dbwin_clear_object_marks(WindowRecord* record);
// Redraws the box (layout coordinates; null: everything) in every window
// that shows the record, 22 OS units wider on each side.
void dbwin_redraw_object_area(WindowRecord* record, const int32_t* box);
// The display class of a field for an object: 6 with object flag 0x100, else
// by value type (Boolean and type 11: 2, Graphic: 1, File: 3, others 0).
uint32_t field_type_display_class(const LayoutObject* object);

// The frame the selection belongs to: the frame under edit, else the
// selected frame, else the only selected object's frame in the chain of the
// selection owner (none when two or more are selected).  Returns whether
// that frame's object takes input now (a live field that is not flagged
// 0x40); false without a frame.
bool dbwin_selection_owner(LayoutFrame** frame_out);

}  // namespace qb::dbwindows
