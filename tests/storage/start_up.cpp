// The hooks that the program installs at start-up.
#include "layouts/model/catalogue_hooks.h"
#include "net/transport/rpc_calls.h"
#include "storage/handles/storage_start.h"
#include "support/start_up.h"

[[maybe_unused]] static ::testing::Environment* const start_up =
    ::testing::AddGlobalTestEnvironment(new StartUp([] {
      storage_install_hooks();
      layouts_install_catalogue_hooks();
      net_install_request_link_hooks();
    }));
