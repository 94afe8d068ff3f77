// Moving the selected frames of a designed layout to a place in its tab
// order (the input order the caret follows).
//
// The place counts the unselected text frames of the whole tab order, the
// row layouts of portals at the portal's place in it included: at place N
// the selection comes after the first N of them, in front of the next one
// (place 0, or any place below it, puts it in front of the first); with no
// more than N of them it goes to the end.  The selected frames keep their
// relative order.
//
// Each window of the layout keeps its own tab order, and a frame stays in
// the window it is drawn in: when the place falls inside another window
// (a portal's row layout) than a selected frame's own, that frame goes in
// front of the first unselected frame of its own window that comes at or
// after the place in the whole order, else to the end of its window.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::layouts { struct WindowRecord; }
namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::recordviews {

// Moves the selected objects of the chain; nothing is marked or redrawn.
void tab_order_move_selected(WindowRecord* chain, int32_t place);

// "Position" in the Tab order menu: moves the selected frames of the
// window's current layout, marks the layout changed and remakes its
// captions (the tab numbers they show while "showtabs" is on).
Err dbview_renumber(DocumentWindow* window, int32_t place);

}  // namespace qb::recordviews
