// The hooks that the program installs at start-up: the engine's, the
// layouts' to the catalogue, the database windows' to the layouts and the
// catalogue.
#include "catalogue/database/database_catalogue.h"
#include "storage/handles/storage_start.h"
#include "dbwindows/views/window_chain.h"
#include "layouts/model/catalogue_hooks.h"
#include "support/start_up.h"

[[maybe_unused]] static ::testing::Environment* const start_up =
    ::testing::AddGlobalTestEnvironment(new StartUp([] {
      storage_install_hooks();
      layouts_install_catalogue_hooks();
      dbwin_install_hooks();
    }));
