/*
 * Passes mouse action and grid calls on to one shared set of hooks, with a fallback for each hook
 * that is not installed. Installing copies the whole set over the previous one.
 */
#include "catalogue/layouts/layout_hooks.h"

namespace {

CatalogueLayoutHooks& hooks() {
  static CatalogueLayoutHooks h;
  return h;
}

}  // namespace

void catalogue_set_layout_hooks(const CatalogueLayoutHooks& h) { hooks() = h; }
const CatalogueLayoutHooks& catalogue_layout_hooks() { return hooks(); }

Err cat_action_new(MouseAction** action_out, const MouseAction* source) {
  if (hooks().action_new) return hooks().action_new(action_out, source);
  *action_out = nullptr;
  return Err();
}

Err cat_action_release(MouseAction** action, Err pending) {
  if (hooks().action_release) return hooks().action_release(action, std::move(pending));
  *action = nullptr;
  return pending;
}

Err cat_action_get_set(MouseAction** action, const char** text, int mode) {
  if (hooks().action_get_set) return hooks().action_get_set(action, text, mode);
  // Without a hook, mode 2 reads an empty text, and mode 0 or an empty text in modes 1 and 3
  // succeeds; other requests fail.
  if (mode == 2) {
    *text = "";
    return Err();
  }
  if (mode == 0 || ((mode == 1 || mode == 3) && (!*text || !**text))) return Err();
  return err_make(1, "NoLayouts");
}

void cat_grid_defaults(int32_t grid[kLayoutGridWords], const int32_t* stored) {
  // Without a hook the caller's grid stays untouched.
  if (hooks().grid_defaults) hooks().grid_defaults(grid, stored);
}
