/*
 * Opens a window and its panes in a set stacking order. The order is worked out from the panes
 * already open, then each pane is opened through its slot's opener, with the shared WindowOpen
 * block passing the place to each.
 */
#include "render/graphics/redraw_slots.h"

#include "desktop/core/window_context.h"

void redraw_slots_clear(RedrawSlot* slots, size_t n) {
  // Only the handles are zeroed; a slot with no pane is skipped when opening.
  for (size_t i = 0; i < n; ++i) slots[i].pane = slots[i].opened = 0;
}

void redraw_slot_set(RedrawSlot* slots, size_t index, WindowHandle pane, RedrawSlotOpener opener, void* data) {
  slots[index] = RedrawSlot{pane, 0, opener, data};
}

Err redraw_open_panes(WindowOpen* open, RedrawSlot* slots, size_t n, int a, int b, void* data) {
  const WindowHandle noted = open->behind;
  WindowHandle first = noted, behind_last = noted;
  for (size_t i = 0; i < n; ++i)
    if (slots[i].opened) {
      first = slots[i].opened;
      break;
    }
  for (size_t i = n; i-- > 0;)
    if (slots[i].opened) {
      WindowState state;
      QB_TRY(wimp_get_window_state(slots[i].opened, &state));
      // The last open pane shows what the whole stack stands in front of.
      behind_last = state.behind;
      break;
    }
  for (size_t i = 0; i < n; ++i) {
    if (!slots[i].pane) continue;
    // With slots 0 and 2 open, panes 0 and 1 go behind slot 2's, and pane 2 behind behind_last.
    WindowHandle behind = behind_last;
    for (size_t j = i + 1; j < n; ++j)
      if (slots[j].opened) {
        behind = slots[j].opened;
        break;
      }
    open->behind = behind;
    // A pane is part of the window it is opened with.
    QB_TRY(wimp_set_pane_parent(slots[i].pane, open->handle));
    if (slots[i].opener) QB_TRY(slots[i].opener(&slots[i], open, nullptr, a, b, data ? data : slots[i].data));
  }
  open->behind = first;
  return Err();
}

Err redraw_window_slots(WindowOpen* open, RedrawSlot* slots, size_t n, int a, int b, void* data) {
  wind_select_context(open->handle);
  Err e = wimp_open_window(open);
  if (!e) e = redraw_open_panes(open, slots, n, a, b, data);
  // The context selected above is released after an error too.
  return wind_release_context(e);
}
