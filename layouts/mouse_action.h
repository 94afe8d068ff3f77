// Stand-in for the layouts subsystem's mouse-event actions until that
// subsystem exists: an action is a reference-counted script text that is
// kept, copied and released, never compiled or run.
#pragma once

#include <cstdint>

#include "host/error.h"
#include "host/flex.h"

struct MouseAction {
  int32_t refs = 1;
  FlexAnchor text;
};

// A new action with one reference and a copy of the source's text (none:
// empty).
Err action_new(MouseAction** action_out, const MouseAction* source);
// Drops one reference (at zero frees the action) and empties the variable;
// returns the pending error.
Err action_release(MouseAction** action, Err pending);
// Mode 0 clears the text, 1 sets it, 2 gets it (a pointer into the action,
// or ""), 3 appends to it.  An absent action is made for modes 1 and 3.
Err action_get_set(MouseAction** action, const char** text, int mode);
