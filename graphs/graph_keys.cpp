#include "graphs/graph_keys.h"

#include <algorithm>

#include "dbwindows/views/window_modes.h"
#include "desktop/core/desktop_services.h"
#include "desktop/core/window.h"
#include "graphs/graph_dialogues.h"
#include "graphs/graph_effects.h"
#include "graphs/graph_frames.h"
#include "graphs/graph_save.h"
#include "graphs/graph_window.h"
#include "layouts/designer/designer_style.h"
#include "graphs/layer.h"

namespace qb::graphs {

Err graph_set_zoom_scale(Graph* g, int32_t zoom) {
  g->zoom = std::clamp(zoom, 1, 1000);
  if (g->window) {
    // A window larger than the new page (a maximised frame) keeps its size.
    QB_TRY(graph_window_fit_extent(g));
    // The page's texts are measured at the window's scale.
    if (g->layout) QB_TRY(layout_frames_reflow(g->layout));
    QB_TRY(wimp_force_redraw_all(g->window));
  }
  return graph_update_title(g);
}

Err graph_key(Graph* g, int32_t code, bool* handled) {
  *handled = true;
  switch (code) {
    case 18:
      // Ctrl-R: the page's frames snap to each other's edges.
      return g->layout ? dbwin_set_mode(g->layout, 0x800, 0x800, uint32_t(g->window)) : Err();
    case 474:
      return graph_set_zoom_scale(g, 100);
    case 475:
      return graph_set_zoom_scale(g, std::max(1, g->zoom / 2));
    case 507:
      return graph_set_zoom_scale(g, std::min(999, g->zoom * 2));
    case 384:
    case 416:
      return graph_frame_calls().print ? graph_frame_calls().print(g, code == 416) : Err();
    case 387: {
      bool done = false;
      return graph_save(g, &done);
    }
    case 417:
      return graph_dialogue_open(g, GraphDialogue::kFileInfo);
    case 459:
      return graph_dialogue_open(g, GraphDialogue::kZoom);
    case 458:
      g->record.grid = g->record.grid ? 0 : 1;
      graph_defaults_edit().grid = g->record.grid;
      return graph_set_modified(g, nullptr, true);
    case 517:
    case 529:
    case 531: {
      // The text colour, picture format and other size boxes of the
      // selected frames.
      bool known = false;
      return graph_select_effect(g, code == 517 ? "GRTextFore" : code == 529 ? "GRPicture" : "GROtherSize", nullptr,
                                 &known);
    }
    case 524:
      return graph_frame_calls().open_menu ? graph_frame_calls().open_menu(g, "GRLineSpace") : Err();
    default:
      if (code >= 401 && code <= 409) return graph_set_zoom_scale(g, (code * 5 - 2000) * 2);
      *handled = false;
      return Err();
  }
}

}  // namespace qb::graphs
