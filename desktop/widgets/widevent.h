// Icon events for widgets.
//
// A widget (a slider, an up/down number, a colour patch...) is drawn into
// one icon of an ordinary window and wants the events of that icon only.
// Each window with such icons gets one record here, with a table of
// handlers indexed by icon handle, and one dispatcher in the handler
// registry (desktop/core/handlers.h) that routes the window's events:
//     clicks            to the icon clicked
//     keys              to the icon that has the caret
//     redraws           to every icon, for every rectangle of the pass,
//                       whose redraw block (desktop/core/redraw.h) the
//                       event's data then holds; the icon is plotted just
//                       before its handler draws over it.  A window with
//                       the auto-redraw flag gets no redraw events: the
//                       manager's own pass calls the icons the same way.
//     null events and   to the icon that has the focus
//     drag ends
//     anything else     to each icon in turn until one claims it
// When the window's handlers are removed, each icon handler hears of it
// (reason -2, data word 0 the window) before the record goes.
#pragma once

#include <cstdint>

#include "desktop/core/handlers.h"
#include "desktop/core/task.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

struct WindowOpen;

// An icon's handler: as a registry handler.
using IconHandler = Err (*)(WimpEvent* event, void* handle, int* claimed);
// How a window's dispatcher is registered (by default the registry's own
// wind_register_event_handler).
using WindowRegistrar = Err (*)(WindowHandle window, const int32_t* reasons, const int32_t* actions,
                                WindHandler handler, void* handle);
// Told of every focus change.
using FocusHook = void (*)(WindowHandle window, int32_t icon, int on);

// Sets each one that is not null.
Err widevent_init(WindowRegistrar registrar, FocusHook focus);
bool widevent_init_installed();  // something is installed (the start-up check)
// The icon's handler: the window gets its record (and its dispatcher) at
// its first icon; the table grows to the icon + 16 when the icon lies
// beyond it.  An icon below 0 is refused.  Out of memory: the allocator's
// error, and the table keeps its length.
Err widevent_register(WindowHandle window, int32_t icon, IconHandler handler, void* handle);
// on: the icon gets the focus; off: no window has it.  The focus hook is
// told either way.
void widevent_set_focus(WindowHandle window, int32_t icon, int on);
// What stands in for the handlers of a window whose record is going.
Err widevent_dummy_handler(WimpEvent* event, void* handle, int* claimed);

// Opens a pane over its parent's whole height, at the parent's left edge,
// keeping its own width, just behind what the parent opens behind; nothing
// when a previous parent block is given whose left edge is not right of
// the new one.
Err pane_open_at_parent(PaneDescriptor* pane, const WindowOpen* parent, const WindowOpen* previous);

// The length of the window's table, -1 when it has no record (tests).
int32_t widevent_table_length(WindowHandle window);
