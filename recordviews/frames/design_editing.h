// The frame editor in layout design.  The designer owns clicks in a design
// window; in the text-editing tool (the Label tool) it hands the frame
// editor the clicks on labels, so that they are retyped in place, and a
// Select click on empty space makes a new label there with the caret at
// its start.  Leaving text editing takes the caret out of the label, and
// a label left empty goes.  The caret and the designer's selection are
// never held together: the editor takes the caret only from a designer
// with nothing selected, and the designer takes the input focus back (the
// caret hidden in its window) when it selects.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::layouts { struct WindowRecord; }

namespace qb::recordviews {

// Installs the designer's calls into the frame editor (the pointer rules'
// texted_event and new_text_label, the window modes' texted_set_caret).
void record_views_install_design_editing();

// The input focus to a database window: nothing when the caret is already
// there; else the caret leaves any frame of another window (its edit
// committed) and stands hidden in this window, which then takes the keys.
Err record_views_set_input_focus(int32_t window_handle);

// A new, empty label at (x, y) (layout units of `window`, snapped to the
// grid) in the section under the point, with the caret in it.
Err design_new_label(WindowRecord* window, int32_t x, int32_t y);

}  // namespace qb::recordviews
