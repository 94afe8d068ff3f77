// Field focus and input rules: which layout object may take input now, how
// the input focus steps between the fields of a window record (Tab,
// Shift-Tab, Return, the arrow keys), which data a frame accepts, and which
// display kind a new value needs.
//
// Record mode: a record's head has mode bit 0x4 (entry) without 0x400
// (field marking) and 0x800000 (search and update windows).  Outside it
// every object has a partner, the entry field that takes its input.
//
// The record views answer what only they know (write access, the edit
// window, portals stepping to related records, the caret) through
// field_focus_calls(); left null, every field may be written, no edit
// window is open, a portal takes no step and no caret is placed.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "layouts/layer.h"

namespace qb::layouts {

struct LayoutFrame;
struct LayoutObject;
struct WindowRecord;

inline constexpr int32_t kFocusKeyReturn = 13, kFocusKeyTab = 394, kFocusKeyDown = 398, kFocusKeyUp = 399;
inline constexpr uint32_t kTypeReference = 0x42F86;

struct FieldFocusCalls {
  // In a search or update window (0x800000) whether the object takes input.
  bool (*search_enabled)(const LayoutObject* object) = nullptr;
  bool (*edit_window_open)() = nullptr;
  bool (*write_access)(const LayoutObject* object) = nullptr;
  // A portal's sub-view takes a focus step (true: it moved its focus).
  bool (*portal_step)(LayoutObject* portal, bool backwards, uint32_t window) = nullptr;
  // The partner entry field of an object that has none (a new frame).
  Err (*add_partner)(LayoutObject* object, LayoutObject** partner) = nullptr;
  // The caret at offset 0 of the frame, its whole text selected when asked.
  Err (*set_caret)(LayoutFrame* frame, bool select_all, uint32_t window) = nullptr;
};
FieldFocusCalls& field_focus_calls();

bool layout_record_mode(const WindowRecord* record);
// Whether the window the record belongs to is read-only (its head's flag
// 0x10000000): none of its fields takes input, typed or dropped.
bool layout_window_read_only(const WindowRecord* record);

// Whether the object's field can take input now (null: yes); in record
// mode a frame of a field the list shown lacks never can.
bool layout_field_is_enabled(const LayoutObject* object, bool check_edit);

// Moves the focus from the current frame (null: from the start) to the
// next (or previous) frame that takes typing: text frames, not portals,
// not Formula fields nor frames of fields the list shown lacks in record
// mode.  Return and Tab past the last field
// of a record in record mode report code 4 through the change hook (the
// window moves on) instead of wrapping.  *to is the new frame (null: none),
// *moved whether the focus moved or the window was asked to move on.
Err layout_field_move(WindowRecord* record, LayoutFrame* current, uint32_t window, int32_t key, bool backwards,
                      LayoutFrame** to, bool* moved);
inline Err layout_field_next(WindowRecord* r, LayoutFrame* f, uint32_t w, int32_t key, LayoutFrame** to, bool* moved) {
  return layout_field_move(r, f, w, key, false, to, moved);
}
inline Err layout_field_prev(WindowRecord* r, LayoutFrame* f, uint32_t w, int32_t key, LayoutFrame** to, bool* moved) {
  return layout_field_move(r, f, w, key, true, to, moved);
}

// The data types a frame accepts, in order of preference; led by the
// reference type only when `wanted` is kTypeReference.
std::vector<uint32_t> layout_accepted_types(const LayoutFrame* frame, const LayoutObject* object, uint32_t wanted);
// "text", "graphic", "boolean", "file", "invisible" for kinds 0 to 4.
const char* layout_display_type_name(uint32_t kind);
// Switches the frame to the display kind a value of the type (and length)
// needs, or fails with "ErDispType" naming the field and both kinds; an
// empty value of a Formula field keeps the frame's kind.  The record is
// then marked edited (change hook code 2).
Err layout_check_display_type(LayoutFrame* frame, LayoutObject* object, int32_t value_type, long length,
                              uint32_t window);
// Marks the record edited: once, through the change hook with code 2.
Err layout_record_mark_dirty(WindowRecord* record, uint32_t window);
// Whether data dropped on the object is kept as a reference to its file:
// for file types from 0x1000 up and 0xAE7, or with Ctrl held; never for
// Text, Boolean, Integer, Real, Date or Interval fields.
bool layout_drop_as_reference(const LayoutObject* object, int32_t file_type, bool ctrl);

}  // namespace qb::layouts
