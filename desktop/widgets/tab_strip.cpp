/*
 * Lays the window system's tab control over an icon and passes its selection changes to the
 * owner's callback. tabstrip_create builds the record, then the control, then places it; the
 * caller must call tabstrip_place again after the window moves or scrolls. The control holds the
 * record's address, so the two live and die together.
 */
#include "desktop/widgets/tab_strip.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "desktop/core/coords.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widget_draw.h"
#include "platform/host_window.h"
#include "platform/tab_strip.h"

namespace {

// The window system cannot hand back an error: the strip reports it.
void changed(void* owner, int phase, int index) {
  auto* t = static_cast<TabStrip*>(owner);
  if (!t->proc) return;
  if (Err e = t->proc(t->handle, phase, index); e.is_error()) err_report(e).ignore();
}

}  // namespace

// Defined here because the unique_ptr needs the complete HostTabStrip, which the header only
// declares.
TabStrip::~TabStrip() = default;

Err tabstrip_create(TabStrip** out, WindowHandle window, int32_t icon, TabProc proc, void* handle) {
  *out = nullptr;
  int32_t box[4];
  QB_TRY(draw_icon_box(window, icon, box));
  // The strip is a control of the window's dialogue box: the box is made
  // as any window's is (its title bar, its controls), not bare.
  QB_TRY(window_realise(window));
  HostWindow* host = window_host(window);
  auto* t = new (std::nothrow) TabStrip;
  if (!t) return err_make(1, "flex2");
  t->window = window;
  t->icon = icon;
  std::copy(box, box + 4, t->box);
  t->proc = proc;
  t->handle = handle;
  char name[16];
  std::snprintf(name, sizeof name, "%d", 1100 + icon);
  // The owner's callback is already in the record, so a change reported during creation would
  // reach it.
  t->control = host_tab_strip_create(host, name, changed, t);
  if (!t->control) {
    delete t;
    return err_make(1, "TabNone");
  }
  // A strip that cannot be placed is destroyed and its error handed on, leaving *out null.
  if (Err e = tabstrip_place(t)) return tabstrip_destroy(t, e);
  *out = t;
  return Err();
}

Err tabstrip_place(TabStrip* t) {
  HostWindow* host = window_host(t->window);
  if (!host) return err_make(1, "BadHandle");
  WindowState s;
  QB_TRY(wimp_get_window_state(t->window, &s));
  // The work area's origin on the screen: a visible left of 200 scrolled by 50 gives 150, so an
  // icon at x 30 stands at 180.
  const int32_t ox = s.visible[0] - s.scroll_x, oy = s.visible[3] - s.scroll_y;
  const PixelRect screen = os_box_to_screen(t->box[0] + ox, t->box[1] + oy, t->box[2] + ox, t->box[3] + oy);
  const PixelRect client = host->client_rect();
  // The control is placed in client pixels: screen left 120 in a client area starting at 100
  // becomes 20, less 1 for the wider edge.
  t->control->place(PixelRect{screen.left - client.left - 1, screen.top - client.top,
                              screen.right - client.left + 1, screen.bottom - client.top + 1});
  return Err();
}

Err tabstrip_insert(TabStrip* t, int index, const char* text) {
  t->control->insert(index, text ? text : "");
  return Err();
}

Err tabstrip_delete_item(TabStrip* t, int index) {
  t->control->remove(index);
  return Err();
}

// Handing back the pending error lets a caller clean up and return in one statement.
Err tabstrip_destroy(TabStrip* t, Err pending) {
  delete t;
  return pending;
}

HostTabStrip* tabstrip_control(TabStrip* t) { return t ? t->control.get() : nullptr; }
