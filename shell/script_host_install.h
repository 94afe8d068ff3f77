// Gives the language what running scripts ask of the layers above it: the
// busy indication, the operations of database windows and their menus, the
// frames of their layouts and their current query, the bell, and the
// server's leave before a layout changes.  Called once at start-up.
#pragma once

#include "dbwindows/script_windows.h"
#include "language/script_host.h"
#include "net/busy_state.h"
#include "layouts/script_frames.h"
#include "net/layout_request.h"
#include "render/graphics.h"
#include "shell/script_menus.h"

inline void shell_install_script_host() {
  ScriptHost h;
  h.busy_is_on = busy_is_on;
  h.busy_percent = busy_percent;
  h.show_layout = dbwin_show_layout;
  h.show_named_layout = record_view_show_named_layout;
  h.save_database = script_save_database;
  h.menu_open = dbwin_menu_open;
  h.menu_close = dbwin_menu_close;
  h.menu_choose = dbwin_menu_choose;
  h.layout_change_request = rpc_req54;
  h.find_frame = layout_find_frame;
  h.frame_set_caret = frame_set_caret;
  h.frame_write_text = frame_write_text;
  h.frame_clear = frame_clear;
  h.frame_read_value = frame_read_value;
  h.current_query_item = view_current_item;
  h.beep = bbc_beep;
  language_set_script_host(h);
}
