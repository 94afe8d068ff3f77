#include "desktop/core/window_context.h"

#include <vector>

#include "desktop/core/coords.h"
#include "desktop/core/redraw.h"
#include "desktop/core/render_hooks.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "platform/host_window.h"

namespace {

// One selection: the output it replaced, and the drawing it began.
struct Selected {
  WindowHandle handle = 0;
  bool began = false;  // this selection began drawing outside a paint
  DeviceContext* device = nullptr;  // the output before
  WindowHandle device_window = 0;   // the outer selection that made it current, if one did
  int32_t origin_x = 0, origin_y = 0;
  bool drew = false;  // it had the window's store to draw into
};

// Selections under way, innermost last.
std::vector<Selected> g_selected;

// An outer selection of the window draws into its store already.  (One
// made while the window could not be drawn holds nothing: the drawing
// begun now is this selection's to end, or the store stays taken and no
// paint ever reaches the window again.)
bool drawing_already(WindowHandle handle) {
  for (const Selected& s : g_selected)
    if (s.handle == handle && s.drew) return true;
  return false;
}

}  // namespace

void wind_select_context(WindowHandle handle) {
  OutputState& out = output_state();
  Selected s{handle, false, out.device, 0, out.origin_x, out.origin_y};
  if (!g_selected.empty()) s.device_window = g_selected.back().handle;
  DeviceContext* dc = nullptr;
  WindowObject* o = window_lookup(handle);
  HostWindow* host = o ? o->host() : nullptr;
  WindowState state;
  const bool drawable = host && host->exists() && wimp_get_window_state(handle, &state).ok() &&
                        (o->view || (state.flags & wimp::kWindowOpen));
  if (drawable) {
    // The store may already be drawn into (its paint, a pass of its own, an
    // outer selection of it): that drawing is not this selection's to end.
    dc = host->begin_drawing();
    s.began = dc && redraw_pass_window() != o && !drawing_already(handle);
    s.drew = dc != nullptr;
  }
  g_selected.push_back(s);
  // Pens and brushes told to the device before belong to it.
  render().bbc_release_gdi();
  output_set_screen(dc);
  if (dc) output_set_origin(state.visible[0], state.visible[3] - 2);
}

Err wind_release_context(Err error) {
  if (g_selected.empty()) return error;
  const Selected s = g_selected.back();
  g_selected.pop_back();
  render().bbc_release_gdi();
  if (s.began) {
    // The window may have gone meanwhile; its drawing went with it.
    WindowObject* o = window_lookup(s.handle);
    if (HostWindow* host = o ? o->host() : nullptr) host->end_drawing();
  }
  // An outer selection's window that went meanwhile took its store along.
  const bool gone = s.device_window && !window_lookup(s.device_window);
  output_set_screen(gone ? nullptr : s.device);
  output_set_origin(s.origin_x, s.origin_y);
  return error;
}

size_t wind_context_depth() { return g_selected.size(); }
