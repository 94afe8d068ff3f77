// The hooks that the program installs at start-up.
#include "catalogue/database/database_catalogue.h"
#include "dbwindows/files/entity_save.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/scrap.h"
#include "desktop/core/upper_hooks.h"
#include "language/scripts/language_services.h"
#include "layouts/model/catalogue_hooks.h"
#include "layouts/designer/drag_hooks.h"
#include "recordsets/cursors/query_cursor.h"
#include "recordviews/windows/record_views_start.h"
#include "sql/compiler/query_compile.h"
#include "storage/handles/storage_start.h"
#include "support/start_up.h"

[[maybe_unused]] static ::testing::Environment* const start_up =
    ::testing::AddGlobalTestEnvironment(new StartUp([] {
      storage_install_hooks();
      language_install_services();
      sql_install_services();
      recordsets_install_hooks();
      cat_install_field_services();
      layouts_install_catalogue_hooks();
      dbwin_install_hooks();
      record_views_install();
      // Drags between frames and windows, and the saves at their drops (the
      // run-fill scheduler the program installs with them is left out: the
      // fill tests drive their fills themselves).
      UpperHooks saves{};
      saves.entity_savetext = entity_savetext;
      set_upper_hooks(saves);
      layouts_install_desktop_hooks();
      scrap_start().ignore();
    }));
