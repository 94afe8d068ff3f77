/*
 * Holds one dragged text in a file-wide slot from drag to drop, where a transfer is offered whose
 * callback reads that slot.
 */
#include "dbwindows/entity_save.h"

#include "desktop/core/transfer.h"

namespace {

struct Dragged {
  WindowHandle source = 0;
  std::string text;
};
Dragged g_dragged;

Err write_text(const char*, void* caller, int, XferWrite write, void* word) {
  const auto* d = static_cast<const Dragged*>(caller);
  return write(d->text.data(), static_cast<uint32_t>(d->text.size()), word);
}

}  // namespace

void entity_set_dragged_text(WindowHandle source, const std::string& text) {
  g_dragged.source = source;
  g_dragged.text = text;
}

Err entity_savetext(uint32_t drag_flags, int32_t data_type, int32_t, WindowHandle window, int32_t icon, int32_t x,
                    int32_t y, int32_t claimant_ref) {
  // Recorded first, so a failed transfer is listed too.
  entity_save_calls().push_back({drag_flags, data_type, window, icon, x, y, claimant_ref});
  SaveDescription save;
  save.estimated_size = static_cast<int32_t>(g_dragged.text.size());
  save.memory_saver = write_text;
  // The slot itself, not a copy: a later set changes what the callback writes.
  save.caller = &g_dragged;
  save.window = window;
  save.icon = icon;
  save.x = x;
  save.y = y;
  save.your_ref = claimant_ref;
  return xfer_send(g_dragged.source, "Selection", data_type, save);
}

std::vector<EntitySaveCall>& entity_save_calls() {
  // Lives until exit; callers can clear it through the reference.
  static std::vector<EntitySaveCall> calls;
  return calls;
}
