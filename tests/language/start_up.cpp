// The hooks that the program installs at start-up.
#include "language/scripts/language_services.h"
#include "layouts/model/catalogue_hooks.h"
#include "render/images/script_pictures.h"
#include "support/recording_script_host.h"
#include "recordsets/cursors/query_cursor.h"
#include "sql/compiler/query_compile.h"
#include "storage/handles/storage_start.h"
#include "support/start_up.h"
#include "transfer/transfer_start.h"

// Registers a global environment with googletest during static initialisation, before any test
// runs. Its callback installs the hooks and services that the storage, language, SQL, recordset,
// layout, picture and transfer code rely on. Nothing reads the pointer, and googletest owns the
// environment.
[[maybe_unused]] static ::testing::Environment* const start_up =
    ::testing::AddGlobalTestEnvironment(new StartUp([] {
      storage_install_hooks();
      language_install_services();
      sql_install_services();
      recordsets_install_hooks();
      layouts_install_catalogue_hooks();
      install_recording_script_host();
      render_install_script_pictures();
      transfer_install_drivers();
    }));
