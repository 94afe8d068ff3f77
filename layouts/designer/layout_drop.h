// Taking layout data dropped on a window from another window.  The drop's
// offer (a DataSave, or the DataLoad of a file) is answered and the data
// fetched through the data transfer protocol (desktop/core/transfer.h);
// once all of it is in, the dragged box lands where the drop feedback
// showed it: centred on the drop point, its corner snapped, kept inside the
// section under its centre (layout_place_box).  The database windows' data
// reader then places the objects there, moved by the offset between the
// landed box and the dragged one.  The sender takes a moved selection away
// only once this side has it all, so a drop that fails here leaves the
// source as it was.
//
// One drop comes in at a time, as one transfer in runs at a time: a new
// drop ends the one before without placing it.  A record that goes while
// its drop is still coming in is forgotten, and the data then lands
// nowhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "layouts/layer.h"

namespace qb::layouts {

struct WindowRecord;

// What the layouts ask of the database windows above to place the data.
struct LayoutDropCalls {
  // The dragged box: the box of the data's first window block; false
  // when the data has none.
  bool (*data_box)(const uint8_t* data, size_t length, int32_t box[4]) = nullptr;
  // Places the data into the record, every box moved by (dx, dy), as the
  // user's drop (fields re-bound by name only with Ctrl held).
  Err (*place)(WindowRecord* target, int32_t dx, int32_t dy, const uint8_t* data, size_t length) = nullptr;
};
void layout_set_drop_calls(const LayoutDropCalls& calls);
const LayoutDropCalls& layout_drop_calls();

// A DataSave or DataLoad of layout data (0x42F80) that reached the window
// showing `record`, claimed by the window: refused as layout_drop_accept
// refuses ("BadLay" for a locked layout, nothing in a window that takes no
// drops); otherwise the drop point is remembered (window and layout
// units) and the transfer answered.
Err layout_drop_take(WindowRecord* record, uint32_t window, double zoom, const WimpEvent* message);

// Whether a drop is coming in.
bool layout_drop_pending();
// Forgets a record that goes (its drop lands nowhere).
void layout_drop_forget(const WindowRecord* record);

}  // namespace qb::layouts
