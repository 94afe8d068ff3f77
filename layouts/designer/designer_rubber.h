// The rubber-band selection drag of a layout window: a rubber box from the
// pointer (drag type 6) whose end gives every object it overlaps strictly
// the flags value/mask (select: 1, 1); Escape cancels it.  One rubber band
// runs at a time in the program.
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

namespace qb::layouts {

// Starts the drag in the window showing the record at the zoom; `pointer`
// is the pointer block (x, y in screen OS units first).
Err layout_rubber_start(WindowRecord* record, WindowHandle window, double zoom, const int32_t pointer[5],
                        uint32_t value, uint32_t mask);
bool layout_rubber_active();
// The drag's handler: User_Drag_Box ends it, Escape cancels it.
Err layout_rubber_event(WimpEvent* event, void* handle, int* claimed);
// Ends the drag with the final box in screen OS units (either corner first).
Err layout_rubber_end(const int32_t screen_box[4]);
// Stops the drag without selecting.
void layout_rubber_cancel();

}  // namespace qb::layouts
