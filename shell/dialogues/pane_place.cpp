#include "shell/dialogues/pane_place.h"

#include "desktop/core/shell_services.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "platform/window_system.h"
#include "shell/layer.h"

namespace qb::shell {

Err pane_place_at_box(RedrawSlot* slot, WindowOpen* parent, void* previous, int, int, void* data) {
  if (previous || !slot->pane || !data) return Err();
  const auto* box = static_cast<const int32_t*>(data);
  const int32_t ox = parent->visible[0] - parent->scroll_x, oy = parent->visible[3] - parent->scroll_y;
  WindowState s;
  QB_TRY(wimp_get_window_state(slot->pane, &s));
  // A window's scroll bars lie outside its visible area: the pane's are
  // kept inside the box, so that the parent's edge never cuts them (a
  // box near the edge of a template scaled to the dialogue font).
  const int32_t bar = 2 * window_system_scrollbar_width();  // two units a pixel
  const int32_t right = box[2] - ((s.flags & wimp::kWindowVScroll) ? bar : 0);
  const int32_t bottom = box[1] + ((s.flags & wimp::kWindowHScroll) ? bar : 0);
  WindowOpen open{slot->pane, {box[0] + ox, bottom + oy, right + ox, box[3] + oy}, s.scroll_x, s.scroll_y,
                  parent->behind};
  // Nested, so that the pane moves and restacks with its parent.
  QB_TRY(wimp_open_window_nested(&open, parent->handle));
  slot->opened = slot->pane;
  return Err();
}

void shell_install_pane_placement() {
  ShellServices s = shell_services();
  s.pane_place_at_box = pane_place_at_box;
  set_shell_services(s);
}

}  // namespace qb::shell
