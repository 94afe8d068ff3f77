#include "desktop/core/drag_claim.h"

#include "desktop/core/handlers.h"

namespace {

// Forgets the drag and gives back its null-event claim.
void end(DragClaim* c) {
  c->handle = 0;
  c->owner = nullptr;
  c->proc = nullptr;
  wind_release_null_events();
}

// Gives back what registering took: the handler on the window and the
// null-event claim.  The drag owner is left to the next drag.
void give_back(DragClaim* c) {
  const WindowHandle handle = c->handle;
  end(c);  // first, so that the handler's farewell finds no drag
  wind_deregister_event_handler(handle, drag_claim_event, c).ignore();
}

}  // namespace

void drag_claim_set(DragClaim* c, WindowHandle handle, void* owner, DragProc proc) {
  if (proc) {
    if (c->proc) {
      err_report(err_make(1, "ErDrag1")).ignore();
      // The old drag's handler and null claim would otherwise outlive it:
      // its window would keep passing events to the new procedure and the
      // program would never go idle again.
      give_back(c);
    }
    wind_register_event_handler(handle, nullptr, nullptr, drag_claim_event, c).ignore();
    c->handle = handle;
    c->owner = owner;
    c->proc = proc;
    wind_claim_null_events();
    wind_set_drag_owner(handle);
    return;
  }
  if (!c->proc) {
    err_report(err_make(1, "ErDrag2")).ignore();
    return;
  }
  if (c->handle != handle) err_report(err_make(1, "ErDrag3")).ignore();
  give_back(c);
}

bool drag_claim_held(const DragClaim* c) { return c->proc != nullptr; }

Err drag_claim_event(WimpEvent* event, void* handle, int* claimed) {
  auto* c = static_cast<DragClaim*>(handle);
  if (event->reason() == wimp::kRemoved) {
    // Taken off from outside (the window was deleted while its drag
    // lasted): the drag ends with it, quietly, and the null claim goes.
    if (c && c->proc) end(c);
    return Err();
  }
  if (!c || !c->proc) return err_report(err_make(1, c ? c->no_proc_token : "ErDrag4"));
  double scale = 0.0025;
  int32_t* state = nullptr;
  if (c->context) c->context(c->owner, &scale, &state);
  *claimed = 1;
  return c->proc(scale, event, state);
}
