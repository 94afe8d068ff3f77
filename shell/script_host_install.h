// Gives the language what running scripts ask of the layers above it: the
// busy indication, the operations of database windows and their menus, and
// the server's leave before a layout changes.  Called once at start-up.
#pragma once

#include "dbwindows/script_windows.h"
#include "language/script_host.h"
#include "net/busy_state.h"
#include "net/layout_request.h"
#include "shell/script_menus.h"

inline void shell_install_script_host() {
  ScriptHost h;
  h.busy_is_on = busy_is_on;
  h.busy_percent = busy_percent;
  h.show_layout = dbwin_show_layout;
  h.show_named_layout = record_view_show_named_layout;
  h.save_database = db_save_que4;
  h.menu_open = dbwin_menu_open;
  h.menu_close = dbwin_menu_close;
  h.menu_choose = dbwin_menu_choose;
  h.layout_change_request = rpc_req54;
  language_set_script_host(h);
}
