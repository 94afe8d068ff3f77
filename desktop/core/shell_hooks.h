// What the desktop asks of the application shell and the layouts above it.
//
// The shell and the layouts lie above the desktop, so it reaches them only
// through these hooks, which they install at start-up.  Until then each
// hook has a small default: the input focus goes to the window's host, an
// exit ends the message loop, and the menu bar and status text are
// recorded (there is no bar without the shell).
#pragma once

#include <cstdint>
#include <string>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

class VedadView;

struct ShellHooks {
  // The main frame makes the menu that the view's window owner just created
  // its menu bar.
  void (*mainframe_install_menu)(VedadView* view, int flag);
  // Pane 0 of the main frame's status bar, shown at once.
  void (*statusbar_set_text)(const char* text);
  // The layout code gives the window the input focus.
  Err (*layout_set_input_focus)(WindowHandle window);
  // An orderly end of the program with this exit status, after the
  // dispatch under way (never from inside it).
  void (*app_exit)(int status);
};

const ShellHooks& shell();
// Installs hooks; members left null keep their defaults.
void set_shell_hooks(const ShellHooks& hooks);
// What the layers above installed, without the defaults (null where they
// left one): the start-up check reads it.
const ShellHooks& shell_installed();

// What the defaults recorded (tests).
struct ShellRecord {
  int menus_installed = 0;
  VedadView* last_menu_view = nullptr;
  std::string status_text;
  int exit_requests = 0;
  int exit_status = 0;
};
ShellRecord& shell_record();
