// The hooks that the program installs at start-up.
#include "catalogue/database/database_catalogue.h"
#include "dbwindows/views/window_chain.h"
#include "layouts/model/catalogue_hooks.h"
#include "storage/handles/storage_start.h"
#include "support/start_up.h"

// Hands googletest a global environment carrying the calls that install the storage, catalogue,
// layout and window hooks; the variable exists so that this registration runs during static
// initialisation.
[[maybe_unused]] static ::testing::Environment* const start_up =
    ::testing::AddGlobalTestEnvironment(new StartUp([] {
      storage_install_hooks();
      cat_install_field_services();
      layouts_install_catalogue_hooks();
      dbwin_install_hooks();
    }));
