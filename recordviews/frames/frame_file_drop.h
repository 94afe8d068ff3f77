// Files and data dropped onto a frame of a record window.
//
// A DataSave or DataLoad (other than layout data) whose point lies on a
// frame bound to a field goes into that frame, not into the table: the
// window's other drop service imports only what lands elsewhere.
//   - A field that cannot take input now (a read-only window, a Formula
//     field, a file that may not be changed) beeps, and the offer is not
//     taken: nothing is fetched.
//   - Otherwise what is typed into the frame is committed first, then the
//     data is fetched through the data transfer protocol.  A file is kept
//     as a reference to its path (an indirect value) when its type is
//     0x1000 or above (folders, applications, pseudo-types) or 0xAE7, or
//     when Ctrl is held; never for a Text, Boolean, Integer, Real, Date or
//     Interval field, which takes the file's bytes.  Only a file that stays
//     where it is can be referred to: data another program hands over
//     through the scrap file is always taken as bytes, as that file goes.
//   - A picture, Boolean or file-icon frame takes the data as its new
//     value (the value must suit the frame's display kind, else
//     "ErDispType" and nothing changes) and stores it into the field of the
//     record being edited at once; the record is then stored as any edit
//     is, by a move or Store.  A text frame inserts the bytes at its caret
//     (the caret goes there first), over the selection when the data was
//     offered afresh, and the value is pending as typing is.
//
// One drop comes in at a time, as one transfer in runs at a time; a
// window or frame that goes meanwhile is forgotten and the data lands
// nowhere.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
namespace qb::layouts { struct LayoutObject; }
struct WimpEvent;

namespace qb::recordviews {

// A drop message at the window: *claimed is set when it was aimed at a
// frame bound to a field (taken, or refused with a beep).
Err record_view_frame_drop(DocumentWindow* window, WimpEvent* event, int* claimed);

// Stores arrived data into the object's frame: `type` the data's type
// (kValueIndirect for a reference, whose file is of `shown_type`; else
// `shown_type` equals `type`), `over_selection` whether a text frame's
// selection is replaced.
Err frame_drop_store(DocumentWindow* window, LayoutObject* object, int32_t type, int32_t shown_type,
                     const char* data, long length, bool over_selection);

}  // namespace qb::recordviews
