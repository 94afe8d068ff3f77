// Windows opened together with their panes.
//
// A window's owner keeps a table of slots, one per pane (rulers, tool
// boxes, page strips); redraw_window_slots opens the window and then each
// pane through the slot's opener, stacking them so that every pane stands
// in front of the next one and the last in front of whatever stood behind
// the panes already open.  Each pane is part of the window it is opened
// with (desktop/core/window.h, wimp_set_pane_parent).
#pragma once

#include <cstddef>

#include "desktop/core/render_hooks.h"  // RedrawSlot, which the desktop's widgets hold too
#include "desktop/core/window.h"
#include "host/base/error.h"

void redraw_slots_clear(RedrawSlot* slots, size_t n);
void redraw_slot_set(RedrawSlot* slots, size_t index, WindowHandle pane, RedrawSlotOpener opener, void* data);
// Opens the window with `open`, then its panes; `data`, when given, goes to
// every opener instead of the slot's own.  Afterwards `open->behind` is the
// first opened pane, so that the main window can stand behind its panes.
// The first error is returned.
Err redraw_window_slots(WindowOpen* open, RedrawSlot* slots, size_t n, int a, int b, void* data);
// The pane opening alone.
Err redraw_open_panes(WindowOpen* open, RedrawSlot* slots, size_t n, int a, int b, void* data);
