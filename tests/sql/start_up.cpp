// The hooks that the program installs at start-up: the catalogue's to the
// fields layer, the layouts' to the catalogue.
#include "catalogue/database/database_catalogue.h"
#include "language/scripts/language_services.h"
#include "layouts/model/catalogue_hooks.h"
#include "recordsets/cursors/query_cursor.h"
#include "sql/compiler/query_compile.h"
#include "storage/handles/storage_start.h"
#include "support/start_up.h"

[[maybe_unused]] static ::testing::Environment* const start_up =
    ::testing::AddGlobalTestEnvironment(new StartUp([] {
      storage_install_hooks();
      cat_install_field_services();
      layouts_install_catalogue_hooks();
      language_install_services();
      sql_install_services();
      recordsets_install_hooks();
    }));
