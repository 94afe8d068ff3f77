// The layouts' hooks, as the program installs them at start-up.
#include "layouts/catalogue_hooks.h"
#include "support/start_up.h"

[[maybe_unused]] static ::testing::Environment* const start_up =
    ::testing::AddGlobalTestEnvironment(new StartUp(layouts_install_catalogue_hooks));
