// The hooks that the program installs at start-up: the layouts' to the
// catalogue.
#include "catalogue/database/database_catalogue.h"
#include "layouts/model/catalogue_hooks.h"
#include "render/graphics/desktop_services.h"
#include "support/start_up.h"

[[maybe_unused]] static ::testing::Environment* const start_up =
    ::testing::AddGlobalTestEnvironment(new StartUp([] {
      cat_install_field_services();
      layouts_install_catalogue_hooks();
      render_install_desktop_services();
    }));
