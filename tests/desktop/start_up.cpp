// The hooks that the program installs at start-up: the layers above the
// desktop answer its calls.
#include "dbwindows/views/desktop_hooks.h"
#include "layouts/designer/drag_hooks.h"
#include "net/client/desktop_hooks.h"
#include "shell/dialogues/pane_place.h"
#include "shell/app/widget_focus.h"
#include "support/start_up.h"
#include "transfer/transfer_start.h"

[[maybe_unused]] static ::testing::Environment* const start_up =
    ::testing::AddGlobalTestEnvironment(new StartUp([] {
      dbwindows_install_desktop_hooks();
      layouts_install_desktop_hooks();
      transfer_install_desktop_hooks();
      net_install_desktop_hooks();
      shell_install_pane_placement();
      shell_install_widget_hooks();
    }));
