#include "desktop/core/shell_hooks.h"

#include "platform/event_pump.h"

namespace {

ShellRecord g_record;

ShellHooks defaults() {
  ShellHooks h{};
  h.mainframe_install_menu = [](VedadView* view, int) {
    ++g_record.menus_installed;
    g_record.last_menu_view = view;
  };
  h.statusbar_set_text = [](const char* text) { g_record.status_text = text ? text : ""; };
  h.layout_set_input_focus = [](WindowHandle w) {
    ++g_record.focus_requests;
    g_record.last_focus = w;
    return Err();
  };
  h.app_exit = [](int status) {
    ++g_record.exit_requests;
    g_record.exit_status = status;
    event_pump_request_quit();
  };
  h.editor_parent = []() -> HostWindow* { return nullptr; };
  return h;
}

ShellHooks g_hooks = defaults();
ShellHooks g_shell_installed{};

}  // namespace

const ShellHooks& shell() { return g_hooks; }
ShellRecord& shell_record() { return g_record; }

const ShellHooks& shell_installed() { return g_shell_installed; }

void set_shell_hooks(const ShellHooks& h) {
  g_shell_installed = h;
  g_hooks = defaults();
  if (h.mainframe_install_menu) g_hooks.mainframe_install_menu = h.mainframe_install_menu;
  if (h.statusbar_set_text) g_hooks.statusbar_set_text = h.statusbar_set_text;
  if (h.layout_set_input_focus) g_hooks.layout_set_input_focus = h.layout_set_input_focus;
  if (h.app_exit) g_hooks.app_exit = h.app_exit;
  if (h.editor_parent) g_hooks.editor_parent = h.editor_parent;
}
