/*
 * Holds the table through which the desktop calls the shell, with defaults that act on the desktop
 * itself or note the call in g_record. set_shell_hooks starts again from the defaults and lays
 * non-null members over them; shell_installed compares with a fresh set to show which members were
 * replaced.
 */
#include "desktop/core/shell_hooks.h"

#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "platform/event_pump.h"

namespace {

ShellRecord g_record;

ShellHooks defaults() {
  ShellHooks h{};
  h.mainframe_install_menu = [](VedadView* view, int) {
    ++g_record.menus_installed;
    g_record.last_menu_view = view;
  };
  // A null text is stored as empty, since a std::string must not be assigned from a null pointer.
  h.statusbar_set_text = [](const char* text) { g_record.status_text = text ? text : ""; };
  // The window's own host takes the input focus (the layouts above also
  // place their caret).
  h.layout_set_input_focus = [](WindowHandle w) {
    // A handle that finds no window is passed over, and success is still returned.
    if (WindowObject* o = window_lookup(w)) window_focus(o);
    return Err();
  };
  // Asks the event pump to quit and does not end the process itself; the status is just kept in
  // the record.
  h.app_exit = [](int status) {
    ++g_record.exit_requests;
    g_record.exit_status = status;
    event_pump_request_quit();
  };
  return h;
}

ShellHooks g_hooks = defaults();

}  // namespace

const ShellHooks& shell() { return g_hooks; }

// What the layers above installed: the members that are not the defaults.
const ShellHooks& shell_installed() {
  static ShellHooks out;
  const ShellHooks standins = defaults();
  out = ShellHooks{};
  if (g_hooks.mainframe_install_menu != standins.mainframe_install_menu) out.mainframe_install_menu = g_hooks.mainframe_install_menu;
  if (g_hooks.statusbar_set_text != standins.statusbar_set_text) out.statusbar_set_text = g_hooks.statusbar_set_text;
  if (g_hooks.layout_set_input_focus != standins.layout_set_input_focus) out.layout_set_input_focus = g_hooks.layout_set_input_focus;
  if (g_hooks.app_exit != standins.app_exit) out.app_exit = g_hooks.app_exit;
  return out;
}
ShellRecord& shell_record() { return g_record; }

// Leaves g_record alone, so earlier counts carry on.
void set_shell_hooks(const ShellHooks& h) {
  g_hooks = defaults();
  if (h.mainframe_install_menu) g_hooks.mainframe_install_menu = h.mainframe_install_menu;
  if (h.statusbar_set_text) g_hooks.statusbar_set_text = h.statusbar_set_text;
  if (h.layout_set_input_focus) g_hooks.layout_set_input_focus = h.layout_set_input_focus;
  if (h.app_exit) g_hooks.app_exit = h.app_exit;
}
