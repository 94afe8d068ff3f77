// Committing what is typed into a frame to the record, and abandoning it.
//
// Each change of a frame's text by the field text editor reaches the
// frame's object (frame_store_value), which marks a value pending (object
// flag 0x80000).  The commit parses the frame's text by the bound field's
// value type into the record being edited: Integer, Real, Date and
// Interval values are shown again at once in the field's display format,
// other types keep the text as typed.  A parse error is returned with the
// text and the pending flag kept, so that the user can put it right; the
// record is not marked changed.  After a good parse the pending flag goes,
// the record is marked changed (Formula fields that read the field are
// worked out again) and every bound frame of the window shows the record
// again.
//
// Abandoning (Escape) with a value pending shows the record's value in the
// frame again and clears the flags; with nothing pending it drops the
// record's changes (a record that was not changed leaves editing).
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
namespace qb::layouts { struct LayoutObject; }

namespace qb::recordviews {

// Object flags of a pending value: typed and not yet committed, and typed
// while the frame's look-up list was open.
inline constexpr uint32_t kObjValuePending = 0x80000;
inline constexpr uint32_t kObjListPending = 0x4000000;
inline constexpr uint32_t kObjNeverEditable = 0x400000;

// Whether the object's field may be typed into now: not in a read-only
// window (head flag 0x10000000), bound, not a Formula field, not flagged
// never editable, on a view that may be changed.
bool frame_field_takes_input(const DocumentWindow* window, const LayoutObject* object);
// The frame's text changed: its value is pending (the record starts being
// edited when it was not).
Err frame_store_value(DocumentWindow* window, LayoutObject* object);
Err frame_commit(DocumentWindow* window, LayoutObject* object);
Err frame_abandon(DocumentWindow* window, LayoutObject* object);
// Clears both pending flags.
void frame_clear_pending(LayoutObject* object);

// Beeps, counted so that tests can see it.
void record_view_beep();
int record_view_beeps();

}  // namespace qb::recordviews
