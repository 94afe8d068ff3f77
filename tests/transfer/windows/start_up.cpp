// The hooks that the program installs at start-up.
#include "catalogue/database/database_catalogue.h"
#include "dbwindows/views/window_chain.h"
#include "language/scripts/language_services.h"
#include "layouts/model/catalogue_hooks.h"
#include "recordviews/windows/record_views_start.h"
#include "storage/handles/storage_start.h"
#include "support/start_up.h"
#include "transfer/transfer_start.h"

// Registers the hook installation with GoogleTest as a side effect of static initialisation, so it
// is in place before main calls RUN_ALL_TESTS; the pointer itself is never read, and GoogleTest
// owns the environment, so nothing here may delete it.
[[maybe_unused]] static ::testing::Environment* const start_up =
    ::testing::AddGlobalTestEnvironment(new StartUp([] {
      storage_install_hooks();
      language_install_services();
      cat_install_field_services();
      layouts_install_catalogue_hooks();
      dbwin_install_hooks();
      record_views_install();
      transfer_install_drivers();
    }));
