// One pointer drag held by a window, for the parts whose windows follow the
// pointer themselves (a frame dragged in a database window or on a graph's
// page): the window, the object that owns it, and the procedure every event
// of the window goes to while the drag lasts.
//
// A part keeps one DragClaim in its own state and registers through it.
// Registering over a drag shows "ErDrag1" in the error box and the new drag
// replaces the old one (whose handler and null-event claim are given back);
// releasing without a drag shows "ErDrag2" and changes nothing; releasing
// from another window than the one registered shows "ErDrag3" and releases
// all the same.  None of these stops the program.
//
// While the drag lasts the claim's event routine is registered for every
// event of the window, null events are claimed and the window is the drag
// owner (so that the drag's end comes to it).  Each event calls the
// procedure with the scale and layout state the owning part gives for its
// owner at that moment (the owner may have gone: the part answers for
// that); an event with no procedure shows the claim's own "no procedure"
// message.  A window deleted while it holds the drag ends the drag without
// a word (its handler is taken off with it).
#pragma once

#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

// A drag's procedure: the scale the window shows its layout at (OS units a
// layout unit), the event, and the layout state of the window (null when it
// has none).
using DragProc = Err (*)(double scale, WimpEvent* event, int32_t* layout_state);

// How a part finds, at each event, the scale and layout state of the
// object that registered the drag.
using DragContext = void (*)(void* owner, double* scale, int32_t** layout_state);

struct DragClaim {
  // Set once by the owning part.
  DragContext context = nullptr;
  const char* no_proc_token = "ErDrag4";
  // The drag registered (proc null: none).
  WindowHandle handle = 0;
  void* owner = nullptr;
  DragProc proc = nullptr;
};

// Registers (proc given) or releases (proc null) the claim's drag for
// `handle`, owned by `owner`.
void drag_claim_set(DragClaim* claim, WindowHandle handle, void* owner, DragProc proc);
bool drag_claim_held(const DragClaim* claim);
// The claim's event routine (the handler registry's handle word is the
// claim): claims every event it passes to the procedure.
Err drag_claim_event(WimpEvent* event, void* claim, int* claimed);
