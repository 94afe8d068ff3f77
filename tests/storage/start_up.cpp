// The hooks that the program installs once at start-up, installed once
// before any test of this program runs.
#include <gtest/gtest.h>

#include "layouts/catalogue_hooks.h"
#include "net/rpc_calls.h"
#include "storage/storage_start.h"

namespace {

class StartUp : public ::testing::Environment {
 public:
  void SetUp() override {
    storage_install_hooks();
    layouts_install_catalogue_hooks();
    net_install_request_link_hooks();
  }
};

[[maybe_unused]] ::testing::Environment* const start_up = ::testing::AddGlobalTestEnvironment(new StartUp);

}  // namespace
