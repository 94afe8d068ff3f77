// The hooks that the program installs at start-up, for the tests that open
// databases through the shell.
#include "catalogue/database_catalogue.h"
#include "dbwindows/window_chain.h"
#include "desktop/core/event_queue.h"
#include "language/language_services.h"
#include "layouts/catalogue_hooks.h"
#include "recordsets/query_cursor.h"
#include "recordviews/record_views_start.h"
#include "sql/query_compile.h"
#include "storage/storage_start.h"
#include "support/start_up.h"
#include "transfer/transfer_start.h"

[[maybe_unused]] static ::testing::Environment* const start_up =
    ::testing::AddGlobalTestEnvironment(new StartUp([] {
      storage_install_hooks();
      language_install_services();
      // Searches run as queries, as in the program.
      sql_install_services();
      recordsets_install_hooks();
      cat_install_field_services();
      layouts_install_catalogue_hooks();
      dbwin_install_hooks();
      record_views_install();
      transfer_install_drivers();
      transfer_install_desktop_hooks();
    }));

// Events a test leaves queued (a quit request from a start-up that stopped,
// say) would otherwise be routed in the middle of a later test, closing its
// windows while they are being shown.
namespace QB_FILE_NS {
class QueueReset : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { wimp_queue_reset(); }
};
}  // namespace QB_FILE_NS

[[maybe_unused]] static const bool queue_reset = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new QB_FILE_NS::QueueReset);
  return true;
}();
