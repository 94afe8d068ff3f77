/*
 * Fills a table of layout functions and hands it to the catalogue, which can then reach them
 * through the table.
 */
#include "layouts/model/catalogue_hooks.h"

#include "catalogue/layouts/layout_hooks.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/model/mouse_action.h"
#include "layouts/layer.h"

namespace qb::layouts {

// A grid passes between the two sides as a bare pointer, so the build stops if their word counts
// differ.
static_assert(kGridWords == kLayoutGridWords);

void layouts_install_catalogue_hooks() {
  CatalogueLayoutHooks h;
  h.action_new = action_new;
  h.action_release = action_release;
  h.action_get_set = action_get_set;
  h.grid_defaults = layout_grid_defaults;
  catalogue_set_layout_hooks(h);
}

}  // namespace qb::layouts
