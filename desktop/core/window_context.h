// Making a window's drawing context current outside its redraw passes.
//
// Code that changes a window at once (opening it and its panes, marks
// drawn while it moves) selects the window's context first: drawing that
// follows goes into the window's backing store, with the graphics origin
// at the top left of its visible area, as in a redraw pass but without a
// clip beyond the store.  Releasing the context ends that drawing (what
// was drawn is shown) and puts back the output that was current before,
// so selections nest.  A window that cannot be drawn now (closed, never
// shown, or no window at all) selects no output: drawing goes nowhere
// until the release, as on a desktop where its context is empty.
#pragma once

#include <cstddef>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

void wind_select_context(WindowHandle handle);
// Forgets the context selected last; returns `error`.  Without a selection
// it only returns `error`.
Err wind_release_context(Err error);

// How many selections are still to be released (tests).
size_t wind_context_depth();
