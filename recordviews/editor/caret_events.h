// The field text editor when its window loses or gains the caret: losing
// it for good (the caret is in another window now) commits the field typed
// into, and a failed commit puts the caret back into the frame and returns
// the error; gaining it back puts the caret where the editor had it when
// nothing is selected.  Events of other windows do nothing.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::recordviews {

Err texted_caret_event(DocumentWindow* window, bool gained);
// The same for a window handle (the layout windows' handler).
Err texted_caret_event_for(uint32_t window, bool gained);

}  // namespace qb::recordviews
